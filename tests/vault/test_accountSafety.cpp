// What keeps accounts safe from someone who holds a copy of the database or only knows an
// address: hashed digests (and the migration of a database that held them plain), the bounds on
// guessing codes and on mails, refused control characters in addresses, and the text limit.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>

#include "common/unit_Encryption.h"
#include "platform/wire/WireCodec.h"
#include "service/EntryListRow.h"
#include "support/ErrorOf.h"
#include "support/VaultProcess.h"
#include "vault/Outbox.h"
#include "vault/ServerMethods.h"
#include "vault/Sqlite.h"
#include "vault/VaultService.h"

namespace {

const QString kEmail = QStringLiteral("ann.lee@example.com");
// An empty string, passed for every argument a test leaves unused.
const QString kNone;
// Every stored password value must begin with this prefix, the form of an argon2id hash string.
const QString kHashPrefix = QStringLiteral("$argon2id$v=19$m=19456,t=2,p=1$");

QString digestOf(const QString& email, const char* password) {
  // The client-side digest of an address and password. It is what the service receives in place of
  // the password.
  return EncryptPWD(email, QString::fromUtf8(password));
}

// AccountCreateNew with only the address and digest filled in; answers ExistingUser.
bool signUpAgain(TServerMethodsKMClient& proxy, const QString& email, const QString& digest) {
  // Only the address and the digest are given. For an address already signed up, the call answers
  // existing and, as the tests show, mails a new activation code.
  bool created = false;
  bool existing = false;
  std::int32_t userId = 0;
  QString code;
  proxy.AccountCreateNew(kNone, kNone, kNone, kNone, email, digest, kNone, kNone, kNone, kNone, kNone, kNone,
                         kNone, kNone, 1, created, existing, userId, code);
  return existing;
}

int mailCount(const VaultProcess& vault) {
  // Each mail the service sends is one .txt file in its outbox directory, so the file count is the
  // mail count.
  return static_cast<int>(QDir(vault.outboxDir()).entryList({QStringLiteral("*.txt")}, QDir::Files).size());
}

QString wrongCodeFor(const QString& code) {
  // Always differs from code: "000000" gives "000001", and any other code gives "000000".
  return code == QStringLiteral("000000") ? QStringLiteral("000001") : QStringLiteral("000000");
}

bool logsIn(TServerMethodsKMClient& proxy, const QString& email, const QString& digest) {
  // A successful login answers with a table of exactly one record.
  return proxy.AccountLogin(email, digest)->RecordCount() == 1;
}

std::int64_t number(vault::Database& db, const char* sql) {
  vault::Statement s(db, sql);
  // Returns the first column of the first row, or -1 when the query yields no row.
  return s.step() ? s.integer(0) : -1;
}

QStringList storedHashes(const QString& dbPath) {
  vault::Database db(dbPath);
  // Ordering by UserID keeps index i on the same account in every call.
  vault::Statement s(db, "SELECT LoginPWD FROM accounts ORDER BY UserID");
  QStringList hashes;
  while (s.step()) hashes << s.text(0);
  return hashes;
}

// A service with an account that awaits its activation code, and a connection of the test's own.
class UnverifiedAccount : public ::testing::Test {
 protected:
  // The false argument leaves the account unverified, so an activation code is mailed to the
  // outbox.
  UnverifiedAccount() { vault.createAccount(kEmail, QStringLiteral("pw"), false); }
  // Each of them refused; the mailed code is not among them.
  void tryWrongActivationCodes(int count) {
    const QString wrong = wrongCodeFor(vault.latestCode(kEmail));
    for (int i = 0; i < count; ++i) EXPECT_FALSE(proxy.AccountVerify(kEmail, digest, wrong)) << "try " << i;
  }

  // Members are built in declaration order: the service, then a client connected to it, then the
  // proxy reference taken from that client.
  VaultProcess vault;
  VaultClient client{vault};
  TServerMethodsKMClient& proxy = client.proxy();
  const QString digest = digestOf(kEmail, "pw");
};

// Moves the service's wall clock ahead for as long as it lives; the service must run in this process.
class ShiftedClock {
 public:
  // Installs now() as the service's wall clock and keeps the clock it replaced.
  ShiftedClock() : replaced_(vault::setWallClock(&ShiftedClock::now)) {}
  ~ShiftedClock() {
    // Restores the previous clock and zeroes the offset, because the offset is static and would
    // otherwise carry over to the next ShiftedClock.
    vault::setWallClock(replaced_);
    offset_ = 0;
  }
  ShiftedClock(const ShiftedClock&) = delete;
  ShiftedClock& operator=(const ShiftedClock&) = delete;
  void advance(std::chrono::seconds by) { offset_ += by.count(); }

 private:
  // now() is static and has no object, so the offset it adds must be static too; it is kept
  // atomic.
  static std::int64_t now() { return QDateTime::currentSecsSinceEpoch() + offset_; }
  static inline std::atomic<std::int64_t> offset_{0};
  vault::WallClock replaced_;
};

// A database written by the service before digests were hashed.
class OldDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    // The SQL dump is read from the tests' source tree and run against a new database file in the
    // temporary directory.
    QFile dump(QStringLiteral(KM_TESTS_DIR "/vault/vault-before-hashing.sql"));
    ASSERT_TRUE(dump.open(QIODevice::ReadOnly));
    vault::Database db(dbPath);
    db.exec(dump.readAll().constData());
  }
  // dir is declared before dbPath and outbox, so it exists when the paths inside it are built.
  QTemporaryDir dir;
  const QString dbPath = dir.filePath(QStringLiteral("vault.db"));
  const QString outbox = dir.filePath(QStringLiteral("outbox"));
};

}  // namespace

TEST_F(OldDatabase, IsMigratedOnOpenAndEveryAccountLogsInWithItsOldDigest) {
  struct Account {
    const char* email;
    const char* password;
    const char* firstName;
    std::int32_t userId;
    bool verified;
  };
  const Account accounts[] = {{"ann.lee@example.com", "ann-secret", "Ann", 1, true},
                              {"Bob.Ng@Example.com", "bob pass", "Bob", 2, true},
                              {"cy@example.org", "cy-unverified", "Cy", 3, false}};
  // These are the values stored before the service first opens the file, i.e. the digests as they
  // were kept before hashing.
  const QStringList plain = storedHashes(dbPath);
  for (int opening = 0; opening < 2; ++opening) {  // the second opening must not hash again
    vault::VaultService service(dbPath, outbox);
    for (const Account& a : accounts) {
      const QString email = QString::fromUtf8(a.email);
      const DataTable row = service.login(email, digestOf(email, a.password));
      ASSERT_EQ(row.rows.size(), 1u) << a.email;
      EXPECT_EQ(row.rows[0][0].toString(), QString::fromUtf8(a.firstName));
      EXPECT_EQ(row.rows[0][4].toBool(), a.verified);
      EXPECT_EQ(row.rows[0][6].toInt(), a.userId);
      EXPECT_TRUE(service.login(email, digestOf(email, "wrong")).rows.empty());
      // The dump gives account 1 two entries, account 2 one entry and account 3 none, which adds
      // up to the three entries counted below.
      EXPECT_EQ(service.listEntries(a.userId).count, a.userId == 1 ? 2 : a.userId == 2 ? 1 : 0);
    }
  }
  const QStringList hashes = storedHashes(dbPath);
  ASSERT_EQ(hashes.size(), 3);
  for (int i = 0; i < hashes.size(); ++i) {
    EXPECT_TRUE(hashes[i].startsWith(kHashPrefix)) << hashes[i].toStdString();
    // No new hash may still contain the value stored before it.
    EXPECT_FALSE(hashes[i].contains(plain[i]));
  }
  vault::Database db(dbPath);
  EXPECT_EQ(number(db, "SELECT count(*) FROM entries"), 3);
  // The migration marks the database with user_version 1.
  EXPECT_EQ(number(db, "PRAGMA user_version"), 1);

  // The activation code mailed before the migration still verifies.
  vault::VaultService service(dbPath, outbox);
  EXPECT_TRUE(service.verify(QStringLiteral("cy@example.org"),
                             digestOf(QStringLiteral("cy@example.org"), "cy-unverified"),
                             QStringLiteral("356154")));
}

TEST_F(OldDatabase, OfANewerVersionIsRefusedAndLeftAsItIs) {
  {
    vault::Database db(dbPath);
    // A user_version above 1 marks a database from a newer service, which this service must refuse
    // to open.
    db.exec("PRAGMA user_version = 2");
  }
  const QStringList before = storedHashes(dbPath);
  EXPECT_THROW(vault::VaultService(dbPath, outbox), std::runtime_error);
  EXPECT_EQ(storedHashes(dbPath), before);
}

TEST_F(OldDatabase, AnAddressWithAControlCharacterThatItHeldCannotLogIn) {
  // Such addresses could be signed up before they were refused; the migration keeps them.
  const QString addresses[] = {
      QStringLiteral("eve@example.com\n"), QStringLiteral("eve@example.com\r\nBcc: x@y.z"),
      QStringLiteral("\x01eve@example.com"), QStringLiteral("eve@example.com\u2028")};
  {
    vault::Database db(dbPath);
    // The rows are inserted directly through SQL, which bypasses the service's address checks.
    // reset() lets the same statement run once per address.
    vault::Statement insert(db,
                            "INSERT INTO accounts (LoginEmail, LoginPWD, FirstName, Verified, VCode) VALUES "
                            "(?1, ?2, 'Eve', 1, '')");
    for (const QString& address : addresses) {
      insert.bind(1, address).bind(2, digestOf(address, "pw")).run();
      insert.reset();
    }
  }
  vault::VaultService service(dbPath, outbox);
  // Three accounts come from the dump, plus one for each inserted address.
  ASSERT_EQ(storedHashes(dbPath).size(), 3 + static_cast<qsizetype>(std::size(addresses)));
  for (const QString& address : addresses) {
    SCOPED_TRACE(address.toStdString());
    EXPECT_TRUE(service.login(address, digestOf(address, "pw")).rows.empty());
    // A reset request for such an address is refused, and the outbox check below shows no mail was
    // written.
    EXPECT_FALSE(service.requestReset(address));
  }
  EXPECT_TRUE(QDir(outbox).isEmpty());
}

TEST(AccountSafety, TheDatabaseHoldsNoDigestAfterSignUpChangeOrReset) {
  VaultProcess vault;
  const std::int32_t id = vault.createAccount(kEmail, QStringLiteral("one"));
  VaultClient client(vault);
  auto& proxy = client.proxy();
  ASSERT_TRUE(proxy.AccountChangePW(id, kEmail, digestOf(kEmail, "one"), digestOf(kEmail, "two")));
  ASSERT_TRUE(proxy.AccountResetPW_req(kEmail));
  const QString three = digestOf(kEmail, "three");
  ASSERT_TRUE(proxy.AccountResetPW(kEmail, vault.latestCode(kEmail), three));
  EXPECT_TRUE(logsIn(proxy, kEmail, three));

  // The single account's stored value must be a hash, and none of the three digests it has had may
  // appear inside it.
  const QString stored = storedHashes(vault.dbPath()).value(0);
  EXPECT_TRUE(stored.startsWith(kHashPrefix)) << stored.toStdString();
  for (const char* password : {"one", "two", "three"})
    EXPECT_FALSE(stored.contains(digestOf(kEmail, password)));
  // Sending the stored hash itself as the digest does not log in.
  EXPECT_FALSE(logsIn(proxy, kEmail, stored));  // a stolen hash is no password
}

TEST_F(UnverifiedAccount, AnActivationCodeDiesAfterItsWrongTriesAndANewSignUpMailsAnother) {
  const QString first = vault.latestCode(kEmail);
  // After kCodeTries wrong tries even the mailed code is refused.
  tryWrongActivationCodes(vault::kCodeTries);
  EXPECT_FALSE(proxy.AccountVerify(kEmail, digest, first));

  // Signing up again mails a different code, and that new code verifies.
  EXPECT_TRUE(signUpAgain(proxy, kEmail, digest));
  const QString second = vault.latestCode(kEmail);
  EXPECT_NE(second, first);
  EXPECT_TRUE(proxy.AccountVerify(kEmail, digest, second));
}

TEST(AccountSafety, WrongCodesAreCountedPerAddressAcrossCodesAndSurviveARestart) {
  VaultProcess vault;
  vault.createAccount(kEmail, QStringLiteral("pw"), false);
  vault.createAccount(QStringLiteral("bob@example.com"), QStringLiteral("pw"), false);
  const QString digest = digestOf(kEmail, "pw");
  {
    VaultClient client(vault);
    auto& proxy = client.proxy();
    const QString activation = vault.latestCode(kEmail);
    // kCodeTries wrong activation codes plus the wrong reset codes below bring the address to
    // kWrongCodesPerDay wrong codes, spread over two different codes.
    for (int i = 0; i < vault::kCodeTries; ++i) proxy.AccountVerify(kEmail, digest, wrongCodeFor(activation));
    ASSERT_TRUE(proxy.AccountResetPW_req(kEmail));
    const QString reset = vault.latestCode(kEmail);
    for (int i = vault::kCodeTries; i < vault::kWrongCodesPerDay; ++i) {
      EXPECT_FALSE(proxy.AccountResetPW(kEmail, wrongCodeFor(reset), digest));
    }
    EXPECT_FALSE(proxy.AccountResetPW(kEmail, reset, digestOf(kEmail, "taken")));  // the right code, too late
    EXPECT_TRUE(signUpAgain(proxy, kEmail, digest));
    EXPECT_FALSE(proxy.AccountVerify(kEmail, digest, vault.latestCode(kEmail)));
  }
  // The count of wrong codes outlives a killed and restarted service, so it must be stored in the
  // database.
  vault.kill();
  vault.restart();
  VaultClient client(vault);
  auto& proxy = client.proxy();
  ASSERT_TRUE(signUpAgain(proxy, kEmail, digest));
  EXPECT_FALSE(proxy.AccountVerify(kEmail, digest, vault.latestCode(kEmail)));
  // Only the codes are blocked; the password still logs in.
  EXPECT_TRUE(logsIn(proxy, kEmail, digest));  // the password itself still works
  const QString bob = QStringLiteral("bob@example.com");
  // The count belongs to one address, so the other account verifies normally.
  EXPECT_TRUE(proxy.AccountVerify(bob, digestOf(bob, "pw"), vault.latestCode(bob)));
}

TEST(AccountSafety, ANewResetCodeStartsWithNoWrongTries) {
  VaultProcess vault;
  vault.createAccount(kEmail, QStringLiteral("pw"));
  VaultClient client(vault);
  auto& proxy = client.proxy();
  const QString newDigest = digestOf(kEmail, "new");
  ASSERT_TRUE(proxy.AccountResetPW_req(kEmail));
  const QString first = vault.latestCode(kEmail);
  // The first code takes one fewer wrong try than kCodeTries. The second code takes one more, and
  // would die with it if the per-code count carried over from the first code.
  for (int i = 1; i < vault::kCodeTries; ++i)
    EXPECT_FALSE(proxy.AccountResetPW(kEmail, wrongCodeFor(first), newDigest));
  ASSERT_TRUE(proxy.AccountResetPW_req(kEmail));
  const QString second = vault.latestCode(kEmail);
  EXPECT_FALSE(proxy.AccountResetPW(kEmail, wrongCodeFor(second), newDigest));
  EXPECT_TRUE(proxy.AccountResetPW(kEmail, second, newDigest));
  EXPECT_TRUE(logsIn(proxy, kEmail, newDigest));
}

TEST_F(UnverifiedAccount, AResetCodeIsRefusedOnceTheDaysWrongActivationCodesAreSpent) {
  // The whole day's budget is spent on the activation code. The reset request still mails a code,
  // but that code is refused today.
  tryWrongActivationCodes(vault::kWrongCodesPerDay);
  ASSERT_TRUE(proxy.AccountResetPW_req(kEmail));  // a fresh code is mailed, but cannot be used today
  const QString newDigest = digestOf(kEmail, "new");
  EXPECT_FALSE(proxy.AccountResetPW(kEmail, vault.latestCode(kEmail), newDigest));
  EXPECT_FALSE(logsIn(proxy, kEmail, newDigest));
  EXPECT_TRUE(logsIn(proxy, kEmail, digest));
}

TEST(AccountSafety, WrongCodesCountForADayAndNoLonger) {
  using namespace std::chrono_literals;
  ShiftedClock clock;
  QTemporaryDir dir;
  const QString outbox = dir.filePath(QStringLiteral("outbox"));
  vault::VaultService service(dir.filePath(QStringLiteral("vault.db")), outbox);
  vault::AccountDetails account;
  account.email = kEmail;
  account.digest = digestOf(kEmail, "pw");
  ASSERT_TRUE(service.createAccount(account).created);
  const QString newDigest = digestOf(kEmail, "new");

  // Half the day's wrong codes now, which kills the activation code ...
  const QString dead = latestCodeIn(outbox, kEmail);
  // These kCodeTries wrong tries happen at the starting time.
  for (int i = 0; i < vault::kCodeTries; ++i) service.verify(kEmail, account.digest, wrongCodeFor(dead));
  // ... and the other half two hours later, leaving a live activation code and a live reset code.
  clock.advance(2h);
  ASSERT_TRUE(service.createAccount(account).existing);  // mails the new activation code
  const QString activation = latestCodeIn(outbox, kEmail);
  ASSERT_TRUE(service.requestReset(kEmail));
  const QString reset = latestCodeIn(outbox, kEmail);
  // The loop adds kWrongCodesPerDay - kCodeTries - 1 wrong reset codes, and the wrong activation
  // code below adds one more, so the day's total reaches kWrongCodesPerDay and both right codes
  // are refused.
  for (int i = vault::kCodeTries + 1; i < vault::kWrongCodesPerDay; ++i)
    service.resetPassword(kEmail, wrongCodeFor(reset), newDigest);
  service.verify(kEmail, account.digest, wrongCodeFor(activation));
  EXPECT_FALSE(service.verify(kEmail, account.digest, activation));
  EXPECT_FALSE(service.resetPassword(kEmail, reset, newDigest));

  // Once the first of them are a day old, the codes work again.
  clock.advance(22h + 1s);
  EXPECT_TRUE(service.verify(kEmail, account.digest, activation));
  EXPECT_TRUE(service.resetPassword(kEmail, reset, newDigest));
}

TEST(AccountSafety, ResetAndActivationMailsAreBoundedPerAddressPerHour) {
  VaultProcess vault;
  vault.createAccount(kEmail, QStringLiteral("pw"), false);  // the first activation mail
  VaultClient client(vault);
  auto& proxy = client.proxy();
  const QString digest = digestOf(kEmail, "pw");
  // The first mail came from createAccount, so kMailsPerHour - 1 sign-ups bring the count to
  // exactly kMailsPerHour. One more sign-up still answers existing but sends nothing.
  for (int i = 1; i < vault::kMailsPerHour; ++i) EXPECT_TRUE(signUpAgain(proxy, kEmail, digest));
  EXPECT_EQ(mailCount(vault), vault::kMailsPerHour);
  EXPECT_TRUE(signUpAgain(proxy, kEmail, digest));
  EXPECT_EQ(mailCount(vault), vault::kMailsPerHour);

  // The reset mails are counted apart from the activation mails and allow kMailsPerHour of their
  // own. Asking in upper case and then in lower case shows both spellings share one count.
  for (int i = 0; i < vault::kMailsPerHour; ++i) EXPECT_TRUE(proxy.AccountResetPW_req(kEmail.toUpper()));
  EXPECT_FALSE(proxy.AccountResetPW_req(kEmail));
  EXPECT_EQ(mailCount(vault), 2 * vault::kMailsPerHour);

  vault.createAccount(QStringLiteral("bob@example.com"), QStringLiteral("pw"));
  EXPECT_TRUE(
      proxy.AccountResetPW_req(QStringLiteral("bob@example.com")));  // another address is not held back
}

TEST(AccountSafety, AddressesWithControlCharactersAreRefusedByEveryMethod) {
  VaultProcess vault;
  const std::int32_t id = vault.createAccount(kEmail, QStringLiteral("pw"));
  VaultClient client(vault);
  auto& proxy = client.proxy();
  const int mails = mailCount(vault);
  for (const QString& suffix : {QStringLiteral("\nBcc: eve@example.com"), QStringLiteral("\r"),
                                QStringLiteral("\x01"), QStringLiteral("\x7f"), QStringLiteral("\u0085"),
                                QStringLiteral("\u2028"), QStringLiteral("\u2029"), QStringLiteral("\t")}) {
    const QString email = kEmail + suffix;
    const QString digest = digestOf(email, "pw");
    SCOPED_TRACE(email.toStdString());
    // The outputs start at values a refusal must overwrite: created and existing must both come
    // back false.
    bool created = true;
    bool existing = true;
    std::int32_t userId = -1;
    QString code;
    EXPECT_FALSE(proxy.AccountCreateNew(kNone, kNone, kNone, kNone, email, digest, kNone, kNone, kNone, kNone,
                                        kNone, kNone, kNone, kNone, 1, created, existing, userId, code));
    EXPECT_FALSE(created || existing);
    EXPECT_FALSE(logsIn(proxy, email, digestOf(kEmail, "pw")));
    EXPECT_FALSE(proxy.AccountEmailPW(email));
    EXPECT_FALSE(proxy.AccountVerify(email, digestOf(kEmail, "pw"), QStringLiteral("123456")));
    EXPECT_FALSE(proxy.AccountChangePW(id, email, digestOf(kEmail, "pw"), digest));
    EXPECT_FALSE(proxy.AccountResetPW_req(email));
    EXPECT_FALSE(proxy.AccountResetPW(email, QStringLiteral("123456"), digest));
  }
  // No refused address may have caused a mail.
  EXPECT_EQ(mailCount(vault), mails);
  // The real account is untouched by all the refused calls.
  EXPECT_TRUE(logsIn(proxy, kEmail, digestOf(kEmail, "pw")));
}

TEST(AccountSafety, TheOutboxNeverWritesALineBreakIntoAHeader) {
  QTemporaryDir dir;
  vault::Outbox outbox(dir.path());
  // A line break in the recipient or in the subject makes send throw, and no file is written.
  EXPECT_THROW(outbox.send(QStringLiteral("a@b.c\nBcc: eve@example.com"), QStringLiteral("Hi"),
                           QStringLiteral("123456")),
               std::runtime_error);
  EXPECT_THROW(outbox.send(QStringLiteral("a@b.c"), QStringLiteral("Hi\r\nBcc: eve@example.com"),
                           QStringLiteral("123456")),
               std::runtime_error);
  EXPECT_TRUE(QDir(dir.path()).isEmpty());
  // A well-formed mail is written and send returns a non-empty result.
  EXPECT_FALSE(
      outbox.send(QStringLiteral("a@b.c"), QStringLiteral("Hi"), QStringLiteral("123456")).isEmpty());
}

TEST(AccountSafety, TextAboveTheLimitIsRefusedWithAnErrorNamingTheArgument) {
  VaultProcess vault;
  const std::int32_t id = vault.createAccount(kEmail, QStringLiteral("pw"));
  VaultClient client(vault);
  client.logIn(kEmail, QStringLiteral("pw"));
  auto& proxy = client.proxy();
  const QString atLimit(vault::kMaxTextLength, QLatin1Char('n'));
  const QString overLimit = atLimit + QLatin1Char('n');
  // Counted in UTF-16 code units: half the limit in pairs, plus one pair, is over it.
  QString pairs;
  // The loop runs kMaxTextLength/2 + 1 times and each emoji is two UTF-16 code units, so the
  // string is over the limit although it holds only about half as many characters.
  for (qsizetype i = 0; i <= vault::kMaxTextLength / 2; ++i) pairs += QStringLiteral("\U0001F600");
  const QString limit = QString::number(vault::kMaxTextLength);
  const QDateTime when(QDate(2024, 1, 2), QTime(3, 4, 5));
  std::int32_t item = 0;

  EXPECT_EQ(proxy.EchoString(atLimit).size(), vault::kMaxTextLength);
  // errorOf runs the call and returns the message of the ServiceError it throws. The message names
  // the argument that is too long.
  EXPECT_EQ(errorOf<wire::ServiceError>([&] { proxy.EchoString(overLimit); }),
            QStringLiteral("Value is longer than the limit of %1 characters").arg(limit));
  EXPECT_EQ(errorOf<wire::ServiceError>([&] { proxy.EchoString(pairs); }),
            QStringLiteral("Value is longer than the limit of %1 characters").arg(limit));
  EXPECT_EQ(errorOf<wire::ServiceError>([&] {
              proxy.piCreateNew(item, id, EntryListRow::kGroupPersonal, kNone, kNone, kNone, kNone, overLimit,
                                when, false);
            }),
            QStringLiteral("Note is longer than the limit of %1 characters").arg(limit));
  EXPECT_EQ(errorOf<wire::ServiceError>([&] {
              proxy.piCreateNew(item, id, EntryListRow::kGroupPersonal, overLimit, kNone, kNone, kNone, kNone,
                                when, false);
            }),
            QStringLiteral("Title is longer than the limit of %1 characters").arg(limit));
  // Neither refused create added an entry, and a note exactly at the limit is accepted.
  EXPECT_EQ(proxy.piGetList(id)->RecordCount(), 0);
  EXPECT_TRUE(proxy.piCreateNew(item, id, EntryListRow::kGroupPersonal, kNone, kNone, kNone, kNone, atLimit,
                                when, false));
  EXPECT_EQ(proxy.piGetList(id)->RecordCount(), 1);
}
