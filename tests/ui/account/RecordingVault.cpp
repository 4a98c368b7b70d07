/*
 * Serves the service's methods in-process and passes every call to record(), which counts it,
 * keeps its last arguments and returns a scripted answer when the test has set one. One mutex
 * guards all three maps, which the callback and the test's queries share.
 */
#include "RecordingVault.h"

RecordingVault::RecordingVault()
    : vault_(vault::ServerOptions{}, [this](const QString& method, const std::vector<wire::Value>& args) {
        return record(method, args);
      }) {}

int RecordingVault::calls(const QString& method) const {
  std::lock_guard lock(mutex_);
  // A method that was never called gives 0.
  return calls_.value(method);
}

std::vector<wire::Value> RecordingVault::lastArguments(const QString& method) const {
  std::lock_guard lock(mutex_);
  return lastArguments_.value(method);
}

void RecordingVault::answerWith(const QString& method, std::vector<std::pair<int, wire::Value>> values) {
  std::lock_guard lock(mutex_);
  // Replaces any earlier script for this method. The script then answers every later call.
  scripted_[method] = std::move(values);
}

std::optional<std::vector<std::pair<int, wire::Value>>> RecordingVault::record(
    const QString& method, const std::vector<wire::Value>& args) {
  std::lock_guard lock(mutex_);
  ++calls_[method];
  lastArguments_[method] = args;
  if (const auto scripted = scripted_.constFind(method); scripted != scripted_.constEnd()) return *scripted;
  return std::nullopt;
}
