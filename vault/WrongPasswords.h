#pragma once
// The budget of wrong passwords per account: once an account has had `most` wrong digests within
// `window`, across all connections, its password checks are refused without a hash until the
// oldest of them has left the window. So a flood aimed at one account costs the service a few
// hashes per window and leaves every other account alone. A reset of the password empties it, and
// the session that made the reset checks against an allowance of its own meanwhile (see
// OwnAllowance), so a flood cannot keep the owner out. Kept in memory: a restart forgets it. Safe
// to use from several threads.
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace vault {

struct WrongPasswordLimits {
  int most = 20;
  std::chrono::seconds window{15 * 60};
  // Wrong passwords the session that reset an account's password may make for it within `window`
  // of the reset, whatever the state of the account's budget.
  int afterReset = 5;
};

class WrongPasswords {
 public:
  explicit WrongPasswords(WrongPasswordLimits limits = {}) : limits_(limits) {}

  // How long until the account's budget has room again; none while it has room.
  std::optional<std::chrono::steady_clock::duration> spentFor(std::int32_t userId);
  // One more wrong digest for the account; true when this one used up the budget.
  bool note(std::int32_t userId);
  // Forgets the account's wrong digests: its password was reset.
  void clear(std::int32_t userId);
  const WrongPasswordLimits& limits() const { return limits_; }

 private:
  using Times = std::deque<std::chrono::steady_clock::time_point>;
  // Forgets the times that have left the window; the caller holds mutex_.
  void forgetOld(Times& times, std::chrono::steady_clock::time_point now) const;

  const WrongPasswordLimits limits_;
  std::mutex mutex_;
  std::unordered_map<std::int32_t, Times> wrong_;  // by UserID
};

// Where a caller's wrong passwords for an account count instead of the account's budget: the
// session in which the account's password was reset (ServerMethods). Only its holder has it.
class OwnAllowance {
 public:
  // Whether it stands in for that account's budget now.
  virtual bool covers(std::int32_t userId) = 0;
  // One wrong password for that account, counted here and not in its budget.
  virtual void charge(std::int32_t userId) = 0;

 protected:
  ~OwnAllowance() = default;
};

}  // namespace vault
