#include "vault/VaultServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <stdexcept>
#include <unordered_map>

#include "platform/wire/SocketIo.h"
#include "platform/wire/WireCodec.h"
#include "vault/ConnectionEvents.h"
#include "vault/Log.h"
#include "vault/WorkerPool.h"

namespace vault {
namespace {

using Clock = std::chrono::steady_clock;

// How often the timers are looked at; idle and stall times are met to within this.
constexpr std::chrono::milliseconds kTick{50};
// A body buffer starts this small and doubles as bytes arrive, so a slow sender that announced
// 16 MiB holds only what it has sent, and twice that at most.
constexpr qsizetype kFirstBodyChunk = kFreeRequestBytes;
// Bytes read from one connection per wake-up, so that one fast sender cannot hold the loop.
constexpr std::size_t kReadPerWake = 1u << 20;

constexpr std::uint64_t kListenTag = 1;
constexpr std::uint64_t kStopTag = 2;
constexpr std::uint64_t kWakeTag = 3;
constexpr std::uint64_t kFirstConnectionId = 16;

QString socketAddress(const sockaddr_storage& addr) {
  char host[NI_MAXHOST] = {};
  char port[NI_MAXSERV] = {};
  if (::getnameinfo(reinterpret_cast<const sockaddr*>(&addr), sizeof addr, host, sizeof host, port,
                    sizeof port, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    return QStringLiteral("?");
  }
  const QString h = QString::fromLatin1(host);
  return (h.contains(QLatin1Char(':')) ? QLatin1Char('[') + h + QLatin1Char(']') : h) + QLatin1Char(':') +
         QString::fromLatin1(port);
}

QString seconds(std::chrono::milliseconds span) {
  return QString::number(static_cast<double>(span.count()) / 1000.0);
}

// The socket's pending error as a text.
QString socketError(int fd) {
  int error = 0;
  socklen_t len = sizeof error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error == 0) {
    return QStringLiteral("the connection failed");
  }
  return wire::errnoText(error);
}

struct Connection {
  int fd = -1;
  Phase phase = Phase::Idle;
  Clock::time_point lastProgress;  // the last byte moved, or the start of the idle wait
  Clock::time_point frameStart;    // the first byte of the request frame being read
  bool busy = false;               // a worker runs its request (and may still add frames)
  bool dead = false;               // ended while a worker held it; closed once the worker is done
  std::uint32_t events = 0;        // what epoll is asked for

  unsigned char header[4] = {};
  int headerHave = 0;
  std::uint32_t bodySize = 0;
  QByteArray body;
  qsizetype bodyHave = 0;
  // What its request counts against the memory bound: its body's allocation beyond the free bytes,
  // from the frame's first byte until the request is answered.
  std::int64_t counted = 0;

  AnswerFrames answer;
  std::size_t frame = 0;      // the frame of `answer` being sent
  std::size_t frameSent = 0;  // bytes of it sent, its 4-byte length included
  unsigned char frameHead[4] = {};
  int unsent = -1;  // bytes the peer has not yet taken from the socket, at the last look

  ConnectionState state;
};

}  // namespace

long raiseOpenFileLimit() noexcept {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return -1;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = std::min<rlim_t>(limit.rlim_max, rlim_t{1} << 20);
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return static_cast<long>(limit.rlim_cur);
}

// The event loop of one run(): owns the connections, the worker pool and the timers.
class VaultServer::Loop {
 public:
  explicit Loop(VaultServer& server)
      : server_(server),
        options_(server.options_),
        epoll_(::epoll_create1(EPOLL_CLOEXEC)),
        wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
        spare_(::open("/dev/null", O_RDONLY | O_CLOEXEC)),
        pool_(server.methods_, std::max(1, options_.workers), wake_, options_.hashLane) {
    if (epoll_ < 0 || wake_ < 0) throw std::runtime_error("cannot create the event loop");
    watch(server.listenFd_, EPOLLIN, kListenTag);
    watch(server.stopPipe_[0], EPOLLIN, kStopTag);
    watch(wake_, EPOLLIN, kWakeTag);
  }

  ~Loop() {
    pool_.stop();  // a request being handled finishes; queued ones are dropped
    for (auto& [id, c] : connections_) finish(*c);
    try {
      logBursts(true);
      if (!connections_.empty())
        logLine(QStringLiteral("closed %1 connections: the service stopped").arg(connections_.size()));
    } catch (...) {  // the line is lost, not the stop
    }
    connections_.clear();
    ::close(epoll_);
    ::close(wake_);
    if (spare_ >= 0) ::close(spare_);
  }

  void run() {
    std::array<epoll_event, 256> events{};
    Clock::time_point lastSweep = Clock::now();
    for (;;) {
      const int n = ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()),
                                 static_cast<int>(kTick.count()));
      if (n < 0 && errno != EINTR) {
        logLine(QStringLiteral("event loop failed: ") + wire::errnoText(errno));
        return;
      }
      for (int i = 0; i < n; ++i) {
        const std::uint64_t tag = events[static_cast<std::size_t>(i)].data.u64;
        const std::uint32_t what = events[static_cast<std::size_t>(i)].events;
        if (tag == kStopTag) return;
        if (tag == kListenTag) {
          acceptAll();
        } else if (tag == kWakeTag) {
          takeAnswers();
        } else {
          onEvent(tag, what);
        }
      }
      // With many busy connections, a new client and the workers' wake-up may sit behind hundreds of
      // their events: both are looked at after every full batch, not a whole round later.
      if (n == static_cast<int>(events.size())) {
        acceptAll();
        takeAnswers();
      }
      const Clock::time_point now = Clock::now();
      if (now - lastSweep >= kTick) {
        sweep(now);
        lastSweep = now;
      }
    }
  }

 private:
  void watch(int fd, std::uint32_t events, std::uint64_t tag) {
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = tag;
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev) != 0) throw std::runtime_error("cannot watch a socket");
  }

  void want(std::uint64_t id, Connection& c, std::uint32_t events) {
    if (c.events == events) return;
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = id;
    ::epoll_ctl(epoll_, EPOLL_CTL_MOD, c.fd, &ev);
    c.events = events;
  }

  void acceptAll() {
    for (;;) {
      int fd = ::accept4(server_.listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if ((errno == EMFILE || errno == ENFILE) && spare_ >= 0) {
          // Out of descriptors: the spare one lets the pending connection be taken and closed,
          // rather than left in the backlog to wake the loop again and again.
          ::close(spare_);
          fd = ::accept4(server_.listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
          if (fd >= 0) ::close(fd);
          spare_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
          refuse(QStringLiteral("no free descriptor"));
          if (fd >= 0) continue;
        }
        return;
      }
      if (static_cast<int>(connections_.size()) >= options_.maxConnections) {
        ::close(fd);
        refuse(QStringLiteral("%1 open, the most served at once").arg(options_.maxConnections));
        continue;
      }
      try {
        adopt(fd);
      } catch (const std::exception&) {  // bad_alloc: only this connection is lost
        ::close(fd);
        refuse(QStringLiteral("out of memory"));
      }
    }
  }

  void adopt(int fd) {
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto c = std::make_unique<Connection>();
    c->fd = fd;
    c->lastProgress = Clock::now();
    const std::uint64_t id = nextId_++;
    Connection& ref = *c;
    connections_.emplace(id, std::move(c));
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = id;
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev) != 0) {
      drop(id, ref, QStringLiteral("cannot watch the socket"));
      return;
    }
    ref.events = EPOLLIN;
  }

  // Any client can cause refusals and failed connections at will, so they are counted for the log
  // line of their burst and reason, never a line each. `why` is a fixed text.
  static void count(const char* what, const QString& why) noexcept {
    try {
      countInBurst(QStringLiteral("connections %1 (%2)").arg(QLatin1String(what), why));
    } catch (...) {  // the count is lost, not the loop
    }
  }

  static void refuse(const QString& why) noexcept { count("refused", why); }

  void onEvent(std::uint64_t id, std::uint32_t what) {
    const auto it = connections_.find(id);
    if (it == connections_.end()) return;
    Connection& c = *it->second;
    try {
      switch (eventAction(c.phase, c.frame < c.answer.size(), what)) {
        case EventAction::Read:
          read(id, c);
          break;
        case EventAction::Write:
          write(id, c);
          break;
        case EventAction::Fail:
          drop(id, c,
               (what & EPOLLERR) != 0 ? socketError(c.fd)
                                      : QStringLiteral("the client hung up while its request was handled"));
          break;
        case EventAction::Ignore:
          break;
      }
    } catch (const std::bad_alloc&) {
      drop(id, c, QStringLiteral("out of memory"));
    } catch (...) {
      drop(id, c, QStringLiteral("failed"));
    }
  }

  void read(std::uint64_t id, Connection& c) {
    std::size_t taken = 0;
    while (taken < kReadPerWake) {
      ssize_t n = 0;
      if (c.headerHave < 4) {
        n = ::recv(c.fd, c.header + c.headerHave, static_cast<std::size_t>(4 - c.headerHave), 0);
      } else {
        if (c.bodyHave == c.body.size() &&
            !grow(c, std::min<qsizetype>(c.bodySize, std::max(kFirstBodyChunk, 2 * c.bodyHave)))) {
          drop(id, c,
               QStringLiteral("request frames past the memory bound of %1 MiB")
                   .arg(options_.requestMemory >> 20));
          return;
        }
        n = ::recv(c.fd, c.body.data() + c.bodyHave, static_cast<std::size_t>(c.body.size() - c.bodyHave), 0);
      }
      if (n == 0) {
        if (c.phase == Phase::Idle) {
          end(id, c);  // an ordinary end, not logged: the program's monitor does it every few seconds
        } else {
          drop(id, c, QStringLiteral("the frame was cut short"));
        }
        return;
      }
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return;
        drop(id, c, wire::errnoText(errno));
        return;
      }
      taken += static_cast<std::size_t>(n);
      c.lastProgress = Clock::now();
      if (c.phase == Phase::Idle) c.frameStart = c.lastProgress;
      c.phase = Phase::Reading;
      if (c.headerHave < 4) {
        c.headerHave += static_cast<int>(n);
        if (c.headerHave < 4) continue;
        c.bodySize = wire::frameLength(c.header);
        if (c.bodySize == 0 || c.bodySize > wire::kMaxFrameBytes) {
          drop(id, c, QStringLiteral("frame of bad length"));
          return;
        }
        continue;
      }
      c.bodyHave += n;
      if (c.bodyHave == static_cast<qsizetype>(c.bodySize)) {
        submit(id, c);
        return;
      }
    }
  }

  // Makes room for `size` bytes of the body, within the memory bound; false when it would pass it.
  bool grow(Connection& c, qsizetype size) {
    const auto counting = [](qsizetype bytes) {
      return std::max<std::int64_t>(0, bytes - kFreeRequestBytes);
    };
    if (held_ - c.counted + counting(size) > options_.requestMemory) return false;
    c.body.reserve(size);  // exactly that much, not the geometric growth of resize()
    c.body.resize(size);
    const std::int64_t counted = counting(c.body.capacity());
    held_ += counted - c.counted;
    c.counted = counted;
    return true;
  }

  void release(Connection& c) noexcept {
    held_ -= c.counted;
    c.counted = 0;
  }

  void submit(std::uint64_t id, Connection& c) {
    c.phase = Phase::Handling;
    c.busy = true;
    want(id, c, 0);
    QByteArray body = std::move(c.body);
    c.body = QByteArray();
    c.headerHave = 0;
    c.bodyHave = 0;
    c.bodySize = 0;
    pool_.submit({id, std::move(body), &c.state});
  }

  void takeAnswers() {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(wake_, &count, sizeof count);
    for (WorkerPool::Done& done : pool_.takeDone()) {
      const auto it = connections_.find(done.id);
      if (it == connections_.end()) continue;
      Connection& c = *it->second;
      if (done.last) {
        c.busy = false;
        release(c);  // the worker has let go of the request
      }
      try {
        if (c.dead) {
          if (!c.busy) forget(done.id, c);
        } else if (done.failure != nullptr) {
          drop(done.id, c, QString::fromLatin1(done.failure));
        } else {
          send(done.id, c, std::move(done.answer));
        }
      } catch (...) {  // bad_alloc: only this connection is lost
        drop(done.id, c, QStringLiteral("out of memory"));
      }
    }
  }

  // Queues frames of the answer, the first ones or the rest, and writes what the socket takes.
  void send(std::uint64_t id, Connection& c, AnswerFrames frames) {
    if (c.phase != Phase::Writing) {
      c.answer.clear();
      c.frame = 0;
      c.frameSent = 0;
      c.phase = Phase::Writing;
    }
    // Silence is counted from the moment there is something to send again.
    if (c.frame == c.answer.size()) c.lastProgress = Clock::now();
    if (c.answer.empty()) {
      c.answer = std::move(frames);
    } else {
      c.answer.insert(c.answer.end(), std::make_move_iterator(frames.begin()),
                      std::make_move_iterator(frames.end()));
    }
    write(id, c);
  }

  void write(std::uint64_t id, Connection& c) {
    while (c.frame < c.answer.size()) {
      const QByteArray& body = c.answer[c.frame];
      const auto size = static_cast<std::size_t>(body.size());
      if (size == 0 || size > wire::kMaxFrameBytes) {
        drop(id, c, QStringLiteral("an answer frame of bad length"));
        return;
      }
      if (c.frameSent == 0) wire::putFrameLength(c.frameHead, static_cast<std::uint32_t>(size));
      std::array<iovec, 2> parts{};
      int count = 0;
      if (c.frameSent < 4) parts[count++] = {c.frameHead + c.frameSent, 4 - c.frameSent};
      const std::size_t bodySent = c.frameSent > 4 ? c.frameSent - 4 : 0;
      parts[count++] = {const_cast<char*>(body.constData()) + bodySent, size - bodySent};
      msghdr msg{};
      msg.msg_iov = parts.data();
      msg.msg_iovlen = static_cast<std::size_t>(count);
      // MSG_NOSIGNAL: a peer that went away must give an error, not end the service with SIGPIPE.
      const ssize_t n = ::sendmsg(c.fd, &msg, MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
          want(id, c, EPOLLOUT);
          return;
        }
        drop(id, c, wire::errnoText(errno));
        return;
      }
      c.lastProgress = Clock::now();
      c.unsent = -1;
      c.frameSent += static_cast<std::size_t>(n);
      if (c.frameSent == size + 4) {
        c.answer[c.frame] = QByteArray();  // a long answer lets go of what is sent
        ++c.frame;
        c.frameSent = 0;
      }
    }
    if (c.busy) {  // the worker adds the rest; a hang-up meanwhile is still reported
      want(id, c, 0);
      return;
    }
    c.answer.clear();
    c.phase = Phase::Idle;
    c.lastProgress = Clock::now();
    want(id, c, EPOLLIN);
  }

  void sweep(Clock::time_point now) {
    logBursts();  // the loop's and the workers' counts
    std::vector<std::pair<std::uint64_t, QString>> expired;
    std::vector<std::uint64_t> ended;  // ordinary ends, not logged
    for (auto& [id, c] : connections_) {
      if (c->phase == Phase::Writing) noteTakenBytes(*c, now);
      const auto quiet = now - c->lastProgress;
      if (c->phase == Phase::Idle && quiet >= options_.idleTimeout) {
        ended.push_back(id);  // the client reopens a dropped idle connection
      } else if (c->phase == Phase::Reading && quiet >= options_.stallTimeout) {
        expired.emplace_back(
            id, QStringLiteral("the frame stalled for %1 s").arg(seconds(options_.stallTimeout)));
      } else if (c->phase == Phase::Reading && belowPace(*c, now)) {
        expired.emplace_back(id, QStringLiteral("request frames below %1 bytes/s after %2 s")
                                     .arg(options_.minRequestBytesPerSecond)
                                     .arg(seconds(options_.requestGrace)));
      } else if (c->phase == Phase::Writing && c->frame < c->answer.size() &&
                 quiet >= options_.stallTimeout) {
        expired.emplace_back(
            id, QStringLiteral("the answer was not taken for %1 s").arg(seconds(options_.stallTimeout)));
      }
    }
    for (const auto& [id, why] : expired) drop(id, *connections_.at(id), why);
    for (const std::uint64_t id : ended) end(id, *connections_.at(id));
  }

  // A request frame past its grace that has come in slower, on average, than the least pace.
  bool belowPace(const Connection& c, Clock::time_point now) const {
    const auto taken = std::chrono::duration_cast<std::chrono::milliseconds>(now - c.frameStart);
    if (taken <= options_.requestGrace) return false;
    const std::int64_t bytes = c.headerHave + c.bodyHave;
    return bytes * 1000 < options_.minRequestBytesPerSecond * taken.count();
  }

  // A reader frees the socket's send buffer before the loop may write again, so what it took is
  // seen in the bytes still queued.
  static void noteTakenBytes(Connection& c, Clock::time_point now) {
    int unsent = 0;
    if (::ioctl(c.fd, SIOCOUTQ, &unsent) != 0) return;
    if (c.unsent >= 0 && unsent < c.unsent) c.lastProgress = now;
    c.unsent = unsent;
  }

  // Ends a connection for a failure, counted for the log.
  void drop(std::uint64_t id, Connection& c, const QString& why) {
    if (c.dead) return;  // already ended, and counted
    count("closed", why);
    end(id, c);
  }

  // Ends a connection without a log line (an ordinary end, or one already counted). One that a worker holds
  // is ended once the worker is done with it, and meanwhile neither read nor written.
  void end(std::uint64_t id, Connection& c) {
    if (c.dead) return;
    if (c.busy) {
      ::epoll_ctl(epoll_, EPOLL_CTL_DEL, c.fd, nullptr);
      c.events = 0;
      c.dead = true;
      c.answer.clear();
      c.frame = 0;
      return;
    }
    forget(id, c);
  }

  void forget(std::uint64_t id, Connection& c) {
    release(c);
    finish(c);
    connections_.erase(id);
  }

  void finish(Connection& c) noexcept {
    server_.methods_.closed(c.state);
    wire::closeSocket(c.fd);  // closing also takes it out of the epoll set
  }

  VaultServer& server_;
  const ServerOptions& options_;
  int epoll_;
  int wake_;
  int spare_;
  WorkerPool pool_;
  std::unordered_map<std::uint64_t, std::unique_ptr<Connection>> connections_;
  std::uint64_t nextId_ = kFirstConnectionId;
  std::int64_t held_ = 0;  // counted against the memory bound, in all
};

VaultServer::VaultServer(ServerMethods& methods, ServerOptions options)
    : methods_(methods), options_(options) {
  raiseOpenFileLimit();
  if (::pipe2(stopPipe_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("cannot create a pipe");
}

VaultServer::~VaultServer() {
  wire::closeSocket(listenFd_);
  ::close(stopPipe_[0]);
  ::close(stopPipe_[1]);
}

void VaultServer::listen(const QString& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const QByteArray portText = QByteArray::number(port);
  if (const int rc = ::getaddrinfo(host.toUtf8().constData(), portText.constData(), &hints, &found);
      rc != 0) {
    throw std::runtime_error("cannot resolve " + host.toStdString() + ": " + ::gai_strerror(rc));
  }
  int error = 0;
  for (const addrinfo* a = found; a != nullptr && listenFd_ < 0; a = a->ai_next) {
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    const int one = 1;
    if (fd >= 0 && ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == 0 &&
        ::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, SOMAXCONN) == 0) {
      listenFd_ = fd;
    } else {
      error = errno;
      wire::closeSocket(fd);
    }
  }
  ::freeaddrinfo(found);
  if (listenFd_ < 0) {
    throw std::runtime_error("cannot listen on " + host.toStdString() + ":" + portText.toStdString() + ": " +
                             wire::errnoText(error).toStdString());
  }
  sockaddr_storage bound{};
  socklen_t len = sizeof bound;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&bound), &len);
  address_ = socketAddress(bound);
  port_ = static_cast<std::uint16_t>(address_.section(QLatin1Char(':'), -1).toUInt());
}

void VaultServer::requestStop() noexcept {
  const char byte = 1;
  // Nobody reads the pipe: once written it stays readable, so a later run() returns at once too.
  [[maybe_unused]] const ssize_t n = ::write(stopPipe_[1], &byte, 1);
}

void VaultServer::run() {
  Loop loop(*this);
  loop.run();
}

}  // namespace vault
