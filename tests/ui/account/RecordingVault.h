#pragma once
// The stand-in service run in-process (vault::InProcessVault) with a call hook that counts the calls
// of each method, keeps their latest arguments and can answer one method with fixed values the real
// service never gives. Used only where the child service cannot show what a test needs (no traffic,
// odd answers).
#include <QMap>
#include <QString>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/wire/WireCodec.h"
#include "vault/InProcessVault.h"

class RecordingVault {
 public:
  RecordingVault();
  RecordingVault(const RecordingVault&) = delete;
  RecordingVault& operator=(const RecordingVault&) = delete;

  std::uint16_t port() const { return vault_.port(); }
  // Calls of the method (without the class prefix) served so far.
  int calls(const QString& method) const;
  // The arguments of the method's latest call, by ordinal; empty before its first call.
  std::vector<wire::Value> lastArguments(const QString& method) const;
  // From now on a call of the method answers these (ordinal, value) pairs: its in-out values and
  // its result. The real service does not see the call.
  void answerWith(const QString& method, std::vector<std::pair<int, wire::Value>> values);

 private:
  std::optional<std::vector<std::pair<int, wire::Value>>> record(const QString& method,
                                                                 const std::vector<wire::Value>& args);

  mutable std::mutex mutex_;
  QMap<QString, int> calls_;
  QMap<QString, std::vector<wire::Value>> lastArguments_;
  QMap<QString, std::vector<std::pair<int, wire::Value>>> scripted_;
  vault::InProcessVault vault_;  // last: it stops serving before the records go
};
