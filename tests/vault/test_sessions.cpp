// The session table on its own: identifiers, resumption, binding, idle expiry and the cap.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <atomic>
#include <functional>
#include <set>
#include <thread>
#include <vector>

#include "vault/Sessions.h"

namespace {

using namespace std::chrono_literals;
using vault::Session;
using vault::Sessions;

// A table whose clock the test moves.
struct Table {
  // The clock returns whatever `now` holds at each call, read through `this`, so a test moves time
  // by changing `now`; `now` is declared before `sessions`, so it is initialised first and starts
  // at the clock's epoch.
  explicit Table(vault::SessionLimits limits = {}) : sessions(limits, [this] { return now; }) {}
  std::chrono::steady_clock::time_point now{};
  Sessions sessions;
};

// A thousand identifiers are drawn. Each must be exactly 32 lowercase hex digits, and the set must
// end with a thousand members, so none repeats in the run.
TEST(Sessions, IdentifiersAre128RandomBitsInHex) {
  std::set<QString> seen;
  for (int i = 0; i < 1000; ++i) {
    const QString id = vault::newSessionId();
    ASSERT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(id).hasMatch())
        << id.toStdString();
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(Sessions, OnlyABoundSessionOutlivesItsConnection) {
  // One row for each way a connection can leave its session. `resumed` also says whether the table
  // still holds the session after release and whether the resumed session still reports user 7.
  struct Case {
    const char* name;
    bool bind;
    bool unbindAfter;
    bool resumed;  // presenting its id again finds it
  };
  const Case cases[] = {
      {"never bound", false, false, false},
      {"bound", true, false, true},
      {"bound, then a login that matched nobody", true, true, false},
  };
  for (const Case& c : cases) {
    Table t;
    // An empty identifier asks for a fresh session.
    std::shared_ptr<Session> first = t.sessions.open(QString());
    const QString id = first->id;
    if (c.bind) t.sessions.bind(first, 7);
    if (c.unbindAfter) t.sessions.unbind(*first);
    t.sessions.release(first);
    // Once its only holder releases it, a session stays in the table only while it is still bound.
    EXPECT_EQ(t.sessions.size(), c.resumed ? 1u : 0u) << c.name;

    // The old identifier either resumes the same session or, if that session was dropped, gives a
    // new one with another id and no user.
    std::shared_ptr<Session> again = t.sessions.open(id);
    EXPECT_EQ(again->id == id, c.resumed) << c.name;
    EXPECT_EQ(t.sessions.boundUser(*again), c.resumed ? std::optional<std::int32_t>(7) : std::nullopt)
        << c.name;
    t.sessions.release(again);
  }
}

TEST(Sessions, UnknownOrForgedIdentifiersOpenANewUnboundSession) {
  Table t;
  auto owner = t.sessions.open(QString());
  t.sessions.bind(owner, 1);
  // Each candidate is empty or differs from the owner's id: too short, all zeros, the owner's id
  // in capitals (so matching is case-sensitive), one digit short, one digit extra, or a very long
  // string. None may reach the owner's session.
  const QString forged[] = {
      QString(),          QStringLiteral("1"), QString(32, u'0'),    owner->id.toUpper(),
      owner->id.left(31), owner->id + u'0',    QString(100000, u'a')};
  for (const QString& id : forged) {
    auto s = t.sessions.open(id);
    EXPECT_NE(s->id, owner->id);
    EXPECT_EQ(t.sessions.boundUser(*s), std::nullopt);
    t.sessions.release(s);
  }
  // Every forged open made its own unbound session, and its release dropped it, so only the owner,
  // still held, remains.
  EXPECT_EQ(t.sessions.size(), 1u);
}

TEST(Sessions, TwoConnectionsShareOneSession) {
  Table t;
  auto first = t.sessions.open(QString());
  // Presenting a held session's id returns the same object, so a bind or unbind through one
  // connection is seen through the other.
  auto second = t.sessions.open(first->id);
  EXPECT_EQ(first, second);
  t.sessions.bind(second, 3);
  EXPECT_EQ(t.sessions.boundUser(*first), 3);
  t.sessions.unbind(*first);
  t.sessions.release(first);
  EXPECT_EQ(t.sessions.size(), 1u);  // still held by the second connection
  t.sessions.release(second);
  EXPECT_EQ(t.sessions.size(), 0u);
}

TEST(Sessions, ABoundSessionEndsAfterItsIdleTime) {
  // An idle time of 30 minutes and room for ten bound sessions.
  Table t(vault::SessionLimits{30min, 10});
  auto s = t.sessions.open(QString());
  const QString id = s->id;
  t.sessions.bind(s, 5);
  t.now += 29min;
  EXPECT_EQ(t.sessions.boundUser(*s), 5);  // a use restarts the idle time
  t.sessions.release(s);
  // At 59 minutes the session has gone exactly 30 minutes unused and is still resumed below, so it
  // ends only once that time is exceeded.
  t.now += 30min;
  auto again = t.sessions.open(id);
  EXPECT_EQ(again->id, id);
  t.now += 31min;
  EXPECT_EQ(t.sessions.boundUser(*again), std::nullopt);  // idle while its connection stayed open
  t.sessions.release(again);
  EXPECT_EQ(t.sessions.size(), 0u);

  // Expired sessions nobody presents again are swept too.
  auto idle = t.sessions.open(QString());
  t.sessions.bind(idle, 6);
  t.sessions.release(idle);
  t.now += 2h;
  // Opening and at once releasing a new session lets the table sweep. The session left idle for
  // two hours is gone, and the fresh unbound one is dropped on release, so none remain.
  t.sessions.release(t.sessions.open(QString()));
  EXPECT_EQ(t.sessions.size(), 0u);
}

TEST(Sessions, ByDefaultABoundSessionLastsThirtyMinutesUnused) {
  // With the limits left at their defaults, 29 minutes must keep the binding and 31 must end it.
  for (const auto& [idle, bound] : {std::pair{29min, true}, std::pair{31min, false}}) {
    Table t;  // the limits the service runs with
    auto s = t.sessions.open(QString());
    t.sessions.bind(s, 5);
    t.now += idle;
    EXPECT_EQ(t.sessions.boundUser(*s).has_value(), bound) << idle.count() << " minutes idle";
    t.sessions.release(s);
  }
}

TEST(Sessions, AtTheCapTheLeastRecentlyUsedBoundSessionEnds) {
  Table t(vault::SessionLimits{30min, 3});
  std::vector<std::shared_ptr<Session>> held;
  // Users 1 to 3 bind one second apart, at 0, 1 and 2 seconds, so the first is the oldest until it
  // is used again.
  for (int user = 1; user <= 3; ++user) {
    held.push_back(t.sessions.open(QString()));
    t.sessions.bind(held.back(), user);
    t.now += 1s;
  }
  EXPECT_EQ(t.sessions.boundUser(*held[0]), 1);  // now the second is the least recently used
  t.now += 1s;
  // A fourth binding at 4 seconds goes over the cap of three. It ends the session last used at 1
  // second, held[1], while the others keep their users.
  held.push_back(t.sessions.open(QString()));
  t.sessions.bind(held.back(), 4);
  EXPECT_EQ(t.sessions.boundUser(*held[1]), std::nullopt);
  EXPECT_EQ(t.sessions.boundUser(*held[0]), 1);
  EXPECT_EQ(t.sessions.boundUser(*held[2]), 3);
  EXPECT_EQ(t.sessions.boundUser(*held[3]), 4);
  // A login on the connection that still holds the ended session binds it again.
  t.sessions.bind(held[1], 2);
  EXPECT_EQ(t.sessions.boundUser(*held[1]), 2);
  for (auto& s : held) t.sessions.release(s);
  // Binding held[1] again had to push out another binding to stay within the cap, so after every
  // connection releases, exactly three bound sessions remain.
  EXPECT_EQ(t.sessions.size(), 3u);
}

TEST(Sessions, EndingAnAccountsSessionsSparesOneAndOutrunsALoginInFlight) {
  Table t;
  auto keep = t.sessions.open(QString());
  auto other = t.sessions.open(QString());
  auto elsewhere = t.sessions.open(QString());
  t.sessions.bind(keep, 1);
  t.sessions.bind(other, 1);
  t.sessions.bind(elsewhere, 2);
  // A login that checked the password before the change binds nothing after it.
  const std::uint64_t before = t.sessions.mark();
  auto late = t.sessions.open(QString());
  // Ends every session bound to account 1 except the one passed: keep stays bound, other loses its
  // user, and elsewhere, on account 2, is untouched.
  t.sessions.endBound(1, keep.get());
  EXPECT_EQ(t.sessions.boundUser(*keep), 1);
  EXPECT_EQ(t.sessions.boundUser(*other), std::nullopt);
  EXPECT_EQ(t.sessions.boundUser(*elsewhere), 2);
  EXPECT_FALSE(t.sessions.bind(late, 1, before));
  EXPECT_EQ(t.sessions.boundUser(*late), std::nullopt);
  EXPECT_TRUE(t.sessions.bind(late, 2, before));  // another account's login is untouched
  // A login after it binds again; a reset spares no session.
  EXPECT_TRUE(t.sessions.bind(other, 1, t.sessions.mark()));
  // With no session to spare, every binding of account 1 ends, keep included.
  t.sessions.endBound(1);
  EXPECT_EQ(t.sessions.boundUser(*keep), std::nullopt);
  EXPECT_EQ(t.sessions.boundUser(*other), std::nullopt);
  for (auto* s : {&keep, &other, &elsewhere, &late}) t.sessions.release(*s);
  EXPECT_EQ(t.sessions.size(), 2u);  // elsewhere and late, bound to account 2
}

TEST(Sessions, AResetsTrustOutlivesItsConnectionForItsAccountAloneAndAFewWrongPasswords) {
  Table t;
  auto s = t.sessions.open(QString());
  const QString id = s->id;
  // Trusts the session for account 7 for 15 minutes and five charges. That keeps the session after
  // release even though no user is bound.
  t.sessions.trust(s, 7, 15min, 5);
  t.sessions.release(s);  // the program closes its connection before it logs in
  auto again = t.sessions.open(id);
  ASSERT_EQ(again->id, id);
  auto other = t.sessions.open(QString());
  EXPECT_TRUE(t.sessions.trusted(*again, 7));
  EXPECT_FALSE(t.sessions.trusted(*again, 8));
  EXPECT_FALSE(t.sessions.trusted(*other, 7));
  EXPECT_EQ(t.sessions.boundUser(*again), std::nullopt);  // no login

  // Charges for another account or on another session do not count. The fifth charge for account 7
  // on this session, below, ends its trust.
  for (int i = 0; i < 4; ++i) t.sessions.chargeTrust(*again, 7);
  t.sessions.chargeTrust(*again, 8);
  t.sessions.chargeTrust(*other, 7);
  EXPECT_TRUE(t.sessions.trusted(*again, 7));
  t.sessions.chargeTrust(*again, 7);
  EXPECT_FALSE(t.sessions.trusted(*again, 7));
  t.sessions.release(again);
  t.sessions.release(other);
  EXPECT_EQ(t.sessions.size(), 0u);  // nothing left to keep
}

TEST(Sessions, AResetsTrustEndsWithItsTimeALaterChangeElsewhereOrTheCap) {
  static constexpr std::chrono::steady_clock::time_point kTrustedAt{};  // where a Table's clock starts
  struct Case {
    const char* name;
    std::function<void(Table&, const std::shared_ptr<Session>& trusted,
                       const std::shared_ptr<Session>& other)>
        after;
    bool stillTrusted;
  };
  const Case cases[] = {
      {"just before its time", [](Table& t, auto&, auto&) { t.now = kTrustedAt + 15min - 1ms; }, true},
      {"at its time", [](Table& t, auto&, auto&) { t.now = kTrustedAt + 15min; }, false},
      {"a change in that session", [](Table& t, auto& s, auto&) { t.sessions.endBound(7, s.get()); }, true},
      {"a change or reset in another session",
       [](Table& t, auto&, auto& o) { t.sessions.endBound(7, o.get()); }, false},
      {"a change of another account", [](Table& t, auto&, auto&) { t.sessions.endBound(8); }, true},
      {"a reset of its own, once logged in",
       [](Table& t, auto& s, auto&) {
         // Logging in on the trusted session and then ending all of account 7's sessions takes its
         // trust away too.
         t.sessions.bind(s, 7);
         t.sessions.endBound(7);
       },
       false},
      {"the cap, as the least recently used", [](Table& t, auto&, auto& o) { t.sessions.bind(o, 9); }, false},
  };
  for (const Case& c : cases) {
    // A cap of one, so a binding of the other session competes with the trusted one.
    Table t(vault::SessionLimits{30min, 1});
    auto trusted = t.sessions.open(QString());
    t.sessions.trust(trusted, 7, 15min, 5);
    // The trusted session was last used one second earlier, so in the cap case it is the one
    // evicted.
    t.now += 1s;  // the other session is the more recently used
    auto other = t.sessions.open(QString());
    c.after(t, trusted, other);
    EXPECT_EQ(t.sessions.trusted(*trusted, 7), c.stillTrusted) << c.name;
    const QString id = trusted->id;
    t.sessions.release(trusted);
    t.sessions.release(other);
    // Reopening the id after both releases gives the same session only if its trust kept it in the
    // table; otherwise a new id comes back.
    EXPECT_EQ(t.sessions.open(id)->id == id, c.stillTrusted) << c.name << ": kept past its connection";
  }
}

TEST(Sessions, ManyThreadsKeepTheTableConsistent) {
  Sessions sessions(vault::SessionLimits{30min, 50});
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 8; ++t) {
    // Each thread keeps presenting the id it last had and mixes every operation on its own account
    // number t. `wrong` counts any sight of another thread's user in its session, or of trust for
    // the next thread's account.
    threads.emplace_back([&, t] {
      QString mine;
      for (int i = 0; i < 500; ++i) {
        auto s = sessions.open(mine);
        if (i % 3 == 0) sessions.bind(s, t);
        const auto user = sessions.boundUser(*s);
        if (user && *user != t) ++wrong;
        if (i % 7 == 0) sessions.unbind(*s);
        if (i % 5 == 0) sessions.trust(s, t, 30min, 2);
        if (i % 4 == 0) sessions.chargeTrust(*s, t);
        if (i % 9 == 0) sessions.endBound(t);
        if (sessions.trusted(*s, (t + 1) % 8)) ++wrong;
        mine = s->id;
        sessions.release(s);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  // After all threads release, only bound or trusted sessions may remain, and the test expects at
  // most one per thread.
  EXPECT_LE(sessions.size(), 8u);
}

}  // namespace
