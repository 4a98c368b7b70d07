#pragma once
// A listening socket on 127.0.0.1 at a port the kernel picks: the stand-in servers and relays of the
// tests and benchmarks all start from one.
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>

inline sockaddr_in loopbackAddress(std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  return addr;
}

struct LoopbackListener {
  int fd = -1;             // the caller closes it
  std::uint16_t port = 0;  // 0 when the socket could not be bound or made to listen
};

inline LoopbackListener listenOnLoopback(int backlog = 8) {
  LoopbackListener listener;
  listener.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener.fd < 0) return listener;
  sockaddr_in addr = loopbackAddress(0);
  socklen_t len = sizeof addr;
  if (::bind(listener.fd, reinterpret_cast<sockaddr*>(&addr), len) == 0 &&
      ::listen(listener.fd, backlog) == 0 &&
      ::getsockname(listener.fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    listener.port = ntohs(addr.sin_port);
  }
  return listener;
}
