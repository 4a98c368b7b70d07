#include "RecordingVault.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "platform/datasnap/SocketIo.h"

namespace {
constexpr auto kFrameTimeout = std::chrono::seconds(10);
const QString kClassPrefix = QStringLiteral("TServerMethodsKM.");
}  // namespace

RecordingVault::RecordingVault() {
  if (!dir_.isValid()) throw std::runtime_error("no temporary folder");
  service_ = std::make_unique<vault::VaultService>(dir_.filePath(QStringLiteral("vault.db")),
                                                   dir_.filePath(QStringLiteral("outbox")));
  methods_ = std::make_unique<vault::ServerMethods>(*service_);
  if (::pipe2(stopPipe_, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listenFd_, 16) != 0 ||
      ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("cannot listen on the loopback");
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { acceptLoop(); });
}

RecordingVault::~RecordingVault() {
  const char stop = 1;
  [[maybe_unused]] const auto written = ::write(stopPipe_[1], &stop, 1);
  acceptor_.join();
  for (std::thread& worker : workers_) worker.join();
  wire::closeSocket(listenFd_);
  ::close(stopPipe_[0]);
  ::close(stopPipe_[1]);
}

int RecordingVault::calls(const QString& method) const {
  std::lock_guard lock(mutex_);
  return calls_.value(method);
}

std::vector<wire::Value> RecordingVault::lastArguments(const QString& method) const {
  std::lock_guard lock(mutex_);
  return lastArguments_.value(method);
}

void RecordingVault::answerWith(const QString& method, std::vector<std::pair<int, wire::Value>> values) {
  std::lock_guard lock(mutex_);
  scripted_[method] = std::move(values);
}

void RecordingVault::acceptLoop() {
  for (;;) {
    pollfd fds[] = {{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) workers_.emplace_back([this, fd] { serve(fd); });
  }
}

void RecordingVault::serve(int fd) {
  const int stop = stopPipe_[0];
  vault::ConnectionState connection;
  while (wire::waitReadable(fd, wire::Clock::time_point::max(), stop).ok()) {
    QByteArray body;
    if (!wire::readFrame(fd, body, wire::Clock::now() + kFrameTimeout, stop).ok()) break;
    const auto request = wire::parseObject(body);
    if (!request) break;
    bool sent = true;
    for (const QByteArray& frame : answer(*request, connection)) {
      sent = sent && wire::writeFrame(fd, frame, wire::Clock::now() + kFrameTimeout, stop).ok();
    }
    if (!sent) break;
  }
  methods_->closed(connection);
  wire::closeSocket(fd);
}

vault::AnswerFrames RecordingVault::answer(const QJsonObject& message, vault::ConnectionState& connection) {
  wire::Request request;
  try {
    request = wire::decodeRequest(message);
  } catch (const std::exception&) {
    return methods_->handle(message, connection);  // answers the service's own error text
  }
  if (request.kind == wire::Request::Kind::Call) {
    QString method = request.method;
    if (method.startsWith(kClassPrefix)) method.remove(0, kClassPrefix.size());
    std::lock_guard lock(mutex_);
    ++calls_[method];
    lastArguments_[method] = request.args;
    if (scripted_.contains(method)) return {wire::encodeCallAnswer(scripted_.value(method))};
  }
  return methods_->handle(message, connection);
}
