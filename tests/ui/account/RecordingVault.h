#pragma once
// The stand-in service's own methods, served in-process on a loopback port, that count the calls of
// each method and can be told to answer one method with fixed values the real service never gives.
// Used only where the child service cannot show what a test needs (no traffic, odd answers).
#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QTemporaryDir>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/datasnap/WireCodec.h"
#include "vault/ServerMethods.h"
#include "vault/VaultService.h"

class RecordingVault {
 public:
  RecordingVault();
  ~RecordingVault();
  RecordingVault(const RecordingVault&) = delete;
  RecordingVault& operator=(const RecordingVault&) = delete;

  std::uint16_t port() const { return port_; }
  // Calls of the method (without the class prefix) served so far.
  int calls(const QString& method) const;
  // The arguments of the method's latest call, by ordinal; empty before its first call.
  std::vector<wire::Value> lastArguments(const QString& method) const;
  // From now on a call of the method answers these (ordinal, value) pairs: its in-out values and
  // its result. The real service does not see the call.
  void answerWith(const QString& method, std::vector<std::pair<int, wire::Value>> values);

 private:
  void acceptLoop();
  void serve(int fd);
  vault::AnswerFrames answer(const QJsonObject& request, vault::ConnectionState& connection);

  QTemporaryDir dir_;
  std::unique_ptr<vault::VaultService> service_;
  std::unique_ptr<vault::ServerMethods> methods_;
  mutable std::mutex mutex_;
  QMap<QString, int> calls_;
  QMap<QString, std::vector<wire::Value>> lastArguments_;
  QMap<QString, std::vector<std::pair<int, wire::Value>>> scripted_;
  int listenFd_ = -1;
  int stopPipe_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::thread acceptor_;
  std::vector<std::thread> workers_;  // touched by the acceptor only, joined after it
};
