// Password checks against a real keymira-vault process, as a flooder would send them: they run in a
// lane of their own behind a bounded queue, an account's wrong passwords have a budget, and no hash
// is run for an address without an account. Meanwhile an honest client of another account is served,
// and no general worker waits for a hash (the worker pool on its own).
#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <functional>
#include <map>
#include <thread>
#include <vector>

#include "common/unit_Encryption.h"
#include "service/EntryListRow.h"
#include "support/Abuser.h"
#include "support/ErrorOf.h"
#include "support/Flood.h"
#include "support/RawClient.h"
#include "support/Timing.h"
#include "support/VaultProcess.h"
#include "vault/PasswordHash.h"
#include "vault/WorkerPool.h"

using namespace std::chrono_literals;
using wire::Value;

namespace {

const QString kAnn = QStringLiteral("ann@example.com");
const QString kBob = QStringLiteral("bob@example.com");
const QString kCat = QStringLiteral("cat@example.com");
const QString kPassword = QStringLiteral("Secret#123");
const QString kBusy = QStringLiteral("The vault service is busy. Please try again in a moment.");

QString digest(const QString& email, const QString& password) {
  return EncryptPWD(email, password);
}

QByteArray call(const char* method, const std::vector<Value>& args) {
  return wire::encodeCall(QStringLiteral("TServerMethodsKM.") + method, args);
}

// The median time of `runs` calls.
std::chrono::microseconds medianOf(int runs, const std::function<void()>& f) {
  std::vector<std::chrono::microseconds> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    f();
    times.push_back(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start));
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

class HashLane : public ::testing::Test {
 protected:
  explicit HashLane(QStringList options = {}) : vault(std::move(options)) {
    ann = vault.createAccount(kAnn, kPassword);
    bob = vault.createAccount(kBob, kPassword);
  }

  bool logsIn(TServerMethodsKMClient& proxy, const QString& email, const QString& password) {
    return proxy.AccountLogin(email, digest(email, password))->RecordCount() == 1;
  }

  // Entries, for the list load of an honest client.
  void giveBobEntries() {
    VaultClient client(vault);
    client.logIn(kBob, kPassword);
    for (int i = 0; i < kBobsEntries; ++i) {
      std::int32_t item = 0;
      ASSERT_TRUE(client.proxy().piCreateNew(item, bob, EntryListRow::kGroupWork,
                                             QStringLiteral("entry %1").arg(i), QStringLiteral("bob"),
                                             QStringLiteral("cipher"), QString(), QString(),
                                             QDateTime(QDate(2024, 3, 5), QTime(14, 30)), false));
    }
  }

  static constexpr int kBobsEntries = 50;
  VaultProcess vault;
  std::int32_t ann = 0;
  std::int32_t bob = 0;
};

struct FloodCase {
  const char* name;
  QByteArray (*request)(int connection);
};

const FloodCase kFloods[] = {
    {"wrong passwords for one account",
     [](int i) {
       return call("AccountLogin",
                   {Value::text(kAnn), Value::text(digest(kAnn, QStringLiteral("guess %1").arg(i)))});
     }},
    {"resets for addresses without an account",
     [](int i) {
       const QString nobody = QStringLiteral("nobody%1@example.com").arg(i);
       return call("AccountResetPW", {Value::text(nobody), Value::text(QStringLiteral("123456")),
                                      Value::text(digest(nobody, kPassword))});
     }},
    {"right passwords for a third account, which keep the hash lane full",
     [](int) {
       return call("AccountLogin", {Value::text(kCat), Value::text(digest(kCat, kPassword))});
     }},
};

TEST_F(HashLane, AnHonestClientIsServedBesideAFloodOfPasswordChecks) {
  vault.createAccount(kCat, kPassword);
  giveBobEntries();
  for (const FloodCase& f : kFloods) {
    SCOPED_TRACE(f.name);
    const Flood flood(
        vault.port(), 256, [&](int i) { return f.request(i); }, 60s);
    ASSERT_TRUE(pollUntil([&] { return flood.answers() >= 256; }, 20000)) << flood.answers() << " answers";
    std::chrono::milliseconds greeting{0}, list{0}, login{0};
    for (int round = 0; round < 5; ++round) {
      std::unique_ptr<VaultClient> client;
      greeting = std::max(greeting, timed([&] { client = std::make_unique<VaultClient>(vault); }));
      login = std::max(login, timed([&] { client->logIn(kBob, kPassword); }));
      list = std::max(list,
                      timed([&] { EXPECT_EQ(client->proxy().piGetList(bob)->RecordCount(), kBobsEntries); }));
    }
    // Bounds for a sanitizer build on a shared machine; a greeting that waited behind hashes took seconds.

    EXPECT_LT(greeting, 1000ms);
    EXPECT_LT(list, 1500ms);
    EXPECT_LT(login, 3000ms);
  }
}

// The service runs with a quarter of the usual queue, so that a few accounts of the abuser's fill it
// (10 x 8 calls per address > 64) and an honest login waits a short round behind them: the
// benchmark shows 40 accounts against 256.
constexpr int kHashQueue = 64;
const Abuser kAbuser{10, kCat};

struct CrowdCase {
  const char* name;
  std::function<QByteArray(int, long)> request;
};

const CrowdCase kCrowds[] = {
    {"sign-ups of new addresses", Abuser::signUp},
    {"right passwords for 10 accounts of the flooder's own", [](int i, long) { return kAbuser.ownLogin(i); }},
    {"wrong logins, sign-ups, resets and verifies", [](int i, long n) { return kAbuser.mixed(i, n); }},
};

class CrowdedHashLane : public HashLane {
 protected:
  CrowdedHashLane() : HashLane({QStringLiteral("--hash-queue"), QString::number(kHashQueue)}) {}
};

TEST_F(CrowdedHashLane, AnHonestLoginIsNeverBusyBesideFloodsOfSignUpsOwnAccountsAndMixedCalls) {
  vault.createAccount(kCat, kPassword);
  for (int i = 0; i < kAbuser.accounts; ++i) {
    vault.createAccount(kAbuser.account(i), kAbuser.password, false);
    VaultClient(vault).proxy().AccountResetPW_req(kAbuser.account(i));
  }
  giveBobEntries();
  for (const CrowdCase& c : kCrowds) {
    SCOPED_TRACE(c.name);
    // More connections than the queue holds, so that the flood itself is answered busy.
    const Flood flood(vault.port(), 4 * kHashQueue, c.request, 60s);
    ASSERT_TRUE(pollUntil([&] { return flood.busyAnswers() >= 4 * kHashQueue; }, 20000))
        << flood.busyAnswers() << " busy answers to the flood of " << flood.answers();
    std::chrono::milliseconds greeting{0}, list{0}, login{0};
    for (int round = 0; round < 5; ++round) {
      std::unique_ptr<VaultClient> client;
      greeting = std::max(greeting, timed([&] { client = std::make_unique<VaultClient>(vault); }));
      QString refused;
      login = std::max(login, timed([&] {
                         try {
                           client->logIn(kBob, kPassword);
                         } catch (const Exception& e) {
                           refused = e.Message();
                         }
                       }));
      EXPECT_EQ(refused.toStdString(), "") << "round " << round;
      if (!refused.isEmpty()) break;
      list = std::max(list,
                      timed([&] { EXPECT_EQ(client->proxy().piGetList(bob)->RecordCount(), kBobsEntries); }));
    }
    std::vector<double> busy = flood.busyMs();
    std::sort(busy.begin(), busy.end());
    const double busyP99 = busy[busy.size() * 99 / 100];
    // Targets in a release build: greeting and list 250 ms, busy answers 100 ms. These bounds leave
    // room for a sanitizer build on a shared machine.
    EXPECT_LT(login, 2000ms);
    EXPECT_LT(greeting, 1000ms);
    EXPECT_LT(list, 1000ms);
    EXPECT_LT(busyP99, 2000.0) << "ms at the 99th percentile of " << busy.size() << " busy answers";
  }
}

// The service in this process, with accounts of kPassword, for a worker pool of a test's own; the
// pool's wake-up goes to an eventfd that nobody reads.
struct InProcessService {
  explicit InProcessService(std::initializer_list<QString> emails)
      : service(dir.filePath(QStringLiteral("vault.db")), dir.filePath(QStringLiteral("outbox"))) {
    for (const QString& email : emails) {
      vault::AccountDetails account;
      account.email = email;
      account.digest = digest(email, kPassword);
      service.createAccount(account);
    }
  }
  ~InProcessService() { ::close(wake); }
  InProcessService(const InProcessService&) = delete;
  InProcessService& operator=(const InProcessService&) = delete;

  QTemporaryDir dir;
  vault::VaultService service;
  vault::ServerMethods methods{service};
  const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
};

TEST(WorkerPool, AnEchoIsAnsweredWhileALoginHashes) {
  InProcessService in({kAnn});
  vault::ServerMethods& methods = in.methods;
  const int wake = in.wake;
  const QString annsDigest = digest(kAnn, kPassword);
  vault::ConnectionState first, second;
  std::vector<std::uint64_t> answered;
  {
    // One general worker: had it hashed, the echo would wait for the login.
    vault::WorkerPool pool(methods, 1, wake, {.threads = 1});
    pool.submit({1, call("AccountLogin", {Value::text(kAnn), Value::text(annsDigest)}), &first});
    QThread::msleep(5);  // the worker has taken the login by now
    pool.submit({2, call("EchoString", {Value::text(QStringLiteral("ping"))}), &second});
    EXPECT_TRUE(pollUntil([&] {
      for (const vault::WorkerPool::Done& done : pool.takeDone()) answered.push_back(done.id);
      return answered.size() == 2;
    }));
  }
  EXPECT_EQ(answered, (std::vector<std::uint64_t>{2, 1}));
}

TEST(WorkerPool, ACallThatLosesItsPlaceInTheHashQueueIsAnsweredBusyAndTheNewcomerHashes) {
  InProcessService in({kAnn, kBob});
  vault::ServerMethods& methods = in.methods;
  const int wake = in.wake;
  constexpr std::uint64_t kCalls = 11;  // Ann's ten, then Bob's
  std::vector<vault::ConnectionState> connections(kCalls);
  std::map<std::uint64_t, QByteArray> answers;
  {
    // Two places: Ann's calls fill them (the rest are turned away while one hashes), then Bob, who
    // has none queued, takes the place of Ann's newest.
    vault::WorkerPool pool(methods, 1, wake, {.threads = 1, .queue = 2});
    for (std::uint64_t id = 1; id <= kCalls; ++id) {
      const QString& email = id < kCalls ? kAnn : kBob;
      pool.submit({id, call("AccountLogin", {Value::text(email), Value::text(digest(email, kPassword))}),
                   &connections[id - 1]});
    }
    EXPECT_TRUE(pollUntil([&] {
      for (vault::WorkerPool::Done& done : pool.takeDone()) answers[done.id] = done.answer.front();
      return answers.size() == kCalls;
    })) << answers.size()
        << " of " << kCalls << " calls answered";
  }
  const QByteArray busy = wire::encodeError(kBusy);
  EXPECT_TRUE(answers[kCalls].contains(kBob.toUtf8())) << "Bob's login: " << answers[kCalls].toStdString();
  const auto annsBusy =
      std::count_if(answers.begin(), answers.end(), [&](const auto& a) { return a.second == busy; });
  // Of Ann's ten, the thread hashes one, two wait, the rest are turned away, and one of the two gives
  // way to Bob; on a slow machine one more may hash meanwhile.
  EXPECT_GE(annsBusy, 7);
}

TEST(WorkerPool, SignUpsGiveWayToALoginAsOneAddressWouldWhenTheQueueIsFull) {
  InProcessService in({kAnn, kBob});
  std::map<std::uint64_t, QByteArray> answers;
  std::vector<vault::ConnectionState> connections(5);
  {
    // Three places, two of them for sign-ups: three sign-ups of new addresses (one hashes at once,
    // or one is turned away) and Ann's login fill them; then Bob's login, whose address has none
    // queued, takes the place of the newest sign-up, as the sign-ups are one line of two.
    vault::WorkerPool pool(in.methods, 1, in.wake, {.threads = 1, .queue = 3, .signUpQueue = 2});
    for (std::uint64_t id = 1; id <= 3; ++id)
      pool.submit({id, Abuser::signUp(static_cast<int>(id), 0), &connections[id - 1]});
    pool.submit({4, call("AccountLogin", {Value::text(kAnn), Value::text(digest(kAnn, kPassword))}),
                 &connections[3]});
    pool.submit({5, call("AccountLogin", {Value::text(kBob), Value::text(digest(kBob, kPassword))}),
                 &connections[4]});
    EXPECT_TRUE(pollUntil([&] {
      for (vault::WorkerPool::Done& done : pool.takeDone()) answers[done.id] = done.answer.front();
      return answers.size() == 5;
    })) << answers.size()
        << " of 5 calls answered";
  }
  EXPECT_TRUE(answers[4].contains(kAnn.toUtf8())) << "Ann's login: " << answers[4].toStdString();
  EXPECT_TRUE(answers[5].contains(kBob.toUtf8())) << "Bob's login: " << answers[5].toStdString();
  EXPECT_EQ(answers[3].toStdString(), wire::encodeError(kBusy).toStdString());
}

TEST(WorkerPool, SignUpsPastTheirShareOfTheQueueAreAnsweredBusyWhileItHasRoomForLogins) {
  InProcessService in({kAnn});
  constexpr std::uint64_t kSignUps = 10;
  std::map<std::uint64_t, QByteArray> answers;
  std::vector<vault::ConnectionState> connections(kSignUps + 1);
  {
    // Eight places, two of them for sign-ups: of ten sign-ups, one hashes, two wait and seven are
    // turned away (five, should two more hash meanwhile on a slow machine).
    vault::WorkerPool pool(in.methods, 1, in.wake, {.threads = 1, .queue = 8, .signUpQueue = 2});
    for (std::uint64_t id = 1; id <= kSignUps; ++id)
      pool.submit({id, Abuser::signUp(static_cast<int>(id), 0), &connections[id - 1]});
    pool.submit({kSignUps + 1,
                 call("AccountLogin", {Value::text(kAnn), Value::text(digest(kAnn, kPassword))}),
                 &connections[kSignUps]});
    EXPECT_TRUE(pollUntil([&] {
      for (vault::WorkerPool::Done& done : pool.takeDone()) answers[done.id] = done.answer.front();
      return answers.size() == kSignUps + 1;
    })) << answers.size()
        << " calls answered";
  }
  const QByteArray busy = wire::encodeError(kBusy);
  const auto turnedAway =
      std::count_if(answers.begin(), answers.end(), [&](const auto& a) { return a.second == busy; });
  EXPECT_GE(turnedAway, 5);
  EXPECT_TRUE(answers[kSignUps + 1].contains(kAnn.toUtf8())) << answers[kSignUps + 1].toStdString();
}

// A general worker runs a call its look-up found would not hash under NoHashHere, so that a call
// whose account changed meanwhile goes to the hash lane instead of hashing there.
TEST(NoHashHere, AThreadThatHoldsOneCannotHashUntilItEnds) {
  const QString hash = vault::hashDigest(QStringLiteral("digest"));
  {
    const vault::NoHashHere outer;
    { const vault::NoHashHere inner; }
    EXPECT_THROW(vault::digestMatches(hash, QStringLiteral("digest")), vault::HashNeeded);
    EXPECT_THROW(vault::hashDigest(QStringLiteral("digest")), vault::HashNeeded);
    bool elsewhere = false;
    std::thread([&] { elsewhere = vault::digestMatches(hash, QStringLiteral("digest")); }).join();
    EXPECT_TRUE(elsewhere) << "another thread may hash meanwhile";
  }
  EXPECT_TRUE(vault::digestMatches(hash, QStringLiteral("digest")));
}

class SmallHashQueue : public HashLane {
 protected:
  SmallHashQueue() : HashLane({QStringLiteral("--hash-queue"), QStringLiteral("1")}) {}
};

TEST_F(SmallHashQueue, ACallThatFindsTheQueueFullIsAnsweredBusyAtOnce) {
  // Four hashes run and one waits; the calls past them are turned away rather than queued.
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < 20; ++i) {
    clients.push_back(std::make_unique<RawClient>(vault));
    clients.back()->hello();
  }
  for (auto& c : clients)
    c->sendCall("AccountLogin", {Value::text(kAnn), Value::text(digest(kAnn, kPassword))});
  int busy = 0;
  int answered = 0;
  for (auto& c : clients) {
    const QString error = c->answerError();
    if (error.isEmpty()) {
      ++answered;
    } else {
      EXPECT_EQ(error, kBusy);
      ++busy;
    }
  }
  EXPECT_GE(answered, 1);
  EXPECT_GE(busy, 10);
  // Once the queue has room again, a login goes through.
  VaultClient client(vault);
  EXPECT_TRUE(logsIn(client.proxy(), kBob, kPassword));
}

class WrongPasswordBudget : public HashLane {
 protected:
  WrongPasswordBudget() : HashLane({QStringLiteral("--wrong-passwords"), QStringLiteral("3/2")}) {}
};

TEST_F(WrongPasswordBudget, IsSpentPerAccountWithoutAHashAndComesBackAfterItsWindow) {
  VaultClient client(vault);
  TServerMethodsKMClient& proxy = client.proxy();
  const auto hash = medianOf(3, [&] { EXPECT_TRUE(logsIn(proxy, kBob, kPassword)); });
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(logsIn(proxy, kAnn, QStringLiteral("guess %1").arg(i)));
  QElapsedTimer spent;
  spent.start();

  // Ann's right password is now refused, by every method that checks it, unhashed, with an error
  // that says so: never as a wrong one, which would hide the lockout from her.
  const QString annsDigest = digest(kAnn, kPassword);
  const std::string kSpent =
      "Too many wrong passwords for this account. Try again in 1 minute, or reset your password to log in "
      "now.";
  const auto refused =
      medianOf(5, [&] { EXPECT_EQ(errorOf([&] { logsIn(proxy, kAnn, kPassword); }).toStdString(), kSpent); });
  EXPECT_LT(refused * 3, hash) << "a refused login took " << refused.count() << " µs, a hash " << hash.count()
                               << " µs";
  EXPECT_EQ(errorOf([&] { proxy.AccountVerify(kAnn, annsDigest, QStringLiteral("123456")); }).toStdString(),
            kSpent);
  EXPECT_EQ(errorOf([&] {
              proxy.AccountChangePW(ann, kAnn, annsDigest, digest(kAnn, QStringLiteral("new")));
            }).toStdString(),
            kSpent);
  // Bob's account has a budget of its own.
  EXPECT_TRUE(logsIn(proxy, kBob, kPassword));

  ASSERT_TRUE(pollUntil(
      [&] {
        bool in = false;
        errorOf([&] { in = logsIn(proxy, kAnn, kPassword); });
        return in;
      },
      10000, 100))
      << "Ann was still refused after the window";
  EXPECT_GE(spent.elapsed(), 1500);
}

TEST_F(HashLane, NoPasswordIsHashedForAnAddressWithoutAnAccount) {
  VaultClient client(vault);
  TServerMethodsKMClient& proxy = client.proxy();
  const auto hash = medianOf(3, [&] { EXPECT_TRUE(logsIn(proxy, kBob, kPassword)); });
  const QString nobody = QStringLiteral("nobody@example.com");
  const QString nobodys = digest(nobody, kPassword);
  struct Case {
    const char* name;
    std::function<bool()> call;  // answers whether the service said yes
  };
  const QString none;
  bool created = false;
  bool existing = false;
  std::int32_t userId = 0;
  QString code;
  const Case cases[] = {
      {"AccountLogin", [&] { return logsIn(proxy, nobody, kPassword); }},
      {"AccountVerify", [&] { return proxy.AccountVerify(nobody, nobodys, QStringLiteral("123456")); }},
      {"AccountChangePW", [&] { return proxy.AccountChangePW(bob, nobody, nobodys, nobodys); }},
      {"AccountResetPW", [&] { return proxy.AccountResetPW(nobody, QStringLiteral("123456"), nobodys); }},
      {"AccountResetPW with no reset code asked for",
       [&] { return proxy.AccountResetPW(kAnn, QStringLiteral("123456"), nobodys); }},
      {"AccountCreateNew for an address that has an account",
       [&] {
         return proxy.AccountCreateNew(none, none, none, none, kAnn, nobodys, none, none, none, none, none,
                                       none, none, QStringLiteral("Ireland"), 1, created, existing, userId,
                                       code);
       }},
  };
  for (const Case& c : cases) {
    const auto took = medianOf(5, [&] { EXPECT_FALSE(c.call()) << c.name; });
    EXPECT_LT(took * 3, hash) << c.name << " took " << took.count() << " µs, a hash " << hash.count()
                              << " µs";
  }
}

}  // namespace
