// Password calls in this process, held where they would otherwise race: the default wrong-password
// budget, the general workers' turns and the hash lane's shares (the worker pool with a hash thread
// held in a login after its check), and what a password change does to the sessions around it.
#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/unit_Encryption.h"
#include "support/Timing.h"
#include "vault/ServerMethods.h"
#include "vault/WorkerPool.h"
#include "vault/WrongPasswords.h"

using namespace std::chrono_literals;
using wire::Value;

namespace {

const QString kAnn = QStringLiteral("ann@example.com");
const QString kBob = QStringLiteral("bob@example.com");
const QString kNobody = QStringLiteral("nobody@example.com");
const QString kPassword = QStringLiteral("Secret#123");
const std::string kBusy = QString::fromUtf16(vault::kBusyText).toStdString();
const std::string kSessionEnded = QString::fromUtf16(vault::kSessionEndedText).toStdString();

QString digest(const QString& email, const QString& password) {
  return EncryptPWD(email, password);
}

QByteArray call(const char* method, const std::vector<Value>& args) {
  return wire::encodeCall(QStringLiteral("TServerMethodsKM.") + method, args);
}

QByteArray login(const QString& email, const QString& password = kPassword) {
  return call("AccountLogin", {Value::text(email), Value::text(digest(email, password))});
}

QByteArray list(std::int32_t userId) {
  return call("piGetList", {Value::int32(userId)});
}

// The values of a whole answer; raises wire::ServiceError for an error answer.
std::vector<std::pair<int, Value>> valuesOf(const vault::AnswerFrames& answer) {
  std::size_t next = 1;
  return wire::decodeCallAnswer(answer.at(0), [&] { return answer.at(next++); });
}

// The error text of an answer; empty when it holds values. A std::string, which failures print.
std::string errorOf(const vault::AnswerFrames& answer) {
  try {
    valuesOf(answer);
    return {};
  } catch (const wire::ServiceError& e) {
    return e.Message().toStdString();
  }
}

// Whether a login's answer holds its account's row, or a call's Boolean result is true.
bool yes(const vault::AnswerFrames& answer) {
  const Value result = valuesOf(answer).back().second;
  return result.type() == wire::ValueType::DataSet ? !result.asDataSet().rows.empty() : result.asBoolean();
}

// Holds every thread that passes it until it is opened; bounded, so that a failed test cannot hold
// the pool's stop.
class Gate {
 public:
  void pass() {
    std::unique_lock lock(mutex_);
    ++passing_;
    changed_.notify_all();
    changed_.wait_for(lock, 10s, [this] { return open_; });
  }
  // True once a thread waits in pass().
  bool holding() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 5s, [this] { return passing_ > 0; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int passing_ = 0;
  bool open_ = false;
};

// A service with the accounts of Ann and Bob, and its server methods.
class PasswordCalls : public ::testing::Test {
 protected:
  PasswordCalls()
      : service(dir.filePath(QStringLiteral("vault.db")), dir.filePath(QStringLiteral("outbox"))),
        methods(service) {
    ann = createAccount(kAnn);
    bob = createAccount(kBob);
  }
  ~PasswordCalls() override {
    for (vault::ConnectionState& s : states) methods.closed(s);
  }

  std::int32_t createAccount(const QString& email) {
    vault::AccountDetails account;
    account.email = email;
    account.digest = digest(email, kPassword);
    return service.createAccount(account).userId;
  }
  // A connection that has greeted.
  vault::ConnectionState& connection() {
    vault::ConnectionState& state = states.emplace_back();
    methods.handle(*wire::parseObject(wire::encodeHello()), state);
    return state;
  }
  vault::AnswerFrames answer(vault::ConnectionState& state, const QByteArray& request) {
    return methods.handle(*wire::parseObject(request), state);
  }

  QTemporaryDir dir;
  vault::VaultService service;
  vault::ServerMethods methods;
  std::deque<vault::ConnectionState> states;  // stable addresses, for the jobs that point at them
  std::int32_t ann = 0;
  std::int32_t bob = 0;
};

// A worker pool with one general worker on the fixture's methods, and its answers by job id in the
// order they came. It opens the gate that its methods' hook holds its threads at before it stops.
class Pool {
 public:
  Pool(vault::ServerMethods& methods, Gate& gate, vault::HashLaneSize hashLane)
      : gate_(gate), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), pool_(methods, 1, wake_, hashLane) {}
  ~Pool() {
    gate_.open();
    pool_.stop();
    ::close(wake_);
  }
  void submit(std::uint64_t id, vault::ConnectionState& state, const QByteArray& request) {
    pool_.submit({id, request, &state});
  }
  // Waits until the job has been answered whole; false after 5 s.
  bool answered(std::uint64_t id) {
    return pollUntil([&] {
      take();
      return std::find(order_.begin(), order_.end(), id) != order_.end();
    });
  }
  const vault::AnswerFrames& answer(std::uint64_t id) { return answers_[id]; }
  // Job ids in the order their answers were made whole.
  const std::vector<std::uint64_t>& order() { return order_; }

 private:
  void take() {
    for (vault::WorkerPool::Done& done : pool_.takeDone()) {
      vault::AnswerFrames& answer = answers_[done.id];
      answer.insert(answer.end(), done.answer.begin(), done.answer.end());
      if (done.last) order_.push_back(done.id);
    }
  }

  Gate& gate_;
  int wake_;
  vault::WorkerPool pool_;
  std::map<std::uint64_t, vault::AnswerFrames> answers_;
  std::vector<std::uint64_t> order_;
};

TEST(WrongPasswords, ByDefaultTwentyWrongPasswordsWithinFifteenMinutesSpendAnAccountsBudget) {
  const vault::WrongPasswordLimits defaults;  // the limits the service runs with
  EXPECT_EQ(defaults.most, 20);
  EXPECT_EQ(defaults.window, 15min);
  vault::WrongPasswords budget;
  for (int wrong = 1; wrong <= 19; ++wrong) budget.note(7);
  EXPECT_FALSE(budget.spentFor(7).has_value()) << "after 19 wrong passwords";
  budget.note(7);
  EXPECT_TRUE(budget.spentFor(7).has_value()) << "after 20 wrong passwords";
  EXPECT_FALSE(budget.spentFor(8).has_value());
}

TEST_F(PasswordCalls, GeneralWorkersGiveParsedPasswordCallsOneTurnInFour) {
  // One general worker, held by an echo while four logins and then an echo queue behind it. The
  // logins are for an address without an account, so each is answered on its turn, without a hash.
  Gate gate;
  methods.setCallHook(
      [&](const QString& method,
          const std::vector<Value>& args) -> std::optional<std::vector<std::pair<int, Value>>> {
        if (method == u"EchoString" && args.at(0).asText() == u"hold") gate.pass();
        return std::nullopt;
      });
  Pool pool(methods, gate, {.threads = 1});
  vault::ConnectionState& held = connection();
  pool.submit(1, held, call("EchoString", {Value::text(QStringLiteral("hold"))}));
  ASSERT_TRUE(gate.holding());
  for (std::uint64_t id = 2; id <= 5; ++id) pool.submit(id, connection(), login(kNobody));
  pool.submit(6, connection(), call("EchoString", {Value::text(QStringLiteral("ping"))}));
  gate.open();
  for (std::uint64_t id = 1; id <= 6; ++id) ASSERT_TRUE(pool.answered(id)) << "job " << id;
  const std::vector<std::uint64_t>& order = pool.order();
  const auto at = [&](std::uint64_t id) { return std::find(order.begin(), order.end(), id) - order.begin(); };
  EXPECT_LT(at(6), at(3)) << "the echo waited for the second login";
}

TEST_F(PasswordCalls, TheHashQueuesShareOfAnAddressIgnoresLetterCase) {
  // The one hash thread is held in the first login, after its check; a share of one call per address queued.
  Gate gate;
  methods.setLoginCheckedHook([&](std::int32_t) { gate.pass(); });
  Pool pool(methods, gate, {.threads = 1, .queue = 16, .queuePerAccount = 1});
  const QString annsDigest = digest(kAnn, kPassword);
  const auto loginAs = [&](const QString& email) {
    return call("AccountLogin", {Value::text(email), Value::text(annsDigest)});
  };
  pool.submit(1, connection(), loginAs(kAnn));
  ASSERT_TRUE(gate.holding());
  pool.submit(2, connection(), loginAs(QStringLiteral("ANN@EXAMPLE.COM")));  // queued: Ann's share
  pool.submit(3, connection(), loginAs(QStringLiteral("Ann@Example.com")));
  pool.submit(4, connection(), login(kBob));  // another address has a share of its own
  ASSERT_TRUE(pool.answered(3)) << "a third spelling of Ann's address was queued";
  EXPECT_EQ(errorOf(pool.answer(3)), kBusy);
  gate.open();
  for (std::uint64_t id : {1, 2, 4}) {
    ASSERT_TRUE(pool.answered(id)) << "job " << id;
    EXPECT_TRUE(yes(pool.answer(id))) << "job " << id;
  }
}

TEST_F(PasswordCalls, ACallForAnAddressWithoutAnAccountNeverWaitsInTheHashLaneNorIsAnsweredBusy) {
  // The lane is full: its one thread is held in Ann's login and its queue of one holds Bob's login.
  Gate gate;
  methods.setLoginCheckedHook([&](std::int32_t) { gate.pass(); });
  Pool pool(methods, gate, {.threads = 1, .queue = 1, .queuePerAccount = 1});
  pool.submit(1, connection(), login(kAnn));
  ASSERT_TRUE(gate.holding());
  pool.submit(2, connection(), login(kBob));
  pool.submit(3, connection(), login(kBob));
  ASSERT_TRUE(pool.answered(3));
  ASSERT_EQ(errorOf(pool.answer(3)), kBusy) << "the lane is not full";

  const QString nobodys = digest(kNobody, kPassword);
  struct Case {
    std::uint64_t id;
    const char* name;
    QByteArray request;
  };
  const Case cases[] = {
      {10, "AccountLogin", login(kNobody)},
      {11, "AccountVerify",
       call("AccountVerify",
            {Value::text(kNobody), Value::text(nobodys), Value::text(QStringLiteral("123456"))})},
      {12, "AccountChangePW",
       call("AccountChangePW",
            {Value::int32(bob), Value::text(kNobody), Value::text(nobodys), Value::text(nobodys)})},
  };
  for (const Case& c : cases) pool.submit(c.id, connection(), c.request);
  for (const Case& c : cases) {
    // Answered while the lane's thread is still held: the call never went into the lane.
    ASSERT_TRUE(pool.answered(c.id)) << c.name << " waits in the hash lane";
    ASSERT_EQ(errorOf(pool.answer(c.id)), "") << c.name;
    EXPECT_FALSE(yes(pool.answer(c.id))) << c.name;
  }
  gate.open();
  ASSERT_TRUE(pool.answered(2));
  EXPECT_TRUE(yes(pool.answer(2)));
}

TEST_F(PasswordCalls, ARefusedPasswordChangeEndsNoSession) {
  vault::ConnectionState& annsSession = connection();
  vault::ConnectionState& bobsSession = connection();
  ASSERT_TRUE(yes(answer(annsSession, login(kAnn))));
  ASSERT_TRUE(yes(answer(bobsSession, login(kBob))));
  // A caller who knows UserIDs and addresses, but not Ann's password.
  vault::ConnectionState& caller = connection();
  const QString newDigest = digest(kAnn, QStringLiteral("Taken#000"));
  struct Case {
    const char* name;
    std::int32_t userId;
    QString email;
    QString digest;
  };
  const Case cases[] = {
      {"a wrong current password", ann, kAnn, digest(kAnn, QStringLiteral("guess"))},
      {"Bob's password with Ann's UserID", ann, kBob, digest(kBob, kPassword)},
      {"Ann's password with Bob's UserID", bob, kAnn, digest(kAnn, kPassword)},
  };
  for (const Case& c : cases) {
    const vault::AnswerFrames changed =
        answer(caller, call("AccountChangePW", {Value::int32(c.userId), Value::text(c.email),
                                                Value::text(c.digest), Value::text(newDigest)}));
    EXPECT_FALSE(yes(changed)) << c.name;
    EXPECT_EQ(errorOf(answer(annsSession, list(ann))), "") << c.name;
    EXPECT_EQ(errorOf(answer(bobsSession, list(bob))), "") << c.name;
  }
}

TEST_F(PasswordCalls, ALoginThatCheckedTheOldPasswordWhileItWasChangedBindsNothing) {
  vault::ConnectionState& owner = connection();
  vault::ConnectionState& late = connection();
  ASSERT_TRUE(yes(answer(owner, login(kAnn))));
  const QString changed = QStringLiteral("Changed#456");
  bool changeNext = true;
  // The owner changes the password after the late login has checked the old one, before it binds.
  methods.setLoginCheckedHook([&](std::int32_t) {
    if (!std::exchange(changeNext, false)) return;
    EXPECT_TRUE(yes(answer(owner, call("AccountChangePW", {Value::int32(ann), Value::text(kAnn),
                                                           Value::text(digest(kAnn, kPassword)),
                                                           Value::text(digest(kAnn, changed))}))));
  });
  ASSERT_TRUE(yes(answer(late, login(kAnn))));  // checked while the old password was Ann's
  EXPECT_FALSE(changeNext);
  EXPECT_EQ(errorOf(answer(late, list(ann))), kSessionEnded);
  EXPECT_EQ(errorOf(answer(owner, list(ann))), "");
  // The new password binds it.
  ASSERT_TRUE(yes(answer(late, login(kAnn, changed))));
  EXPECT_EQ(errorOf(answer(late, list(ann))), "");
}

}  // namespace
