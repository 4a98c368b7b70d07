#pragma once
// The TCP side of the stand-in service. One thread runs an event loop on epoll: it accepts,
// reads request frames into per-connection buffers, writes answers and keeps the idle and stall
// timers. A bounded pool of workers runs the methods on complete requests, and a lane of its own
// the calls that hash a password. So no number of idle or slow connections holds a worker, no flood
// of password checks holds a cheap request, and a new client is served at once. A malformed,
// oversized, stalled or too slow frame, one past the memory bound, or an allocation failure, closes
// only its own connection; such closes are logged per burst and reason, ordinary ends not at all.
#include <QString>
#include <chrono>
#include <cstdint>
#include <memory>

#include "vault/ServerMethods.h"
#include "vault/WorkerPool.h"

namespace vault {

struct ServerOptions {
  // Connections served at once; a further one is accepted and closed at once.
  int maxConnections = 4096;
  // A connection with no request in progress is closed after this long.
  std::chrono::milliseconds idleTimeout{std::chrono::seconds(120)};
  // A frame begun, or an answer being written, that moves no byte for this long closes the
  // connection. A slow but steady peer is never dropped.
  std::chrono::milliseconds stallTimeout{std::chrono::seconds(10)};
  // A request frame still arriving this long after its first byte must have come in at the least
  // pace below, on average, or its connection is closed: so a frame holds a connection for a bounded
  // time, at most 16 MiB / 2 KiB/s (2.3 hours), at a cost to its sender. 16 kbit/s lies far below
  // any link the program is used over; answers are not paced, only silence counts for them.
  std::chrono::milliseconds requestGrace{std::chrono::seconds(10)};
  std::int64_t minRequestBytesPerSecond = 2048;
  // What the bodies of unfinished request frames may hold in all, counted by what is allocated for
  // them, from a frame's first byte until it is answered. The first kFreeRequestBytes of every frame
  // are not counted, so a request that small is always read: the worst case in all is this bound plus
  // maxConnections times kFreeRequestBytes (256 MiB + 16 MiB). A frame that would pass the bound
  // closes its connection. At least one frame of the largest size (16 MiB).
  std::int64_t requestMemory = std::int64_t{256} << 20;
  int workers = 4;  // threads that run the methods
  // The calls that hash a password run on threads of their own: no other request waits for a hash.
  HashLaneSize hashLane{};
};

// The first bytes of every request frame's body, which the memory bound does not count: every request
// the program sends but an entry with a long note fits.
inline constexpr std::int64_t kFreeRequestBytes = 4096;

// Raises the soft limit of open descriptors to the hard limit; answers the new soft limit.
long raiseOpenFileLimit() noexcept;

class VaultServer {
 public:
  explicit VaultServer(ServerMethods& methods, ServerOptions options = {});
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
  class Loop;

  ServerMethods& methods_;
  const ServerOptions options_;
  int listenFd_ = -1;
  int stopPipe_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  QString address_;
};

}  // namespace vault
