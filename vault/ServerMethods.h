#pragma once
// The server class TServerMethodsKM: the sixteen methods with their parameters by ordinal, and the
// dispatch of one request frame to them.
#include <QByteArray>
#include <QJsonObject>
#include <memory>
#include <vector>

#include "vault/VaultService.h"

namespace vault {

struct Session;

// What the service keeps of one client connection between its requests.
// The frames of one answer, in the order they are sent; most answers are a single frame.
using AnswerFrames = std::vector<QByteArray>;

struct ConnectionState {
  std::shared_ptr<Session> session;  // the session its greeting opened or resumed
};

class ServerMethods {
 public:
  explicit ServerMethods(VaultService& service) : service_(service) {}
  // Answers one well-formed request. Never raises: a bad request or a failing method answers an
  // error text.
  AnswerFrames handle(const QJsonObject& request, ConnectionState& connection);
  // The connection has ended; whatever it held is let go.
  void closed(ConnectionState& connection) noexcept;

 private:
  AnswerFrames answerOne(const QJsonObject& request, ConnectionState& connection);

  VaultService& service_;
};

}  // namespace vault
