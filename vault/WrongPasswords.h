#pragma once
// The budget of wrong passwords per account: once an account has had `most` wrong digests within
// `window`, across all connections, further digests for it are refused without a hash until the
// oldest of them has left the window. So a flood aimed at one account costs the service a few
// hashes per window and leaves every other account alone. Kept in memory: a restart forgets it.
// Safe to use from several threads.
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <unordered_map>

namespace vault {

struct WrongPasswordLimits {
  int most = 20;
  std::chrono::seconds window{15 * 60};
};

class WrongPasswords {
 public:
  explicit WrongPasswords(WrongPasswordLimits limits = {}) : limits_(limits) {}

  // The account has used up its wrong digests for the window.
  bool spent(std::int32_t userId);
  // One more wrong digest for the account; true when this one used up the budget.
  bool note(std::int32_t userId);
  const WrongPasswordLimits& limits() const { return limits_; }

 private:
  using Times = std::deque<std::chrono::steady_clock::time_point>;
  // Forgets the times that have left the window; the caller holds mutex_.
  void forgetOld(Times& times, std::chrono::steady_clock::time_point now) const;

  const WrongPasswordLimits limits_;
  std::mutex mutex_;
  std::unordered_map<std::int32_t, Times> wrong_;  // by UserID
};

}  // namespace vault
