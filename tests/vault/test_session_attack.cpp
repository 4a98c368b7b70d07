// An attacker who speaks the protocol but holds no login of the vault it is after, against a real
// keymira-vault process: entry calls without a login, from another account's session, with forged
// session identifiers, after a restart of the service, and with the password before a change or reset.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "common/unit_Encryption.h"
#include "platform/wire/SocketIo.h"
#include "platform/wire/WireCodec.h"
#include "service/EntryListRow.h"
#include "support/RawClient.h"
#include "support/TestConnection.h"
#include "support/Timing.h"
#include "support/VaultProcess.h"
#include "vault/InProcessVault.h"

using namespace std::chrono_literals;
using wire::Value;

namespace {

const QString kSessionEnded = QStringLiteral("Your session has ended. Please log in again.");
const QString kOtherAccount = QStringLiteral("This vault belongs to another account.");
const QString kAnn = QStringLiteral("ann@example.com");
const QString kBob = QStringLiteral("bob@example.com");
const QString kPassword = QStringLiteral("Secret#123");

// The four entry methods, with the arguments that name a UserID and an ItemID.
struct EntryCall {
  const char* method;
  std::vector<Value> (*args)(std::int32_t userId, std::int32_t itemId);
};

std::vector<Value> entryArgs(std::int32_t userId, std::int32_t itemId) {
  return {Value::int32(itemId),
          Value::int32(userId),
          Value::int32(EntryListRow::kGroupPersonal),
          Value::text(QStringLiteral("planted")),
          Value::text(QStringLiteral("login")),
          Value::text(QStringLiteral("cipher")),
          Value::text(QString()),
          Value::text(QString()),
          Value::dateTime(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5))),
          Value::boolean(false)};
}

const EntryCall kEntryCalls[] = {
    {"piGetList", [](std::int32_t userId, std::int32_t) { return std::vector<Value>{Value::int32(userId)}; }},
    {"piCreateNew", entryArgs},
    {"piEdit", entryArgs},
    {"piDel",
     [](std::int32_t userId, std::int32_t itemId) {
       return std::vector<Value>{Value::int32(itemId), Value::int32(userId)};
     }},
};

class SessionAttack : public ::testing::Test {
 protected:
  void SetUp() override {
    ann = vault.createAccount(kAnn, kPassword);
    bob = vault.createAccount(kBob, kPassword);
    VaultClient client(vault);
    client.logIn(kAnn, kPassword);
    ASSERT_TRUE(client.proxy().piCreateNew(
        annItem, ann, EntryListRow::kGroupWork, QStringLiteral("Ann's bank"), QStringLiteral("ann"),
        QStringLiteral("cipher"), QString(), QString(), QDateTime(QDate(2024, 3, 5), QTime(14, 30)), true));
  }

  // Ann's entries as "ItemID Title", read in a session of her own.
  QStringList annsEntries() {
    VaultClient client(vault);
    client.logIn(kAnn, kPassword);
    QStringList rows;
    TDataSet* list = client.proxy().piGetList(ann);
    for (list->First(); !list->Eof(); list->Next())
      rows << list->Fields(10).AsString() + u' ' + list->Fields(1).AsString();
    return rows;
  }

  VaultProcess vault;
  std::int32_t ann = 0;
  std::int32_t bob = 0;
  std::int32_t annItem = 0;
};

TEST_F(SessionAttack, EntryMethodsAnswerOnlyInTheirOwnersSession) {
  const QStringList before = annsEntries();
  ASSERT_EQ(before.size(), 1);
  struct Case {
    const char* name;
    std::function<void(RawClient&)> prepare;
    QString expected;
  };
  const Case cases[] = {
      {"never logged in", [](RawClient&) {}, kSessionEnded},
      {"a login that matched nobody",
       [](RawClient& c) {
         EXPECT_EQ(c.callError("AccountLogin", {Value::text(kAnn), Value::text(QStringLiteral("guess"))}),
                   QString());
       },
       kSessionEnded},
      {"Ann's session after a wrong password",
       [](RawClient& c) {
         c.logIn(kAnn, kPassword);
         c.logIn(kAnn, QStringLiteral("wrong"));
       },
       kSessionEnded},
      {"Bob's session", [](RawClient& c) { c.logIn(kBob, kPassword); }, kOtherAccount},
      {"Ann's session rebound to Bob",
       [](RawClient& c) {
         c.logIn(kAnn, kPassword);
         c.logIn(kBob, kPassword);
       },
       kOtherAccount},
  };
  for (const Case& c : cases) {
    RawClient client(vault);
    client.hello();
    c.prepare(client);
    for (const EntryCall& call : kEntryCalls) {
      EXPECT_EQ(client.callError(call.method, call.args(ann, annItem)), c.expected)
          << c.name << ", " << call.method;
    }
  }
  EXPECT_EQ(annsEntries(), before);

  // Bob in his own session reaches his own (empty) list.
  RawClient bobsClient(vault);
  bobsClient.hello();
  bobsClient.logIn(kBob, kPassword);
  EXPECT_EQ(bobsClient.callError("piGetList", {Value::int32(bob)}), QString());
}

TEST_F(SessionAttack, AClientThatNeverLogsInReadsAndChangesNothing) {
  const QStringList before = annsEntries();
  RawClient attacker(vault);
  attacker.hello();
  for (std::int32_t userId = 1; userId < 50; ++userId) {
    for (const EntryCall& call : kEntryCalls) {
      ASSERT_EQ(attacker.callError(call.method, call.args(userId, userId)), kSessionEnded)
          << call.method << " for UserID " << userId;
    }
  }
  EXPECT_EQ(annsEntries(), before);
}

TEST_F(SessionAttack, ForgedOrGuessedSessionIdentifiersOpenNewUnboundSessions) {
  RawClient owner(vault);
  const QString id = owner.hello();
  owner.logIn(kAnn, kPassword);
  ASSERT_EQ(id.size(), 32);

  QString oneDigitOff = id;
  oneDigitOff[0] = id[0] == u'0' ? u'1' : u'0';
  const QString forged[] = {QString(32, u'0'), oneDigitOff,         id.toUpper(),       id.left(31),
                            id + u'0',         QStringLiteral("1"), QString(4096, u'f')};
  for (const QString& guess : forged) {
    RawClient attacker(vault);
    EXPECT_NE(attacker.hello(guess), id);
    EXPECT_EQ(attacker.callError("piGetList", {Value::int32(ann)}), kSessionEnded)
        << guess.left(40).toStdString();
  }
  // The identifier itself is what a program presents on its reopenings.
  RawClient reopened(vault);
  EXPECT_EQ(reopened.hello(id), id);
  EXPECT_EQ(reopened.callError("piGetList", {Value::int32(ann)}), QString());
}

TEST_F(SessionAttack, AfterARestartTheSessionHasEndedUntilTheNextLogin) {
  VaultClient client(vault);
  client.logIn(kAnn, kPassword);
  vault.restart();
  try {
    client.proxy().piGetList(ann);
    FAIL() << "an entry call in a session the restarted service never saw";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), kSessionEnded);
  }
  client.logIn(kAnn, kPassword);
  EXPECT_EQ(client.proxy().piGetList(ann)->RecordCount(), 1);
}

TEST_F(SessionAttack, APasswordChangeOrResetEndsTheOtherSessionsOfThatAccount) {
  const QString changed = QStringLiteral("Changed#456");
  const QString reset = QStringLiteral("Reset#789");
  RawClient thief(vault);
  RawClient owner(vault);
  RawClient bobs(vault);
  const QString thiefsSession = thief.hello();
  owner.hello();
  bobs.hello();
  thief.logIn(kAnn, kPassword);
  owner.logIn(kAnn, kPassword);
  bobs.logIn(kBob, kPassword);
  const std::vector<Value> annsList = {Value::int32(ann)};

  // The owner changes the password and goes on working; the thief's session has ended, even when
  // it is presented again on a new connection.
  EXPECT_EQ(owner.callError("AccountChangePW",
                            {Value::int32(ann), Value::text(kAnn), Value::text(EncryptPWD(kAnn, kPassword)),
                             Value::text(EncryptPWD(kAnn, changed))}),
            QString());
  EXPECT_EQ(owner.callError("piGetList", annsList), QString());
  EXPECT_EQ(thief.callError("piGetList", annsList), kSessionEnded);
  RawClient reopened(vault);
  reopened.hello(thiefsSession);
  EXPECT_EQ(reopened.callError("piGetList", annsList), kSessionEnded);
  EXPECT_EQ(bobs.callError("piGetList", {Value::int32(bob)}), QString());

  // A reset, from a session of its own, ends every session of the account, the owner's too; a
  // login with the new password is the way back.
  thief.logIn(kAnn, changed);
  ASSERT_EQ(thief.callError("piGetList", annsList), QString());
  RawClient resetter(vault);
  resetter.hello();
  EXPECT_EQ(resetter.callError("AccountResetPW_req", {Value::text(kAnn)}), QString());
  EXPECT_EQ(resetter.callError("AccountResetPW", {Value::text(kAnn), Value::text(vault.latestCode(kAnn)),
                                                  Value::text(EncryptPWD(kAnn, reset))}),
            QString());
  EXPECT_EQ(thief.callError("piGetList", annsList), kSessionEnded);
  EXPECT_EQ(owner.callError("piGetList", annsList), kSessionEnded);
  EXPECT_EQ(bobs.callError("piGetList", {Value::int32(bob)}), QString());
  owner.logIn(kAnn, reset);
  EXPECT_EQ(owner.callError("piGetList", annsList), QString());
}

// Waits until the service has noticed closed connections.
bool waitForSessions(const vault::InProcessVault& service, std::size_t count) {
  return pollUntil([&] { return service.sessions().size() == count; }, 5000, 5);
}

TEST(Sessions, ReopeningsKeepOneSessionAndUnboundOnesEndWithTheirConnection) {
  vault::InProcessVault service;
  vault::AccountDetails account;
  account.email = kAnn;
  account.digest = EncryptPWD(kAnn, kPassword);
  const std::int32_t ann = service.service().createAccount(account).userId;

  // The connection monitor's way: a fresh connection every cycle, never logged in.
  for (int i = 0; i < 50; ++i) {
    TSQLConnection probe;
    openTestConnection(probe, service.port());
  }
  EXPECT_TRUE(waitForSessions(service, 0)) << service.sessions().size() << " sessions left";

  // The program's way: one connection, closed and reopened around every action.
  TSQLConnection program;
  openTestConnection(program, service.port());
  logInOn(program, kAnn, kPassword);
  for (int i = 0; i < 5; ++i) {
    program.Close();
    program.Open();
    EXPECT_EQ(TServerMethodsKMClient(program.DBXConnection()).piGetList(ann)->RecordCount(), 0);
  }
  EXPECT_TRUE(waitForSessions(service, 1)) << service.sessions().size() << " sessions";
}

}  // namespace
