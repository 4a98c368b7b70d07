/*
 * Implements the socket connection, its name-value parameters and TDBXConnection's forwarding.
 * SetConnected(true) connects to HostName and Port from Params and exchanges a greeting that
 * presents the last session identifier, then keeps the one answered. exchange writes one frame and
 * reads the first answer frame; nextFrame reads any later ones into the shared buffer frame_.
 * Every transport failure goes through check and fail, which close the socket and raise with the
 * endpoint appended. TDBXConnection refuses calls while closed and reopens a socket the service
 * has dropped while idle.
 */
#include "platform/datasnap/SqlExpr.h"

#include "platform/datasnap/DSProxy.h"
#include "platform/rtl/SysUtils.h"
#include "platform/wire/CancelSignal.h"
#include "platform/wire/SocketIo.h"
#include "platform/wire/WireCodec.h"

// --- TStrings ------------------------------------------------------------------------------------

QString TStrings::Values(const QString& name) const {
  for (const auto& item : items_) {
    // The first entry whose name matches without regard to case wins; an absent name answers an
    // empty string.
    if (item.first.compare(name, Qt::CaseInsensitive) == 0) return item.second;
  }
  return {};
}

void TStrings::SetValue(const QString& name, const QString& value) {
  for (qsizetype i = 0; i < items_.size(); ++i) {
    if (items_[i].first.compare(name, Qt::CaseInsensitive) != 0) continue;
    // Only the first matching entry is changed or removed.
    if (value.isEmpty()) {
      items_.removeAt(i);
    } else {
      items_[i].second = value;
    }
    return;
  }
  if (!value.isEmpty()) items_.append({name, value});
}

// --- TSQLConnection ------------------------------------------------------------------------------

TSQLConnection::TSQLConnection() : dbx_(std::make_unique<TDBXConnection>(*this)) {}

TSQLConnection::~TSQLConnection() {
  wire::closeSocket(fd_);
}

bool TSQLConnection::Connected() const {
  return fd_ >= 0;
}

TDBXConnection* TSQLConnection::DBXConnection() const {
  return Connected() ? dbx_.get() : nullptr;
}

void TSQLConnection::SetConnected(bool value) {
  if (!value) {
    wire::closeSocket(fd_);
    // Dropping the buffer frees the last frame's memory while closed.
    frame_ = QByteArray();
    return;
  }
  if (Connected()) return;
  const QString host = Params.Values(QStringLiteral("HostName"));
  const QString port = Params.Values(QStringLiteral("Port"));
  // The connect deadline is absolute, so a slow name lookup eats into the time left to connect.
  fd_ = wire::connectTcp(host, port, wire::Clock::now() + Timeouts.connect, cancelFd());
  // Kept for fail, so the greeting's errors and those of later exchanges name the endpoint.
  endpoint_ = QStringLiteral(" (%1:%2)").arg(host, port);
  try {
    // On the first opening session_ is empty; the answered identifier is presented again on each
    // reopening.
    session_ = wire::decodeHelloAnswer(exchange(wire::encodeHello(session_)));
  } catch (...) {
    // Decoding errors also land here; closing keeps a failed greeting from leaving Connected()
    // true.
    wire::closeSocket(fd_);
    throw;
  }
}

int TSQLConnection::cancelFd() const {
  // -1 tells the socket helpers there is no cancel signal to watch.
  return Cancel != nullptr ? Cancel->fd() : -1;
}

void TSQLConnection::fail(const QString& reason) {
  wire::closeSocket(fd_);
  throw Exception(reason + endpoint_);
}

QByteArray TSQLConnection::exchange(const QByteArray& request) {
  // Checked before writing, so nothing is sent and the connection stays open.
  if (static_cast<std::size_t>(request.size()) > wire::kMaxFrameBytes) {
    throw Exception(QStringLiteral("The request is larger than the frame limit of 16 MiB"));
  }
  check(wire::writeFrame(fd_, request, wire::Silence{Timeouts.io}, cancelFd()));
  return nextFrame();
}

QByteArray TSQLConnection::nextFrame() {
  // Shared with the caller until it lets go of it; the next read then reuses the buffer.
  check(wire::readFrame(fd_, frame_, wire::Silence{Timeouts.io}, cancelFd()));
  return frame_;
}

void TSQLConnection::check(const wire::IoResult& r) {
  switch (r.status) {
    case wire::IoStatus::Ok:
      return;
    case wire::IoStatus::TimedOut:
      // fail never returns, so no case falls through into the next.
      fail(QStringLiteral("The server did not answer within %1 ms").arg(Timeouts.io.count()));
    case wire::IoStatus::Closed:
      fail(QStringLiteral("Connection closed by the server"));
    case wire::IoStatus::Cancelled:
      fail(QStringLiteral("Call cancelled"));
    case wire::IoStatus::BadLength:
      fail(QStringLiteral("The server sent a frame of bad length"));
    case wire::IoStatus::Failed:
      break;
  }
  // Failed, and any status not listed, is reported with the system's error text.
  fail(wire::errnoText(r.error));
}

// --- TDBXConnection ------------------------------------------------------------------------------

std::unique_ptr<TDBXCommand> TDBXConnection::CreateCommand() {
  return std::make_unique<TDBXCommand>(*this);
}

QByteArray TDBXConnection::Exchange(const QByteArray& request) {
  if (!owner_.Connected()) throw Exception(QStringLiteral("Connection is closed"));
  // A connection left idle may have been dropped by a restarted service. Nothing has been sent on
  // it yet, so opening it again is safe.
  if (wire::peerClosed(owner_.fd_)) {
    // Reopening presents the same session, so the caller keeps its login.
    owner_.Close();
    owner_.Open();
  }
  return owner_.exchange(request);
}

QByteArray TDBXConnection::NextFrame() {
  if (!owner_.Connected()) throw Exception(QStringLiteral("Connection is closed"));
  return owner_.nextFrame();
}

void TDBXConnection::Abandon() {
  // Closing is enough: the next opening starts on a fresh socket with an empty frame buffer.
  owner_.Close();
}
