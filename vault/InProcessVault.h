#pragma once
// The whole stand-in service on a thread of this process, listening on a free port of 127.0.0.1,
// for tests and benchmarks that want it without a child process.
#include <QString>
#include <QTemporaryDir>
#include <cstdint>
#include <memory>
#include <thread>

#include "vault/ServerMethods.h"
#include "vault/VaultServer.h"
#include "vault/VaultService.h"

namespace vault {

class InProcessVault {
 public:
  // Keeps its database and outbox in a temporary folder of its own, removed with it.
  explicit InProcessVault(ServerOptions options = {}, CallHook hook = {}, EarlyFramesHook frames = {});
  // Keeps its database and outbox in `folder`, which must exist.
  explicit InProcessVault(const QString& folder, ServerOptions options = {}, CallHook hook = {},
                          EarlyFramesHook frames = {});
  ~InProcessVault();  // stops serving and joins the thread
  InProcessVault(const InProcessVault&) = delete;
  InProcessVault& operator=(const InProcessVault&) = delete;

  std::uint16_t port() const { return server_.port(); }
  QString dbPath() const { return dbPath_; }
  VaultService& service() { return service_; }
  const Sessions& sessions() const { return methods_.sessions(); }

 private:
  InProcessVault(std::unique_ptr<QTemporaryDir> ownFolder, const QString& folder, ServerOptions options,
                 CallHook hook, EarlyFramesHook frames);

  std::unique_ptr<QTemporaryDir> ownFolder_;  // first: it outlives the database in it
  QString folder_;
  QString dbPath_;
  VaultService service_;
  ServerMethods methods_;
  VaultServer server_;
  std::thread thread_;
};

}  // namespace vault
