#include "vault/InProcessVault.h"

#include <QDir>
#include <stdexcept>

namespace vault {
namespace {

std::unique_ptr<QTemporaryDir> temporaryFolder() {
  auto folder = std::make_unique<QTemporaryDir>();
  // Throws before any member is built.
  if (!folder->isValid()) throw std::runtime_error("Cannot create a temporary folder for the vault");
  return folder;
}

}  // namespace

InProcessVault::InProcessVault(ServerOptions options, CallHook hook, EarlyFramesHook frames)
    : InProcessVault(temporaryFolder(), QString(), options, std::move(hook), std::move(frames)) {}

InProcessVault::InProcessVault(const QString& folder, ServerOptions options, CallHook hook,
                               EarlyFramesHook frames)
    : InProcessVault(nullptr, folder, options, std::move(hook), std::move(frames)) {}

// folder_ reads ownFolder_, so this relies on ownFolder_ being declared first, since members are
// built in declaration order.
InProcessVault::InProcessVault(std::unique_ptr<QTemporaryDir> ownFolder, const QString& folder,
                               ServerOptions options, CallHook hook, EarlyFramesHook frames)
    : ownFolder_(std::move(ownFolder)),
      folder_(ownFolder_ ? ownFolder_->path() : folder),
      dbPath_(QDir(folder_).filePath(QStringLiteral("vault.db"))),
      service_(dbPath_, QDir(folder_).filePath(QStringLiteral("outbox"))),
      methods_(service_),
      server_(methods_, options) {
  // Set before the first worker starts, so the workers read them without a lock.
  methods_.setCallHook(std::move(hook));
  methods_.setEarlyFramesHook(std::move(frames));
  // Port 0 lets the system choose a free port.
  server_.listen(QStringLiteral("127.0.0.1"), 0);
  thread_ = std::thread([this] { server_.run(); });
}

InProcessVault::~InProcessVault() {
  // Stopping first lets run() return, so the join does not wait forever.
  server_.requestStop();
  thread_.join();
}

}  // namespace vault
