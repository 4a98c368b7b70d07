#pragma once
// Blocking frame I/O over POSIX sockets, bounded by a deadline or by silence and woken at once by an optional
// cancel descriptor (readable = cancel). Shared by the client connection and the stand-in service.
#include <QByteArray>
#include <QString>
#include <chrono>
#include <cstdint>

struct addrinfo;

namespace wire {

using Clock = std::chrono::steady_clock;

// A frame's 4-byte big-endian body length; a length of 0 or above kMaxFrameBytes is bad.
inline void putFrameLength(unsigned char* out, std::uint32_t size) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>((size >> (24 - 8 * i)) & 0xFF);
}
inline std::uint32_t frameLength(const unsigned char* header) {
  return (std::uint32_t{header[0]} << 24) | (std::uint32_t{header[1]} << 16) |
         (std::uint32_t{header[2]} << 8) | std::uint32_t{header[3]};
}

enum class IoStatus { Ok, Closed, TimedOut, Cancelled, BadLength, Failed };

struct IoResult {
  IoStatus status = IoStatus::Ok;
  int error = 0;  // errno when Failed
  bool ok() const { return status == IoStatus::Ok; }
};

// Resolves host and port, then connects without blocking past `deadline`; the cancel descriptor also
// ends a host-name lookup at once, which goes on alone on a thread of its own holding only its result.
// Returns the connected socket (non-blocking, close-on-exec, no Nagle delay) or raises Exception with a
// readable reason that ends in "(host:port)".
int connectTcp(const QString& host, const QString& port, Clock::time_point deadline, int cancelFd);

// A frame is a 4-byte big-endian body length followed by the body; an empty body or one above
// kMaxFrameBytes is refused (BadLength).
IoResult writeFrame(int fd, const QByteArray& body, Clock::time_point deadline, int cancelFd);
// Closed: the peer closed the connection between frames; a frame cut short is Failed.
IoResult readFrame(int fd, QByteArray& body, Clock::time_point deadline, int cancelFd);

// The longest a transfer may go without a byte moving; a slow but steady peer never runs into it.
struct Silence {
  std::chrono::milliseconds limit;
};
IoResult writeFrame(int fd, const QByteArray& body, Silence silence, int cancelFd);
IoResult readFrame(int fd, QByteArray& body, Silence silence, int cancelFd);
// Waits until the socket has data or was closed by the peer.
IoResult waitReadable(int fd, Clock::time_point deadline, int cancelFd);
// True when the peer has closed an idle connection (no data pending, end of stream seen).
bool peerClosed(int fd);

// The host-name lookup, getaddrinfo's shape. Tests put a slow one in its place; nullptr restores
// getaddrinfo. Answers the one it replaced. Numeric addresses never reach it.
using Resolver = int (*)(const char* host, const char* port, const addrinfo* hints, addrinfo** found);
Resolver SetResolver(Resolver resolver);

void closeSocket(int& fd);
// The system's text for an errno value.
QString errnoText(int error);

}  // namespace wire
