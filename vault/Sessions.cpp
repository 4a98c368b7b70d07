/*
 * Keeps the table of sessions behind one mutex. open() and release() track the connections that
 * hold each session. bind() and trust(), and their undoing, decide whether a session outlives its
 * last connection, and lapse() and sweep() drop bindings and trusts that have aged out. kept_
 * counts the entries that are bound or trusted, so startKeeping() can hold them to maxBound.
 * endBound() stamps the account with a rising counter, so a login that checked the password before
 * a reset can be refused its binding through mark() and bind().
 */
#include "vault/Sessions.h"

#include <QByteArray>
#include <stdexcept>
#include <vector>

#include "vault/SecureRandom.h"

namespace vault {

QString newSessionId() {
  unsigned char bytes[16];
  // Throws instead of returning an identifier when the random source fails; toHex gives two
  // lower-case hex digits per byte, so 16 bytes make 32.
  if (!secureRandom(bytes, sizeof bytes)) throw std::runtime_error("the system's random source failed");
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes).toHex());
}

Sessions::Sessions(Limits limits, Clock clock)
    : limits_(limits), clock_(std::move(clock)), lastSweep_(clock_()) {}

// Example: idle limit 30 minutes, bound and last used 31 minutes ago, with a trust running another
// hour: bindingLapsed is true and the trust stands, so only the binding is dropped and false is
// returned. A session neither bound nor trusted never lapses here; its connections decide its end.
bool Sessions::lapse(Session& s, std::chrono::steady_clock::time_point now) {
  if (!kept(s)) return false;
  const bool bindingLapsed = s.userId && now - s.lastUsed > limits_.idle;
  const bool trustLapsed = s.trust && now >= s.trust->until;
  // True only when both the binding and the trust are absent or lapsed; the fields are then left
  // for end() to clear.
  if ((!s.userId || bindingLapsed) && (!s.trust || trustLapsed)) return true;
  // What is left keeps the session.
  if (bindingLapsed) s.userId.reset();
  if (trustLapsed) s.trust.reset();
  return false;
}

void Sessions::end(Session& s) {
  // kept_ drops only for a session counted in it, so it stays equal to the bound or trusted
  // entries of the table.
  if (kept(s)) --kept_;
  s.userId.reset();
  s.trust.reset();
  const QString id = s.id;  // the erase may destroy s
  table_.erase(id);
}

void Sessions::startKeeping(Session& s) {
  // At the cap, the least recently used other kept session ends before s is counted, so kept_
  // never passes maxBound; s is excluded because the caller is about to bind or trust it.
  if (kept_ >= limits_.maxBound) {
    Session* oldest = nullptr;
    for (const auto& [id, other] : table_) {
      if (kept(*other) && other.get() != &s && (oldest == nullptr || other->lastUsed < oldest->lastUsed))
        oldest = other.get();
    }
    if (oldest != nullptr) end(*oldest);
  }
  ++kept_;
}

void Sessions::keptNothing(Session& s) {
  // The caller has just cleared the session's last binding or trust, so it was counted in kept_.
  --kept_;
  // Only if the table still holds this very session: an ended one may share nothing with a newer.
  if (const auto it = table_.find(s.id); s.connections <= 0 && it != table_.end() && it->second.get() == &s)
    table_.erase(it);
}

void Sessions::sweep(std::chrono::steady_clock::time_point now) {
  // At most once a minute, so that many greetings do not each walk the whole table.
  if (now - lastSweep_ < std::chrono::minutes(1)) return;
  lastSweep_ = now;
  // Ended sessions are gathered first because end() erases from table_, which would break the
  // walk; the shared pointers keep each one alive through its end().
  std::vector<std::shared_ptr<Session>> gone;
  for (const auto& [id, s] : table_) {
    if (lapse(*s, now)) gone.push_back(s);
  }
  for (const auto& s : gone) end(*s);
}

std::shared_ptr<Session> Sessions::open(const QString& presentedId) {
  const auto now = clock_();
  std::lock_guard lock(mutex_);
  sweep(now);
  if (const auto it = table_.find(presentedId); !presentedId.isEmpty() && it != table_.end()) {
    std::shared_ptr<Session> s = it->second;
    if (!lapse(*s, now)) {
      ++s->connections;
      s->lastUsed = now;
      return s;
    }
    // A presented session that has lapsed ends and is replaced by a new one with a fresh
    // identifier, not revived.
    end(*s);
  }
  auto s = std::make_shared<Session>();
  // The draw repeats only on a clash with a live identifier.
  do {
    s->id = newSessionId();
  } while (table_.contains(s->id));
  s->connections = 1;
  s->lastUsed = now;
  table_.emplace(s->id, s);
  return s;
}

void Sessions::release(const std::shared_ptr<Session>& session) noexcept {
  if (!session) return;
  std::lock_guard lock(mutex_);
  // A session still held by another connection, or bound or trusted, stays in the table; only the
  // last connection of one that keeps nothing removes it.
  --session->connections;
  if (session->connections > 0 || kept(*session)) return;
  // Only if the table still holds this very session: an ended one may share nothing with a newer.
  if (const auto it = table_.find(session->id); it != table_.end() && it->second == session) table_.erase(it);
}

bool Sessions::bind(const std::shared_ptr<Session>& held, std::int32_t userId,
                    std::optional<std::uint64_t> since) {
  const auto now = clock_();
  std::unique_lock lock(mutex_);
  Session& session = *held;
  // Example: mark() gave 4 before the password check, then a reset's endBound() stored 5 for this
  // account; 5 > 4, so the binding is refused. The lock is let go first because unbind() takes the
  // same non-recursive mutex.
  if (const auto it = endedAt_.find(userId); since && it != endedAt_.end() && it->second > *since) {
    lock.unlock();
    unbind(session);
    return false;
  }
  // Puts back a session that a lapse or eviction erased while its connection still held it; an
  // entry already present is left as it is.
  table_.try_emplace(session.id, held);
  if (!kept(session)) startKeeping(session);
  session.userId = userId;
  session.lastUsed = now;
  return true;
}

void Sessions::unbind(Session& session) {
  std::lock_guard lock(mutex_);
  // Unbinding an unbound session does nothing, so kept_ is never decremented twice.
  if (!session.userId) return;
  session.userId.reset();
  // Still held by the connection that unbound it, or trusted; else it ends.
  if (!kept(session)) keptNothing(session);
}

std::optional<std::int32_t> Sessions::boundUser(Session& session) {
  const auto now = clock_();
  std::lock_guard lock(mutex_);
  // A lapse that leaves only a trust clears the binding, and the check below then answers nothing;
  // a full lapse ends the session.
  if (lapse(session, now)) {
    end(session);
    return std::nullopt;
  }
  if (!session.userId) return std::nullopt;
  session.lastUsed = now;
  return session.userId;
}

void Sessions::trust(const std::shared_ptr<Session>& held, std::int32_t userId, std::chrono::seconds lasts,
                     int wrongPasswords) {
  // A nonpositive count or duration grants nothing.
  if (wrongPasswords <= 0 || lasts.count() <= 0) return;
  const auto now = clock_();
  std::lock_guard lock(mutex_);
  Session& session = *held;
  table_.try_emplace(session.id, held);
  if (!kept(session)) startKeeping(session);
  // Replaces any earlier trust of the session, whichever account it was for.
  session.trust = Session::Trust{userId, now + lasts, wrongPasswords};
  session.lastUsed = now;
}

bool Sessions::trusted(Session& session, std::int32_t userId) {
  const auto now = clock_();
  std::lock_guard lock(mutex_);
  const auto& t = session.trust;
  // Does not lapse the trust: one past `until` answers false here but stays until lapse() drops
  // it.
  return t && t->userId == userId && now < t->until && t->wrongLeft > 0;
}

void Sessions::chargeTrust(Session& session, std::int32_t userId) {
  std::lock_guard lock(mutex_);
  auto& t = session.trust;
  // Example: a trust granting 3 wrong passwords starts with wrongLeft 3; the first two calls leave
  // 2 and 1, and the third reaches 0 and drops the trust. With no trust, or one for another
  // account, nothing changes.
  if (!t || t->userId != userId || --t->wrongLeft > 0) return;
  t.reset();
  // A session still bound stays counted in kept_.
  if (!kept(session)) keptNothing(session);
}

std::uint64_t Sessions::mark() const {
  std::lock_guard lock(mutex_);
  return endings_;
}

void Sessions::endBound(std::int32_t userId, const Session* keep) {
  std::lock_guard lock(mutex_);
  // The counter rises on every call, so any mark() taken earlier is smaller than the value stored
  // here for the account.
  endedAt_[userId] = ++endings_;
  std::vector<std::shared_ptr<Session>> gone;
  std::vector<std::shared_ptr<Session>> distrusted;
  for (const auto& [id, s] : table_) {
    // The session passed as keep is untouched, binding and trust alike.
    if (s.get() == keep) continue;
    // A session bound to the account ends whole, trust included; one only trusted for it loses the
    // trust and ends unless a connection holds it or it is bound to another account.
    if (s->userId == userId) {
      gone.push_back(s);
    } else if (s->trust && s->trust->userId == userId) {
      distrusted.push_back(s);
    }
  }
  for (const auto& s : gone) end(*s);
  for (const auto& s : distrusted) {
    s->trust.reset();
    if (!kept(*s)) keptNothing(*s);
  }
}

std::size_t Sessions::size() const {
  std::lock_guard lock(mutex_);
  return table_.size();
}

}  // namespace vault
