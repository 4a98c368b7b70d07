#pragma once
// A TCP relay on 127.0.0.1 in front of a service, for slow-link tests: it takes one client
// connection, forwards its requests at once and the service's answers at a fixed pace, and can go
// silent (keeping both connections open) after a given number of answer bytes.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "Loopback.h"
#include "platform/wire/SocketIo.h"

class ThrottlingRelay {
 public:
  struct Options {
    std::int64_t bytesPerSecond = 125'000;  // 1 Mbit/s
    std::int64_t silentAfter = -1;          // answer bytes forwarded before it goes silent; -1: never
  };

  ThrottlingRelay(std::uint16_t targetPort, Options options) : target_(targetPort), options_(options) {
    const LoopbackListener listener = listenOnLoopback();
    listenFd_ = listener.fd;
    port_ = listener.port;
    thread_ = std::thread([this] { run(); });
  }
  ~ThrottlingRelay() {
    stop_ = true;
    ::shutdown(listenFd_, SHUT_RDWR);
    thread_.join();
    wire::closeSocket(listenFd_);
  }
  ThrottlingRelay(const ThrottlingRelay&) = delete;
  ThrottlingRelay& operator=(const ThrottlingRelay&) = delete;

  std::uint16_t port() const { return port_; }
  std::int64_t answerBytes() const { return forwarded_; }

 private:
  void run() {
    int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    int service = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in addr = loopbackAddress(target_);
    if (::connect(service, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0)
      relay(client, service);
    wire::closeSocket(service);
    wire::closeSocket(client);
  }

  // Forwards in slices of 10 ms worth of bytes, each sent no earlier than its place in the pace.
  void relay(int client, int service) {
    using Clock = std::chrono::steady_clock;
    const std::int64_t slice = std::max<std::int64_t>(1, options_.bytesPerSecond / 100);
    std::vector<char> buffer(static_cast<std::size_t>(std::max<std::int64_t>(slice, 65536)));
    const auto start = Clock::now();
    while (!stop_) {
      pollfd fds[2] = {{client, POLLIN, 0}, {service, POLLIN, 0}};
      if (::poll(fds, 2, 50) <= 0) continue;
      if (fds[0].revents != 0 && !pass(client, service, buffer.data(), buffer.size())) return;
      if (fds[1].revents == 0) continue;
      std::int64_t want = slice;
      if (options_.silentAfter >= 0) {
        want = std::min(want, options_.silentAfter - forwarded_);
        if (want <= 0) {  // silent: hold on to everything and wait to be stopped
          while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
          return;
        }
      }
      const ssize_t n = ::recv(service, buffer.data(), static_cast<std::size_t>(want), 0);
      if (n <= 0 || !sendAll(client, buffer.data(), static_cast<std::size_t>(n))) return;
      forwarded_ += n;
      std::this_thread::sleep_until(
          start + std::chrono::microseconds(forwarded_ * 1'000'000 / options_.bytesPerSecond));
    }
  }

  static bool pass(int from, int to, char* buffer, std::size_t size) {
    const ssize_t n = ::recv(from, buffer, size, 0);
    return n > 0 && sendAll(to, buffer, static_cast<std::size_t>(n));
  }

  static bool sendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
      const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
      if (n <= 0) return false;
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

  std::uint16_t target_;
  Options options_;
  int listenFd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<std::int64_t> forwarded_{0};
  std::thread thread_;
};
