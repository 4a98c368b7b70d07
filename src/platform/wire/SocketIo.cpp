#include "platform/wire/SocketIo.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/rtl/SysUtils.h"
#include "platform/wire/CancelSignal.h"
#include "platform/wire/WireCodec.h"

namespace wire {
namespace {

int remainingMs(Clock::time_point deadline) {
  if (deadline == Clock::time_point::max()) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60'000));
}

// Waits for `events` on fd. Ok also when the socket reports an error or hang-up: the following
// read or write finds out which.
IoResult pollFor(int fd, short events, Clock::time_point deadline, int cancelFd) {
  for (;;) {
    std::array<pollfd, 2> fds{{{fd, events, 0}, {cancelFd, POLLIN, 0}}};
    const nfds_t count = cancelFd >= 0 ? 2 : 1;
    const int ms = remainingMs(deadline);
    const int n = ::poll(fds.data(), count, ms);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {IoStatus::Failed, errno};
    }
    if (count == 2 && fds[1].revents != 0) return {IoStatus::Cancelled};
    if (fds[0].revents != 0) return {};
    if (ms == 0 || Clock::now() >= deadline) return {IoStatus::TimedOut};
  }
}

// A wait bound either by a fixed deadline or by silence: with `silence` above zero, every byte
// that moves pushes the deadline that far ahead again.
struct Wait {
  Clock::time_point deadline;
  Clock::duration silence{};
  void moved() {
    if (silence > Clock::duration::zero()) deadline = Clock::now() + silence;
  }
};

IoResult readExact(int fd, char* data, std::size_t size, Wait& wait, int cancelFd) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::recv(fd, data + done, size - done, 0);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      wait.moved();
      continue;
    }
    if (n == 0) return done == 0 ? IoResult{IoStatus::Closed} : IoResult{IoStatus::Failed, ECONNRESET};
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return {IoStatus::Failed, errno};
    if (const IoResult r = pollFor(fd, POLLIN, wait.deadline, cancelFd); !r.ok()) return r;
  }
  return {};
}

IoResult writeExact(int fd, const char* data, std::size_t size, int flags, Wait& wait, int cancelFd) {
  std::size_t done = 0;
  while (done < size) {
    // MSG_NOSIGNAL: a peer that went away must give an error, not end the process with SIGPIPE.
    const ssize_t n = ::send(fd, data + done, size - done, flags | MSG_NOSIGNAL);
    if (n >= 0) {
      done += static_cast<std::size_t>(n);
      wait.moved();
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return {IoStatus::Failed, errno};
    if (const IoResult r = pollFor(fd, POLLOUT, wait.deadline, cancelFd); !r.ok()) return r;
  }
  return {};
}

IoResult writeFrameWaiting(int fd, const QByteArray& body, Wait& wait, int cancelFd) {
  const auto size = static_cast<std::size_t>(body.size());
  if (size == 0 || size > kMaxFrameBytes) return {IoStatus::BadLength};
  unsigned char header[4];
  putFrameLength(header, static_cast<std::uint32_t>(size));
  // MSG_MORE holds the header back until the body follows, so the body is sent as it is, not
  // copied behind the header first.
  if (const IoResult r = writeExact(fd, reinterpret_cast<const char*>(header), 4, MSG_MORE, wait, cancelFd);
      !r.ok())
    return r;
  return writeExact(fd, body.constData(), size, 0, wait, cancelFd);
}

IoResult readFrameWaiting(int fd, QByteArray& body, Wait& wait, int cancelFd) {
  unsigned char header[4];
  if (const IoResult r = readExact(fd, reinterpret_cast<char*>(header), 4, wait, cancelFd); !r.ok()) return r;
  const std::uint32_t size = frameLength(header);
  if (size == 0 || size > kMaxFrameBytes) return {IoStatus::BadLength};
  body.resize(static_cast<qsizetype>(size));
  const IoResult r = readExact(fd, body.data(), size, wait, cancelFd);
  // A frame cut short is a failure, not a clean close.
  return r.status == IoStatus::Closed ? IoResult{IoStatus::Failed, ECONNRESET} : r;
}

bool validPort(const QString& port) {
  if (port.isEmpty() || port.size() > 5) return false;
  for (const QChar c : port) {
    if (!c.isDigit() || c.unicode() > u'9') return false;
  }
  const int v = port.toInt();
  return v > 0 && v <= 65535;
}

struct AddrInfoFree {
  void operator()(addrinfo* info) const { ::freeaddrinfo(info); }
};
using AddrInfoList = std::unique_ptr<addrinfo, AddrInfoFree>;

std::atomic<Resolver> resolver{nullptr};

int resolve(const char* host, const char* port, const addrinfo* hints, addrinfo** found) {
  const Resolver replaced = resolver.load();
  return replaced != nullptr ? replaced(host, port, hints, found) : ::getaddrinfo(host, port, hints, found);
}

// A lookup in progress. Its thread and the caller share it; whoever lets go last frees it, so the
// caller may leave at once, and a lookup that ends late touches nothing else.
struct Lookup {
  QByteArray host, port;
  addrinfo hints{};
  CancelSignal done;  // fired once the lookup has ended
  std::mutex mutex;
  int rc = EAI_AGAIN;
  int error = 0;
  AddrInfoList found;
};

// Throws with the resolver's reason for `rc`.
[[noreturn]] void throwLookupFailed(int rc, int error, const QString& where) {
  const QString reason = rc == EAI_SYSTEM ? errnoText(error) : QString::fromLocal8Bit(::gai_strerror(rc));
  throw Exception(QStringLiteral("Cannot resolve the host name: ") + reason + where);
}

// getaddrinfo cannot be interrupted: it runs on a detached thread while this one waits for it, the
// deadline or the cancel descriptor, whichever comes first.
AddrInfoList lookUp(const QString& host, const QString& port, Clock::time_point deadline, int cancelFd,
                    const QString& where) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | AI_NUMERICHOST;
  addrinfo* found = nullptr;
  // A numeric address needs no lookup and no thread.
  if (::getaddrinfo(host.toUtf8().constData(), port.toLatin1().constData(), &hints, &found) == 0)
    return AddrInfoList(found);

  std::shared_ptr<Lookup> lookup;
  try {
    lookup = std::make_shared<Lookup>();
    lookup->host = host.toUtf8();
    lookup->port = port.toLatin1();
    lookup->hints = hints;
    lookup->hints.ai_flags = AI_NUMERICSERV;
    std::thread([lookup] {
      addrinfo* result = nullptr;
      const int rc = resolve(lookup->host.constData(), lookup->port.constData(), &lookup->hints, &result);
      const int error = errno;
      {
        std::lock_guard lock(lookup->mutex);
        lookup->rc = rc;
        lookup->error = error;
        lookup->found.reset(rc == 0 ? result : nullptr);
      }
      lookup->done.fire();
    }).detach();
  } catch (const std::system_error& e) {
    throwLookupFailed(EAI_SYSTEM, e.code().value(), where);
  }

  const IoResult waited = pollFor(lookup->done.fd(), POLLIN, deadline, cancelFd);
  if (waited.status == IoStatus::Cancelled)
    throw Exception(QStringLiteral("Connection attempt cancelled") + where);
  if (waited.status == IoStatus::TimedOut) throwLookupFailed(EAI_SYSTEM, ETIMEDOUT, where);
  if (!waited.ok()) throwLookupFailed(EAI_SYSTEM, waited.error, where);
  std::lock_guard lock(lookup->mutex);
  if (lookup->rc != 0) throwLookupFailed(lookup->rc, lookup->error, where);
  return std::move(lookup->found);
}

}  // namespace

QString errnoText(int error) {
  char buf[256];
  // GNU strerror_r: returns the text, which may or may not be in buf.
  return QString::fromLocal8Bit(::strerror_r(error, buf, sizeof buf));
}

Resolver SetResolver(Resolver replacement) {
  return resolver.exchange(replacement);
}

void closeSocket(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

int connectTcp(const QString& host, const QString& port, Clock::time_point deadline, int cancelFd) {
  const QString where = QStringLiteral(" (%1:%2)").arg(host, port);
  if (host.isEmpty()) throw Exception(QStringLiteral("No host name to connect to") + where);
  if (!validPort(port)) throw Exception(QStringLiteral("Invalid port number") + where);

  const AddrInfoList list = lookUp(host, port, deadline, cancelFd, where);

  int lastError = ECONNREFUSED;
  for (const addrinfo* a = list.get(); a != nullptr; a = a->ai_next) {
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      lastError = errno;
      continue;
    }
    int error = 0;
    if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      error = errno;
      if (error == EINPROGRESS || error == EINTR) {
        const IoResult waited = pollFor(fd, POLLOUT, deadline, cancelFd);
        if (waited.status == IoStatus::TimedOut || waited.status == IoStatus::Cancelled) {
          closeSocket(fd);
          throw Exception((waited.status == IoStatus::TimedOut
                               ? errnoText(ETIMEDOUT)
                               : QStringLiteral("Connection attempt cancelled")) +
                          where);
        }
        socklen_t len = sizeof error;
        error = waited.ok() ? 0 : waited.error;
        if (waited.ok() && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
      }
    }
    if (error == 0) {
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      return fd;
    }
    lastError = error;
    closeSocket(fd);
  }
  throw Exception(errnoText(lastError) + where);
}

IoResult writeFrame(int fd, const QByteArray& body, Clock::time_point deadline, int cancelFd) {
  Wait wait{deadline};
  return writeFrameWaiting(fd, body, wait, cancelFd);
}

IoResult readFrame(int fd, QByteArray& body, Clock::time_point deadline, int cancelFd) {
  Wait wait{deadline};
  return readFrameWaiting(fd, body, wait, cancelFd);
}

IoResult writeFrame(int fd, const QByteArray& body, Silence silence, int cancelFd) {
  Wait wait{Clock::now() + silence.limit, silence.limit};
  return writeFrameWaiting(fd, body, wait, cancelFd);
}

IoResult readFrame(int fd, QByteArray& body, Silence silence, int cancelFd) {
  Wait wait{Clock::now() + silence.limit, silence.limit};
  return readFrameWaiting(fd, body, wait, cancelFd);
}

IoResult waitReadable(int fd, Clock::time_point deadline, int cancelFd) {
  return pollFor(fd, POLLIN, deadline, cancelFd);
}

bool peerClosed(int fd) {
  char byte = 0;
  const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  if (n == 0) return true;
  return n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
}

}  // namespace wire
