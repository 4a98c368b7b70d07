#include "vault/Sessions.h"

#include <QByteArray>
#include <stdexcept>
#include <vector>

#include "vault/SecureRandom.h"

namespace vault {

QString newSessionId() {
  unsigned char bytes[16];
  if (!secureRandom(bytes, sizeof bytes)) throw std::runtime_error("the system's random source failed");
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes).toHex());
}

Sessions::Sessions(Limits limits, Clock clock)
    : limits_(limits), clock_(std::move(clock)), lastSweep_(clock_()) {}

bool Sessions::expired(const Session& s, std::chrono::steady_clock::time_point now) const {
  return s.userId && now - s.lastUsed > limits_.idle;
}

void Sessions::end(Session& s) {
  if (s.userId) --bound_;
  s.userId.reset();
  const QString id = s.id;  // the erase may destroy s
  table_.erase(id);
}

void Sessions::sweep(std::chrono::steady_clock::time_point now) {
  // At most once a minute, so that many greetings do not each walk the whole table.
  if (now - lastSweep_ < std::chrono::minutes(1)) return;
  lastSweep_ = now;
  std::vector<std::shared_ptr<Session>> gone;
  for (const auto& [id, s] : table_) {
    if (expired(*s, now)) gone.push_back(s);
  }
  for (const auto& s : gone) end(*s);
}

std::shared_ptr<Session> Sessions::open(const QString& presentedId) {
  const auto now = clock_();
  std::lock_guard lock(mutex_);
  sweep(now);
  if (const auto it = table_.find(presentedId); !presentedId.isEmpty() && it != table_.end()) {
    std::shared_ptr<Session> s = it->second;
    if (!expired(*s, now)) {
      ++s->connections;
      s->lastUsed = now;
      return s;
    }
    end(*s);
  }
  auto s = std::make_shared<Session>();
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
  --session->connections;
  if (session->connections > 0 || session->userId) return;
  // Only if the table still holds this very session: an ended one may share nothing with a newer.
  if (const auto it = table_.find(session->id); it != table_.end() && it->second == session) table_.erase(it);
}

bool Sessions::bind(const std::shared_ptr<Session>& held, std::int32_t userId,
                    std::optional<std::uint64_t> since) {
  const auto now = clock_();
  std::unique_lock lock(mutex_);
  Session& session = *held;
  if (const auto it = endedAt_.find(userId); since && it != endedAt_.end() && it->second > *since) {
    lock.unlock();
    unbind(session);
    return false;
  }
  table_.try_emplace(session.id, held);
  if (!session.userId) {
    if (bound_ >= limits_.maxBound) {
      Session* oldest = nullptr;
      for (const auto& [id, s] : table_) {
        if (s->userId && (oldest == nullptr || s->lastUsed < oldest->lastUsed)) oldest = s.get();
      }
      if (oldest != nullptr) end(*oldest);
    }
    ++bound_;
  }
  session.userId = userId;
  session.lastUsed = now;
  return true;
}

void Sessions::unbind(Session& session) {
  std::lock_guard lock(mutex_);
  if (!session.userId) return;
  session.userId.reset();
  --bound_;
  // Still held by the connection that unbound it; it ends with its last connection.
  if (session.connections <= 0) table_.erase(session.id);
}

std::optional<std::int32_t> Sessions::boundUser(Session& session) {
  const auto now = clock_();
  std::lock_guard lock(mutex_);
  if (!session.userId) return std::nullopt;
  if (expired(session, now)) {
    end(session);
    return std::nullopt;
  }
  session.lastUsed = now;
  return session.userId;
}

std::uint64_t Sessions::mark() const {
  std::lock_guard lock(mutex_);
  return endings_;
}

void Sessions::endBound(std::int32_t userId, const Session* keep) {
  std::lock_guard lock(mutex_);
  endedAt_[userId] = ++endings_;
  std::vector<std::shared_ptr<Session>> gone;
  for (const auto& [id, s] : table_) {
    if (s->userId == userId && s.get() != keep) gone.push_back(s);
  }
  for (const auto& s : gone) end(*s);
}

std::size_t Sessions::size() const {
  std::lock_guard lock(mutex_);
  return table_.size();
}

}  // namespace vault
