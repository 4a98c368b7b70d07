#pragma once
// Client sessions of the service. A program closes and reopens its connection on every action, so
// what a login allows cannot live in one socket: each greeting opens a session, or resumes the one
// whose identifier it presents, and an AccountLogin in it binds it to that account. Safe to use from
// several threads; a session may be held by two connections at once.
#include <QHashFunctions>
#include <QString>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace vault {

// The id never changes once the session exists; the other fields are guarded by the table's mutex,
// and only the table reads or writes them.
struct Session {
  // After a reset of an account's password in this session: its password checks for that account
  // count their wrong passwords here, not in the account's budget, until `until`.
  struct Trust {
    std::int32_t userId = 0;
    std::chrono::steady_clock::time_point until;
    int wrongLeft = 0;
  };
  QString id;                          // 128 random bits as 32 hex digits
  std::optional<std::int32_t> userId;  // the bound account
  std::optional<Trust> trust;
  int connections = 0;  // connections holding it now
  std::chrono::steady_clock::time_point lastUsed;
};

struct SessionLimits {
  std::chrono::seconds idle{30 * 60};  // a bound session unused this long has ended
  // Beyond it the least recently used session that is bound or trusted ends.
  std::size_t maxBound = 10000;
};

class Sessions {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  using Limits = SessionLimits;

  explicit Sessions(
      Limits limits = {}, Clock clock = [] { return std::chrono::steady_clock::now(); });

  // The session a greeting asks for: the one named by `presentedId` while it lives, otherwise a new
  // unbound one with a fresh identifier. The caller holds it until release().
  std::shared_ptr<Session> open(const QString& presentedId);
  // A connection lets its session go; a session neither bound nor trusted ends with its last
  // connection.
  void release(const std::shared_ptr<Session>& session) noexcept;

  // Binds it to the account; a session that had ended (idle, or the least recently used at the cap)
  // and is still held by its connection lives again. With `since`, a mark() taken before the login
  // checked the password: when endBound() has ended that account's sessions since, the password it
  // checked may be the old one, and the session is unbound instead (answers false).
  bool bind(const std::shared_ptr<Session>& session, std::int32_t userId,
            std::optional<std::uint64_t> since = std::nullopt);
  void unbind(Session& session);
  std::uint64_t mark() const;
  // Ends every session bound to the account except `keep`, and the trust of every other session
  // in it: after a password change or reset, nobody who logged in with the password before it reads
  // or changes the vault.
  void endBound(std::int32_t userId, const Session* keep = nullptr);
  // The account the session is bound to, if it still lives; counts as a use.
  std::optional<std::int32_t> boundUser(Session& session);

  // The session has reset the account's password: for `lasts` it may make `wrongPasswords` wrong
  // password checks for that account whatever the account's budget says. Kept like a binding, so
  // the program's reopening finds it.
  void trust(const std::shared_ptr<Session>& session, std::int32_t userId, std::chrono::seconds lasts,
             int wrongPasswords);
  // Whether the session's trust stands for that account now.
  bool trusted(Session& session, std::int32_t userId);
  // One wrong password for that account under the session's trust; the last one ends it.
  void chargeTrust(Session& session, std::int32_t userId);

  std::size_t size() const;  // sessions alive: bound, trusted or held by a connection

 private:
  static bool kept(const Session& s) { return s.userId || s.trust; }
  // The caller holds mutex_ for these.
  // Drops what of the session has lapsed: a binding unused for the idle time, a trust past its
  // time. True when all it kept has lapsed: the caller ends it.
  bool lapse(Session& s, std::chrono::steady_clock::time_point now);
  void end(Session& s);
  void sweep(std::chrono::steady_clock::time_point now);
  // Before a session that keeps nothing starts to keep something: ends the least recently used
  // kept one when the table is at the cap, and counts it.
  void startKeeping(Session& s);
  // After the session stopped keeping anything: it ends unless a connection holds it.
  void keptNothing(Session& s);

  const Limits limits_;
  const Clock clock_;
  mutable std::mutex mutex_;
  std::unordered_map<QString, std::shared_ptr<Session>> table_;
  std::size_t kept_ = 0;  // sessions of the table that are bound or trusted
  std::chrono::steady_clock::time_point lastSweep_;
  std::uint64_t endings_ = 0;                                // calls of endBound() so far
  std::unordered_map<std::int32_t, std::uint64_t> endedAt_;  // an account's last one
};

// 128 bits from the system's secure random source, as 32 lower-case hex digits.
QString newSessionId();

}  // namespace vault
