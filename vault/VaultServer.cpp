#include "vault/VaultServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "platform/datasnap/SocketIo.h"
#include "platform/datasnap/WireCodec.h"
#include "vault/Outbox.h"

namespace vault {
namespace {

// Once a frame has begun, the rest of it (and the answer) must move within this time.
constexpr std::chrono::seconds kFrameTimeout{10};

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

QString ioText(const wire::IoResult& r) {
  switch (r.status) {
    case wire::IoStatus::TimedOut:
      return QStringLiteral("frame not complete in time");
    case wire::IoStatus::BadLength:
      return QStringLiteral("frame of bad length");
    case wire::IoStatus::Failed:
      return wire::errnoText(r.error);
    default:
      return {};
  }
}

}  // namespace

VaultServer::VaultServer(ServerMethods& methods, int maxConnections)
    : methods_(methods), maxConnections_(maxConnections) {
  if (::pipe2(stopPipe_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("cannot create a pipe");
}

VaultServer::~VaultServer() {
  requestStop();
  reap(true);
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
        ::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, 128) == 0) {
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
  // Nobody reads the pipe: once written it stays readable for every waiting connection.
  [[maybe_unused]] const ssize_t n = ::write(stopPipe_[1], &byte, 1);
}

void VaultServer::run() {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    const int n = ::poll(fds, 2, 1000);
    reap(false);
    if (n < 0 && errno != EINTR) break;
    if (fds[1].revents != 0) break;
    if (n <= 0 || fds[0].revents == 0) continue;

    sockaddr_storage peerAddr{};
    socklen_t len = sizeof peerAddr;
    int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&peerAddr), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EMFILE || errno == ENFILE) {
        logLine(QStringLiteral("cannot accept: ") + wire::errnoText(errno));
        ::poll(nullptr, 0, 100);  // let connections end before trying again
      }
      continue;
    }
    const QString peer = socketAddress(peerAddr);
    if (static_cast<int>(workers_.size()) >= maxConnections_) {
      logLine(QStringLiteral("%1: refused, %2 connections already open").arg(peer).arg(maxConnections_));
      wire::closeSocket(fd);
      continue;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto done = std::make_shared<std::atomic<bool>>(false);
    workers_.push_back({std::thread([this, fd, peer, done] {
                          serve(fd, peer);
                          done->store(true);
                        }),
                        done});
  }
  reap(true);
}

void VaultServer::reap(bool all) {
  if (all) requestStop();
  for (auto it = workers_.begin(); it != workers_.end();) {
    if (all || it->done->load()) {
      it->thread.join();
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
}

void VaultServer::serve(int fd, const QString& peer) {
  const int stop = stopPipe_[0];
  ConnectionState connection;
  for (;;) {
    if (!wire::waitReadable(fd, wire::Clock::time_point::max(), stop).ok()) break;
    QByteArray body;
    wire::IoResult r = wire::readFrame(fd, body, wire::Clock::now() + kFrameTimeout, stop);
    if (!r.ok()) {
      if (const QString why = ioText(r); !why.isEmpty()) logLine(peer + QStringLiteral(": closed, ") + why);
      break;
    }
    const auto request = wire::parseObject(body);
    if (!request) {
      logLine(peer + QStringLiteral(": closed, the frame is not a JSON object"));
      break;
    }
    for (const QByteArray& frame : methods_.handle(*request, connection)) {
      r = wire::writeFrame(fd, frame, wire::Clock::now() + kFrameTimeout, stop);
      if (!r.ok()) break;
    }
    if (!r.ok()) {
      if (const QString why = ioText(r); !why.isEmpty()) logLine(peer + QStringLiteral(": closed, ") + why);
      break;
    }
  }
  methods_.closed(connection);
  wire::closeSocket(fd);
}

}  // namespace vault
