#pragma once
// The server class TServerMethodsKM: the sixteen methods with their parameters by ordinal, and the
// dispatch of one request frame to them.
#include <QByteArray>
#include <QJsonObject>

#include "vault/VaultService.h"

namespace vault {

class ServerMethods {
 public:
  explicit ServerMethods(VaultService& service) : service_(service) {}
  // Answers one well-formed request. Never raises: a bad request or a failing method answers an
  // error text.
  QByteArray handle(const QJsonObject& request);

 private:
  VaultService& service_;
};

}  // namespace vault
