/*
 * Runs the client data module TdmDatabase against a vault service started for each test. The
 * endpoint is read from the settings when a module first connects and is then kept. A refused or
 * silent port makes login answer false within the I/O time-out. Login fills or clears the user
 * record, and the entry list loads with eleven columns in the service's order. An idle connection
 * recovers after a restart of the service but not after it is killed.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <chrono>

#include "common/Unit_commonFn.h"
#include "common/unit_Encryption.h"
#include "datasnap/Servers.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/ParamStr.h"
#include "service/EntryListRow.h"
#include "service/dm_database.h"
#include "support/Timing.h"
#include "support/VaultProcess.h"

using namespace std::chrono_literals;

namespace {

// The address is mixed case so that the upper-cased login below tests matching without regard to
// case.
const QString kEmail = QStringLiteral("Ann.Lee@example.com");

// Points the client's settings at a port on 127.0.0.1 from a temporary program folder.
void settingsNaming(const QTemporaryDir& folder, std::uint16_t port) {
  SetParamStr0(folder.filePath(QStringLiteral("corvane-keymira")));
  setConfigDataStr(QStringLiteral("Remote Server"), QStringLiteral("Server IP"), QStringLiteral("127.0.0.1"));
  // Both settings are stored as text, and the port is written as a decimal number.
  setConfigDataStr(QStringLiteral("Remote Server"), QStringLiteral("Server port"), QString::number(port));
}

// Every field holds a non-default value, so a test can see which fields a login overwrites and
// which it leaves alone.
TUserLogin someUser() {
  TUserLogin u;
  u.UserID = 77;
  u.UserActive = u.LoggedIn = u.Verified = true;
  u.FirstName = u.LastName = u.Email = u.Phone = u.Mobile = QStringLiteral("x");
  return u;
}

QString describe(const TUserLogin& u) {
  // The nine fields are joined with "|". The booleans appear as 1 or 0, as the expected strings
  // show, and the single arg call with five strings fills %5 to %9.
  return QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9")
      .arg(u.UserID)
      .arg(u.UserActive)
      .arg(u.LoggedIn)
      .arg(u.Verified)
      .arg(u.FirstName, u.LastName, u.Email, u.Phone, u.Mobile);
}

// vault and dm are built before SetUp points the client at the vault, so the module reads the
// settings only when it first connects.
class DataModule : public ::testing::Test {
 protected:
  void SetUp() override { vault.configureClient(); }
  VaultProcess vault;
  TdmDatabase dm;
};

}  // namespace

TEST_F(DataModule, EndpointIsReadFromTheSettingsOncePerRun) {
  EXPECT_TRUE(dm.initDSSConnection());
  EXPECT_TRUE(dm.dbConnectionSet);
  // The port comes from the settings written by SetUp.
  EXPECT_EQ(dm.sqlCon->Params.Values(QStringLiteral("Port")), QString::number(vault.port()));

  // After the module has connected, a changed port setting is ignored by that module.
  setConfigDataStr(QStringLiteral("Remote Server"), QStringLiteral("Server port"), QStringLiteral("1"));
  EXPECT_TRUE(dm.initDSSConnection());  // still the endpoint read first
  EXPECT_TRUE(dm.sqlCon->Connected());

  // A new module reads the settings again, gets port 1 and fails to connect.
  TdmDatabase nextRun;
  EXPECT_FALSE(nextRun.initDSSConnection());
  EXPECT_FALSE(nextRun.sqlCon->Connected());
}

TEST_F(DataModule, ServiceDownOrSilentAnswersFalseWithinTheTimeOut) {
  const FakeServer silent;
  std::uint16_t refused = 0;
  {
    // The port of a server that has already gone is refused, while the silent server accepts and
    // never answers. This covers both ways the service can be down.
    const FakeServer gone;
    refused = gone.port();
  }
  for (const std::uint16_t port : {refused, silent.port()}) {
    QTemporaryDir folder;
    settingsNaming(folder, port);
    TdmDatabase module;
    // The 300 ms I/O time-out is what keeps the silent case inside the 2000 ms bound.
    module.sqlCon->Timeouts.io = 300ms;
    module.ud = someUser();
    bool answer = true;
    EXPECT_LT(timed([&] { answer = module.LoginSuccessful(kEmail, QStringLiteral("pw")); }), 2000ms);
    EXPECT_FALSE(answer) << port;
    // The settings were read even though the connection failed, and the next initDSSConnection
    // still reports false.
    EXPECT_TRUE(module.dbConnectionSet);
    EXPECT_EQ(describe(module.ud), describe(someUser()));  // untouched when the connection fails
    EXPECT_FALSE(module.initDSSConnection());
  }
}

TEST_F(DataModule, LoginFillsOrClearsTheUserRecord) {
  const std::int32_t ann = vault.createAccount(kEmail, QStringLiteral("secret"), true, QStringLiteral("Ann"),
                                               QStringLiteral("Lee"));
  const std::int32_t una = vault.createAccount(QStringLiteral("una@example.com"), QStringLiteral("pw"), false,
                                               QStringLiteral("Una"), QStringLiteral("Ver"));
  const std::int32_t ina = vault.createAccount(QStringLiteral("ina@example.com"), QStringLiteral("pw"), true,
                                               QStringLiteral("Ina"), QStringLiteral("Act"));
  vault.setActive(QStringLiteral("ina@example.com"), false);
  const QString unchanged = describe(someUser());
  struct Case {
    QString email, password;
    bool answer;
    QString ud;  // UserID|UserActive|LoggedIn|Verified|FirstName|LastName|Email|Phone|Mobile
  };
  // A successful login writes Phone (empty for these accounts) but never Mobile. A wrong password
  // zeroes everything except Mobile. The third createAccount argument shows up as Verified, and an
  // inactive account still logs in, with UserActive 0.
  const Case cases[] = {
      {kEmail, QStringLiteral("secret"), true, QStringLiteral("%1|1|1|1|Ann|Lee|%2||x").arg(ann).arg(kEmail)},
      {kEmail.toUpper(), QStringLiteral("secret"), true,
       QStringLiteral("%1|1|1|1|Ann|Lee|%2||x").arg(ann).arg(kEmail)},
      {kEmail, QStringLiteral("wrong"), false, QStringLiteral("0|0|0|0|||||x")},
      {QStringLiteral("una@example.com"), QStringLiteral("pw"), true,
       QStringLiteral("%1|1|1|0|Una|Ver|una@example.com||x").arg(una)},
      {QStringLiteral("ina@example.com"), QStringLiteral("pw"), true,
       QStringLiteral("%1|0|1|1|Ina|Act|ina@example.com||x").arg(ina)},
      {QStringLiteral("no-at-sign"), QStringLiteral("pw"), false, unchanged},
      {kEmail, QString(), false, unchanged},
  };
  for (const Case& c : cases) {
    dm.ud = someUser();
    EXPECT_EQ(dm.LoginSuccessful(c.email, c.password), c.answer) << c.email.toStdString();
    EXPECT_EQ(describe(dm.ud), c.ud) << c.email.toStdString();
    // Every call leaves the connection open, including the refused ones.
    EXPECT_TRUE(dm.sqlCon->Connected());  // reopened first, and left open
  }
}

TEST_F(DataModule, ListLoadGivesElevenColumnsInTheServicesOrder) {
  const std::int32_t id = vault.createAccount(kEmail, QStringLiteral("pw"));
  ASSERT_TRUE(dm.LoginSuccessful(kEmail, QStringLiteral("pw")));
  const QDateTime when(QDate(2024, 3, 5), QTime(14, 2, 9, 250));
  {
    TServerMethodsKMClient proxy(dm.sqlCon->DBXConnection());
    std::int32_t item = 0;
    // The entries are made through a proxy on the module's own connection, which is still open
    // after the login.
    ASSERT_TRUE(proxy.piCreateNew(item, id, EntryListRow::kGroupWork, QStringLiteral("Bank"),
                                  QStringLiteral("ann"), EncryptData(QStringLiteral("p@ss")),
                                  QStringLiteral("www.bank.example"), QStringLiteral("line 1\r\nline 2"),
                                  when, true));
    ASSERT_TRUE(proxy.piCreateNew(item, id, EntryListRow::kGroupPersonal, QStringLiteral("Mail"), QString(),
                                  QString(), QString(), QString(), when.addDays(1), false));
  }

  // The main window's sequence.
  dm.sqlCon->Close();
  // The connection is closed on purpose. Opening cdsPL must reopen it, as the check further down
  // confirms.
  dm.ssmPL->Close();
  dm.cdsPL->Close();
  // The user parameter is set on ssmPL before cdsPL opens, so the list is the one for that user.
  dm.ssmPL->Params.ParamByName("UserID").SetAsInteger(dm.ud.UserID);
  dm.cdsPL->Open();
  ASSERT_EQ(dm.cdsPL->FieldCount(), EntryListRow::kColumnCount);
  QStringList names;
  for (int i = 0; i < dm.cdsPL->FieldCount(); ++i) names << dm.cdsPL->Fields(i).FieldName();
  EXPECT_EQ(names.join(u','),
            QStringLiteral("EntryDate,Title,LoginAccount,UserID,WebURL,Note,Favourite,GroupName,"
                           "GroupID,LoginPass,ItemID"));
  QList<QStringList> rows;
  for (dm.cdsPL->First(); !dm.cdsPL->Eof(); dm.cdsPL->Next()) {
    QStringList row;
    for (int i = 0; i < dm.cdsPL->FieldCount(); ++i) row << dm.cdsPL->Fields(i).AsString();
    rows << row;
  }
  ASSERT_EQ(rows.size(), 2);
  // mid(0, kEntryId) takes every column before the id, which the service assigns and which is
  // checked separately. The date text is compared through DateTimeToStr, so the 250 ms in the
  // stored value do not show.
  EXPECT_EQ(rows[0].mid(0, EntryListRow::kEntryId),
            QStringList({DateTimeToStr(when), "Bank", "ann", QString::number(id), "www.bank.example",
                         "line 1\r\nline 2", "Yes", "Work", QString::number(EntryListRow::kGroupWork),
                         EncryptData(QStringLiteral("p@ss"))}));
  // Favourite, GroupName and GroupID of the second entry: "No", "Personal" and its group number.
  EXPECT_EQ(rows[1].mid(EntryListRow::kFavourite, 3),
            QStringList({"No", "Personal", QString::number(EntryListRow::kGroupPersonal)}));
  // Rows come back in creation order, with ascending ids.
  EXPECT_LT(rows[0][EntryListRow::kEntryId].toInt(), rows[1][EntryListRow::kEntryId].toInt());
  dm.cdsPL->Close();
  EXPECT_TRUE(dm.sqlCon->Connected());  // reopened by the load

  const QString other = QStringLiteral("bob@example.com");
  const std::int32_t otherId = vault.createAccount(other, QStringLiteral("pw"));
  ASSERT_TRUE(dm.LoginSuccessful(other, QStringLiteral("pw")));
  dm.ssmPL->Params.ParamByName("UserID").SetAsInteger(otherId);
  dm.cdsPL->Open();
  // A user without entries still gets all eleven column headers.
  EXPECT_EQ(dm.cdsPL->FieldCount(), 11);  // the header of an empty list
  EXPECT_EQ(dm.cdsPL->RecordCount(), 0);
}

TEST_F(DataModule, IdleConnectionSurvivesARestartedServiceButNotAKilledOne) {
  const std::int32_t id = vault.createAccount(kEmail, QStringLiteral("pw"));
  ASSERT_TRUE(dm.LoginSuccessful(kEmail, QStringLiteral("pw")));
  // The session is still held by the module, but the restarted service no longer knows it.
  vault.restart();
  std::int32_t item = 5;
  {
    // Reconnected before sending; the restarted service knows the session no more.
    TServerMethodsKMClient proxy(dm.sqlCon->DBXConnection());
    // The inner try checks the message and rethrows, so both the exception type and its text are
    // verified.
    EXPECT_THROW(
        try { proxy.piDel(item, id); } catch (const Exception& e) {
          EXPECT_EQ(e.Message(), QStringLiteral("Your session has ended. Please log in again."));
          throw;
        },
        Exception);
    // Logging in again gives a new session, and deleting a nonexistent item then answers false
    // instead of raising.
    ASSERT_TRUE(dm.LoginSuccessful(kEmail, QStringLiteral("pw")));  // the road back
    TServerMethodsKMClient again(dm.sqlCon->DBXConnection());
    EXPECT_FALSE(again.piDel(item, id));
  }
  // After a kill the call raises, and the connection is left closed.
  vault.kill();
  {
    TServerMethodsKMClient proxy(dm.sqlCon->DBXConnection());
    EXPECT_THROW(proxy.piDel(item, id), Exception);
  }
  EXPECT_FALSE(dm.sqlCon->Connected());
  // Building a proxy on a closed connection raises EInvalidOperation before anything is sent.
  try {
    TServerMethodsKMClient proxy(dm.sqlCon->DBXConnection());
    FAIL() << "a proxy needs an open connection";
  } catch (const EInvalidOperation& e) {
    EXPECT_EQ(e.Message(),
              QStringLiteral("Connection cannot be nil.  Make sure the connection has been opened."));
  }
}
