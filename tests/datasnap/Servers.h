#pragma once
// A scripted server on a free loopback port that misbehaves on purpose, for the connection tests;
// they meet the real service as vault::InProcessVault.
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <thread>

#include "platform/wire/SocketIo.h"
#include "support/Loopback.h"
#include "support/TestConnection.h"
#include "vault/InProcessVault.h"

// Listens on 127.0.0.1. Without a session it never accepts: connections complete in the backlog
// and nothing ever answers. With one, it accepts a single connection and runs the session on it.
class FakeServer {
 public:
  explicit FakeServer(std::function<void(int fd)> session = nullptr) {
    const LoopbackListener listener = listenOnLoopback();
    fd_ = listener.fd;
    port_ = listener.port;
    if (session) {
      thread_ = std::thread([this, session] {
        int client = ::accept(fd_, nullptr, nullptr);
        if (client >= 0) session(client);
        wire::closeSocket(client);
      });
    }
  }
  ~FakeServer() {
    ::shutdown(fd_, SHUT_RDWR);  // wakes a pending accept
    if (thread_.joinable()) thread_.join();
    wire::closeSocket(fd_);
  }
  std::uint16_t port() const { return port_; }

  // Session step: reads one frame and answers it with `answer`.
  static void answer(int fd, const QByteArray& answer) {
    QByteArray request;
    const auto deadline = wire::Clock::now() + std::chrono::seconds(5);
    if (wire::readFrame(fd, request, deadline, -1).ok()) wire::writeFrame(fd, answer, deadline, -1);
  }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
};
