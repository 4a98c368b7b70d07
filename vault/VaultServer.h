#pragma once
// The TCP side of the stand-in service: accepts connections and serves each on a thread of its
// own, one request after another. A malformed, oversized or stalled frame closes only its own
// connection.
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "vault/ServerMethods.h"

namespace vault {

class VaultServer {
 public:
  explicit VaultServer(ServerMethods& methods, int maxConnections = 64);
  ~VaultServer();
  VaultServer(const VaultServer&) = delete;
  VaultServer& operator=(const VaultServer&) = delete;

  // Binds host:port (port 0: a free port); raises std::runtime_error.
  void listen(const QString& host, std::uint16_t port);
  std::uint16_t port() const { return port_; }
  QString address() const { return address_; }  // "127.0.0.1:45050"
  // Serves until requestStop(), then closes every connection and returns.
  void run();
  // Async-signal-safe: may be called from a signal handler.
  void requestStop() noexcept;

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void serve(int fd, const QString& peer);
  void reap(bool all);

  ServerMethods& methods_;
  const int maxConnections_;
  int listenFd_ = -1;
  int stopPipe_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  QString address_;
  std::vector<Worker> workers_;
};

}  // namespace vault
