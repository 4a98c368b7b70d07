#pragma once
// The budget of wrong passwords per account: once an address has had `most` wrong digests within
// `window`, across all connections, further digests for it are refused without a hash until the
// oldest of them has left the window. So a flood aimed at one account costs the service a few
// hashes per window and leaves every other account alone. Kept in memory: a restart forgets it.
// Safe to use from several threads.
#include <QHashFunctions>
#include <QString>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <unordered_map>

namespace vault {

struct WrongPasswordLimits {
  int most = 20;
  std::chrono::seconds window{15 * 60};
};

class WrongPasswords {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  explicit WrongPasswords(
      WrongPasswordLimits limits = {}, Clock clock = [] { return std::chrono::steady_clock::now(); });

  // The address has used up its wrong digests for the window.
  bool spent(const QString& email);
  // One more wrong digest for an address that has an account; true when this one used up the budget.
  bool note(const QString& email);
  const WrongPasswordLimits& limits() const { return limits_; }

 private:
  using Times = std::deque<std::chrono::steady_clock::time_point>;
  // Forgets the times that have left the window; the caller holds mutex_.
  void forgetOld(Times& times, std::chrono::steady_clock::time_point now) const;

  const WrongPasswordLimits limits_;
  const Clock clock_;
  std::mutex mutex_;
  std::unordered_map<QString, Times> wrong_;  // by address, A-Z folded as the database matches them
};

}  // namespace vault
