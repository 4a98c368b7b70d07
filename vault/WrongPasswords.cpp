/*
 * Keeps, for each account, the times of its recent wrong passwords in a deque, oldest first. Every
 * read or write first drops times that have left the window, all under one mutex.
 */
#include "vault/WrongPasswords.h"

namespace vault {

void WrongPasswords::forgetOld(Times& times, std::chrono::steady_clock::time_point now) const {
  while (!times.empty() && now - times.front() >= limits_.window) times.pop_front();
}

std::optional<std::chrono::steady_clock::duration> WrongPasswords::spentFor(std::int32_t userId) {
  std::lock_guard lock(mutex_);
  const auto it = wrong_.find(userId);
  if (it == wrong_.end()) return std::nullopt;
  const auto now = std::chrono::steady_clock::now();
  forgetOld(it->second, now);
  if (it->second.empty()) {
    // An account whose times have all expired is erased, so the map does not keep idle accounts.
    wrong_.erase(it);
    return std::nullopt;
  }
  if (static_cast<int>(it->second.size()) < limits_.most) return std::nullopt;
  // With window 900s, the oldest wrong password at 100s and now at 400s, the wait is 600s.
  return it->second.front() + limits_.window - now;
}

bool WrongPasswords::note(std::int32_t userId) {
  std::lock_guard lock(mutex_);
  const auto now = std::chrono::steady_clock::now();
  Times& times = wrong_[userId];
  forgetOld(times, now);
  const bool wasSpent = static_cast<int>(times.size()) >= limits_.most;
  times.push_back(now);
  // Only accounts get here, so the table holds at most `most` times per account.
  while (static_cast<int>(times.size()) > limits_.most) times.pop_front();
  // True only when the budget goes from open to spent. With most 20: 19 prior times give true, and
  // 20 prior times give false.
  return !wasSpent && static_cast<int>(times.size()) >= limits_.most;
}

void WrongPasswords::clear(std::int32_t userId) {
  std::lock_guard lock(mutex_);
  wrong_.erase(userId);
}

}  // namespace vault
