#pragma once
// A bare protocol client of a VaultProcess: one socket, frames written by hand, no TSQLConnection
// behind it. Raises Exception when an exchange fails.
#include <gtest/gtest.h>

#include <QString>
#include <chrono>
#include <vector>

#include "common/unit_Encryption.h"
#include "platform/rtl/SysUtils.h"
#include "platform/wire/SocketIo.h"
#include "platform/wire/WireCodec.h"
#include "support/VaultProcess.h"

class RawClient {
 public:
  explicit RawClient(const VaultProcess& vault)
      : fd_(wire::connectTcp(vault.host(), QString::number(vault.port()), wire::Clock::now() + kWait, -1)) {}
  ~RawClient() { wire::closeSocket(fd_); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  // Greets, presenting `session` (none when empty); answers the session the service gave.
  QString hello(const QString& session = {}) {
    send(wire::encodeHello(session));
    return wire::decodeHelloAnswer(nextFrame());
  }

  // Sends a call without waiting for its answer.
  void sendCall(const char* method, const std::vector<wire::Value>& args) {
    send(wire::encodeCall(QStringLiteral("TServerMethodsKM.") + method, args));
  }
  // The answer to the call sent last; raises wire::ServiceError for an error answer.
  std::vector<std::pair<int, wire::Value>> answer() {
    return wire::decodeCallAnswer(nextFrame(), [this] { return nextFrame(); });
  }
  // The error text of the call sent last; empty when it was answered with values.
  QString answerError() {
    try {
      answer();
      return {};
    } catch (const wire::ServiceError& e) {
      return e.Message();
    }
  }
  QString callError(const char* method, const std::vector<wire::Value>& args) {
    sendCall(method, args);
    return answerError();
  }
  // An AccountLogin expected to be answered (with a row or without).
  void logIn(const QString& email, const QString& password) {
    EXPECT_EQ(
        callError("AccountLogin", {wire::Value::text(email), wire::Value::text(EncryptPWD(email, password))}),
        QString());
  }

 private:
  static constexpr std::chrono::seconds kWait{5};

  void send(const QByteArray& request) {
    if (!wire::writeFrame(fd_, request, wire::Clock::now() + kWait, -1).ok())
      throw Exception(QStringLiteral("the request could not be sent"));
  }
  QByteArray nextFrame() {
    QByteArray frame;
    if (!wire::readFrame(fd_, frame, wire::Clock::now() + kWait, -1).ok())
      throw Exception(QStringLiteral("no answer from the service"));
    return frame;
  }

  int fd_;
};
