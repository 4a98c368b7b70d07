#include "vault/WrongPasswords.h"

namespace vault {

void WrongPasswords::forgetOld(Times& times, std::chrono::steady_clock::time_point now) const {
  while (!times.empty() && now - times.front() >= limits_.window) times.pop_front();
}

bool WrongPasswords::spent(std::int32_t userId) {
  std::lock_guard lock(mutex_);
  const auto it = wrong_.find(userId);
  if (it == wrong_.end()) return false;
  forgetOld(it->second, std::chrono::steady_clock::now());
  if (!it->second.empty()) return static_cast<int>(it->second.size()) >= limits_.most;
  wrong_.erase(it);
  return false;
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
  return !wasSpent && static_cast<int>(times.size()) >= limits_.most;
}

}  // namespace vault
