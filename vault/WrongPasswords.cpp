#include "vault/WrongPasswords.h"

namespace vault {
namespace {

// Addresses match without regard to the case of A-Z only, as the database's NOCASE does.
QString addressKey(const QString& email) {
  QString key = email;
  for (QChar& c : key) {
    if (c >= u'A' && c <= u'Z') c = QChar(c.unicode() + (u'a' - u'A'));
  }
  return key;
}

}  // namespace

WrongPasswords::WrongPasswords(WrongPasswordLimits limits, Clock clock)
    : limits_(limits), clock_(std::move(clock)) {}

void WrongPasswords::forgetOld(Times& times, std::chrono::steady_clock::time_point now) const {
  while (!times.empty() && now - times.front() >= limits_.window) times.pop_front();
}

bool WrongPasswords::spent(const QString& email) {
  std::lock_guard lock(mutex_);
  const auto it = wrong_.find(addressKey(email));
  if (it == wrong_.end()) return false;
  forgetOld(it->second, clock_());
  if (!it->second.empty()) return static_cast<int>(it->second.size()) >= limits_.most;
  wrong_.erase(it);
  return false;
}

bool WrongPasswords::note(const QString& email) {
  std::lock_guard lock(mutex_);
  const auto now = clock_();
  Times& times = wrong_[addressKey(email)];
  forgetOld(times, now);
  const bool wasSpent = static_cast<int>(times.size()) >= limits_.most;
  times.push_back(now);
  // Only accounts get here, so the table holds at most `most` times per account.
  while (static_cast<int>(times.size()) > limits_.most) times.pop_front();
  return !wasSpent && static_cast<int>(times.size()) >= limits_.most;
}

}  // namespace vault
