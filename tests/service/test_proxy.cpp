/*
 * Exercises the client proxy TServerMethodsKMClient against a live vault and against a recording
 * fake service. Every argument and in-out value of the account and entry methods must cross the
 * wire. A refused call leaves its in-out as it was, and a proxy built with false leaves returned
 * data sets to the caller. A closed connection raises until it is reopened. Each server method is
 * described once before its first call, and a proxy that makes no call sends nothing.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "common/unit_Encryption.h"
#include "datasnap/Servers.h"
#include "platform/rtl/DateUtils.h"
#include "service/EntryListRow.h"
#include "service/unit_serverFn.h"
#include "support/VaultProcess.h"

namespace {

const QString kEmail = QStringLiteral("ann@example.com");

// Reads the first record as text. An empty data set gives an empty list because Eof is checked
// before any cell is read.
QStringList firstRow(TDataSet* ds) {
  QStringList cells;
  ds->First();
  for (int i = 0; !ds->Eof() && i < ds->FieldCount(); ++i) cells << ds->Fields(i).AsString();
  return cells;
}

class Proxy : public ::testing::Test {
 protected:
  VaultProcess vault;
  VaultClient client{vault};
  // The proxy is a reference into client, so it lives exactly as long as the fixture's client.
  TServerMethodsKMClient& proxy = client.proxy();
};

}  // namespace

TEST_F(Proxy, AccountCreateNewSendsEachFieldAndOverwritesAllFourInOuts) {
  const QString digest = EncryptPWD(kEmail, QStringLiteral("pw"));
  bool created = false;
  bool existing = true;  // odd values in: the answer must replace every one
  std::int32_t userId = 999;
  QString vcode = QStringLiteral("zzz");
  EXPECT_TRUE(proxy.AccountCreateNew(
      QStringLiteral("Co"), QStringLiteral("Dr"), QStringLiteral("Ann"), QStringLiteral("Lee"), kEmail,
      digest, QStringLiteral("07700"), QStringLiteral("0161"), QStringLiteral("1 Road"),
      QStringLiteral("Flat 2"), QStringLiteral("Town"), QStringLiteral("Shire"), QStringLiteral("AB1 2CD"),
      QStringLiteral("United Kingdom"), 3, created, existing, userId, vcode));
  EXPECT_TRUE(created);
  EXPECT_FALSE(existing);
  EXPECT_GT(userId, 0);
  EXPECT_NE(userId, 999);
  // The in-out verification code is replaced as well, here by an empty string.
  EXPECT_TRUE(vcode.isEmpty());
  // FirstName, LastName, LoginEmail and Phone (not Mobile) come back at login.
  EXPECT_EQ(firstRow(proxy.AccountLogin(kEmail, digest)),
            QStringList({"Ann", "Lee", kEmail, "0161", "False", "True", QString::number(userId)}));
}

TEST_F(Proxy, EntryMethodsSendEveryOrdinalAndWriteTheIdBack) {
  const std::int32_t id = vault.createAccount(kEmail, QStringLiteral("pw"));
  client.logIn(kEmail, QStringLiteral("pw"));
  const QDateTime when(QDate(2023, 12, 31), QTime(23, 59, 59));
  std::int32_t item = 0;
  ASSERT_TRUE(proxy.piCreateNew(item, id, EntryListRow::kGroupPersonal, QStringLiteral("T"),
                                QStringLiteral("L"), QStringLiteral("P"), QStringLiteral("U"),
                                QStringLiteral("N"), when, true));
  ASSERT_GT(item, 0);
  const QString itemText = QString::number(item);
  // The id written back into item appears as the eleventh column of the list.
  EXPECT_EQ(firstRow(proxy.piGetList(id)),
            QStringList({DateTimeToStr(when), "T", "L", QString::number(id), "U", "N", "Yes", "Personal",
                         QString::number(EntryListRow::kGroupPersonal), "P", itemText}));

  std::int32_t edited = item;
  ASSERT_TRUE(proxy.piEdit(edited, id, EntryListRow::kGroupWork, QStringLiteral("T2"), QStringLiteral("L2"),
                           QStringLiteral("P2"), QStringLiteral("U2"), QStringLiteral("N2"),
                           when.addSecs(-60), false));
  // piEdit and piDel write back the id they acted on, which is the same one passed in.
  EXPECT_EQ(edited, item);
  EXPECT_EQ(firstRow(proxy.piGetList(id)),
            QStringList({DateTimeToStr(when.addSecs(-60)), "T2", "L2", QString::number(id), "U2", "N2", "No",
                         "Work", QString::number(EntryListRow::kGroupWork), "P2", itemText}));

  std::int32_t deleted = item;
  EXPECT_TRUE(proxy.piDel(deleted, id));
  EXPECT_EQ(deleted, item);
  // Once the only entry is deleted, the list is empty.
  EXPECT_EQ(proxy.piGetList(id)->RecordCount(), 0);
}

TEST_F(Proxy, MethodsTheProgramNeverCallsStillAnswer) {
  EXPECT_EQ(proxy.EchoString(QStringLiteral("echo")), QStringLiteral("echo"));
  EXPECT_EQ(proxy.ReverseString(QStringLiteral("abc")), QStringLiteral("cba"));
  // AccountEmailPW answers false for this address.
  EXPECT_FALSE(proxy.AccountEmailPW(kEmail));
  EXPECT_EQ(firstRow(proxy.getUserTypes()), QStringList({"1", "Individual"}));
  EXPECT_GT(proxy.getCountries()->RecordCount(), 0);
  proxy.DSServerModuleCreate(nullptr);
  proxy.DSServerModuleCreate(new QJsonObject{{"module", 1}});                     // consumed by the call
  EXPECT_EQ(proxy.EchoString(QStringLiteral("again")), QStringLiteral("again"));  // the same command, reused
}

TEST_F(Proxy, DataSetsBelongToTheCallerWithoutInstanceOwner) {
  // The second argument false lets each returned data set be owned by the unique_ptr that receives
  // it.
  TServerMethodsKMClient owning(client.connection.DBXConnection(), false);
  const std::unique_ptr<TDataSet> types(owning.getUserTypes());
  const std::unique_ptr<TDataSet> again(owning.getUserTypes());
  // The first set is still readable after the second call, so the proxy neither reuses nor frees
  // it.
  EXPECT_EQ(types->RecordCount(), 3);  // the first one outlives the next call
  EXPECT_EQ(again->RecordCount(), 3);
}

TEST_F(Proxy, RefusalKeepsTheInOutAndAClosedConnectionRaises) {
  const std::int32_t id = vault.createAccount(kEmail, QStringLiteral("pw"));
  client.logIn(kEmail, QStringLiteral("pw"));
  std::int32_t item = 0;
  // A failed call (a group that does not exist) leaves the in-out variable as it was.
  EXPECT_FALSE(proxy.piCreateNew(item, id, 999, QString(), QString(), QString(), QString(), QString(),
                                 QDateTime::currentDateTime(), false));
  EXPECT_EQ(item, 0);
  client.connection.Close();
  // The same proxy raises while its connection is closed and works again once it is reopened.
  EXPECT_THROW(proxy.EchoString(QStringLiteral("x")), Exception);
  client.connection.Open();
  EXPECT_EQ(proxy.EchoString(QStringLiteral("x")), QStringLiteral("x"));
}

TEST(ProxyCommands, EachMethodIsPreparedOnceAndAnIdleProxySendsNothing) {
  // A fake service that records the operation and method of every request it gets.
  std::mutex mutex;
  QStringList seen;
  // The handler serves one accepted socket, reading frames until a read fails or no frame arrives
  // within five seconds.
  const FakeServer recorder([&](int fd) {
    QByteArray request;
    while (wire::readFrame(fd, request, wire::Clock::now() + std::chrono::seconds(5), -1).ok()) {
      const QJsonObject o = *wire::parseObject(request);
      const QString op = o.value("op").toString();
      {
        std::lock_guard lock(mutex);
        // Op and method are joined and then trimmed, so a request without a method, such as
        // "hello", is recorded without a trailing blank.
        seen << (op + u' ' + o.value("method").toString()).trimmed();
      }
      // A hello answer is the default. A describe request gets one text input and a text result,
      // and a call request gets the value "ok".
      QByteArray answer = wire::encodeHelloAnswer();
      if (op == u"describe") {
        answer =
            wire::encodeDescribeAnswer({{"Value", wire::ValueType::Text, wire::Direction::In},
                                        {"ReturnParameter", wire::ValueType::Text, wire::Direction::Result}});
      } else if (op == u"call") {
        answer = wire::encodeCallAnswer({{1, wire::Value::text(QStringLiteral("ok"))}});
      }
      wire::writeFrame(fd, answer, wire::Clock::now() + std::chrono::seconds(5), -1);
    }
  });
  TSQLConnection connection;
  pointAt(connection, recorder.port());
  connection.Open();
  { TServerMethodsKMClient idle(connection.DBXConnection()); }
  {
    TServerMethodsKMClient proxy(connection.DBXConnection());
    proxy.EchoString(QStringLiteral("a"));
    proxy.EchoString(QStringLiteral("b"));
    proxy.ReverseString(QStringLiteral("c"));
  }
  std::lock_guard lock(mutex);  // each request was recorded before it was answered
  // The "hello" comes from Open, and each method is described once before its first call. The
  // second EchoString is sent without a new describe.
  EXPECT_EQ(seen,
            QStringList({"hello", "describe TServerMethodsKM.EchoString", "call TServerMethodsKM.EchoString",
                         "call TServerMethodsKM.EchoString", "describe TServerMethodsKM.ReverseString",
                         "call TServerMethodsKM.ReverseString"}));
}
