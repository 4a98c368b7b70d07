// The wrong-password budget stops a guesser, never the owner, against a real keymira-vault process:
// a spent budget is said plainly, a reset empties it, and the session that made the reset gets in
// with the new password while others keep spending it, without lending them a guess.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "common/unit_Encryption.h"
#include "support/ErrorOf.h"
#include "support/Flood.h"
#include "support/QtPrinters.h"
#include "support/RawClient.h"
#include "support/Timing.h"
#include "support/VaultProcess.h"
#include "vault/ServerMethods.h"

using namespace std::chrono_literals;
using wire::Value;

namespace {

const QString kAnn = QStringLiteral("ann@example.com");
const QString kPassword = QStringLiteral("Secret#123");
const QString kNewPassword = QStringLiteral("Reset#456");

// Texts are compared as std::string, which a failure prints readably.
std::string spentText(const char* wait) {
  return "Too many wrong passwords for this account. Try again in " + std::string(wait) +
         ", or reset your password to log in now.";
}

std::vector<Value> loginArgs(const QString& email, const QString& password) {
  return {Value::text(email), Value::text(EncryptPWD(email, password))};
}

TEST(BudgetSpentText, SaysTheWaitInWholeMinutesRoundedUp) {
  const std::pair<std::chrono::steady_clock::duration, const char*> cases[] = {
      {0s, "1 minute"},   {1ms, "1 minute"},    {60s, "1 minute"},
      {61s, "2 minutes"}, {899s, "15 minutes"}, {900s, "15 minutes"},
  };
  for (const auto& [wait, text] : cases)
    EXPECT_EQ(vault::budgetSpentText(wait).toStdString(), spentText(text));
}

class Budget : public ::testing::Test {
 protected:
  explicit Budget(QStringList options = {QStringLiteral("--wrong-passwords"), QStringLiteral("3/900")})
      : vault(std::move(options)) {
    ann = vault.createAccount(kAnn, kPassword);
  }

  // An outsider's wrong guesses, each on a session of its own, until the budget is spent.
  void spend(int guesses = 3) {
    for (int i = 0; i < guesses; ++i) {
      RawClient outsider(vault);
      outsider.hello();
      outsider.logIn(kAnn, QStringLiteral("guess %1").arg(i));
    }
  }

  // Ann's AccountLogin on a fresh session: "row", "no row" or the error text.
  std::string freshLogin(const QString& password) {
    RawClient client(vault);
    client.hello();
    client.sendCall("AccountLogin", loginArgs(kAnn, password));
    try {
      return client.answer().at(0).second.asDataSet().rows.empty() ? "no row" : "row";
    } catch (const wire::ServiceError& e) {
      return e.Message().toStdString();
    }
  }
  // The same on the program's kind of connection, which stays one session across its reopenings.
  static std::string loginOn(TSQLConnection& connection, const QString& password) {
    try {
      TServerMethodsKMClient proxy(connection.DBXConnection());
      return proxy.AccountLogin(kAnn, EncryptPWD(kAnn, password))->RecordCount() == 1 ? "row" : "no row";
    } catch (const Exception& e) {
      return e.Message().toStdString();
    }
  }

  // Asks for a reset code and resets Ann's password to kNewPassword through that proxy.
  void reset(TServerMethodsKMClient& proxy) {
    ASSERT_TRUE(proxy.AccountResetPW_req(kAnn));
    ASSERT_TRUE(proxy.AccountResetPW(kAnn, vault.latestCode(kAnn), EncryptPWD(kAnn, kNewPassword)));
  }

  VaultProcess vault;
  std::int32_t ann = 0;
};

TEST_F(Budget, AResetLetsTheNewPasswordInAtOnceFromAnySession) {
  RawClient loggedIn(vault);
  loggedIn.hello();
  loggedIn.logIn(kAnn, kPassword);
  spend();
  ASSERT_EQ(freshLogin(kPassword), spentText("15 minutes"));
  // A refused login checks nothing and unbinds nothing: a session logged in before goes on.
  EXPECT_EQ(loggedIn.callError("AccountLogin", loginArgs(kAnn, kPassword)).toStdString(),
            spentText("15 minutes"));
  EXPECT_EQ(loggedIn.callError("piGetList", {Value::int32(ann)}).toStdString(), "");

  {
    VaultClient resetter(vault);
    reset(resetter.proxy());
  }
  EXPECT_EQ(freshLogin(kNewPassword), "row");
  // The budget counts again from nothing.
  EXPECT_EQ(freshLogin(kPassword), "no row");
  spend(2);
  EXPECT_EQ(freshLogin(kNewPassword), spentText("15 minutes"));
}

TEST_F(Budget, TheSessionThatResetGetsInWhileOthersSpendItAndLendsThemNothing) {
  spend();
  // The program's way: one connection, closed and opened again around every action.
  VaultClient owner(vault);
  reset(owner.proxy());
  spend();
  // Every other session still meets the spent budget, with the new password too.
  EXPECT_EQ(freshLogin(kNewPassword), spentText("15 minutes"));

  owner.connection.Close();
  owner.connection.Open();
  ASSERT_EQ(loginOn(owner.connection, kNewPassword), "row");
  TServerMethodsKMClient proxy(owner.connection.DBXConnection());
  EXPECT_EQ(errorOf([&] { proxy.piGetList(ann); }).toStdString(), "");

  // The session has a few wrong passwords of its own, then it is like any other.
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(loginOn(owner.connection, QStringLiteral("typo %1").arg(i)), "no row") << i;
  EXPECT_EQ(loginOn(owner.connection, kNewPassword), spentText("15 minutes"));
}

class BudgetUnderFlood : public Budget {
 protected:
  BudgetUnderFlood() : Budget(QStringList{}) {}  // the budget the service runs with
};

TEST_F(BudgetUnderFlood, TheOwnerWhoJustResetLogsInWhileHundredsOfConnectionsKeepSpendingIt) {
  const Flood flood(
      vault.port(), 256,
      [](int i) {
        return wire::encodeCall(QStringLiteral("TServerMethodsKM.AccountLogin"),
                                loginArgs(kAnn, QStringLiteral("guess %1").arg(i)));
      },
      60s);
  ASSERT_TRUE(pollUntil([&] { return freshLogin(kPassword) == spentText("15 minutes"); }, 30000, 50))
      << "the flood did not spend the budget: " << freshLogin(kPassword);

  VaultClient owner(vault);
  EXPECT_EQ(loginOn(owner.connection, kPassword), spentText("15 minutes"));
  reset(owner.proxy());
  // The program logs in on its connection opened again: at once, while the flood's guesses crowd
  // into the hash queue of Ann's address, and again once they have spent the budget anew.
  const auto logsIn = [&](const char* when) {
    owner.connection.Close();
    const auto took = timed([&] {
      owner.connection.Open();
      EXPECT_EQ(loginOn(owner.connection, kNewPassword), "row") << when;
    });
    EXPECT_LT(took, 3000ms) << when;  // a sanitizer build on a shared machine
  };
  logsIn("right after the reset");
  ASSERT_TRUE(pollUntil([&] { return freshLogin(kNewPassword) == spentText("15 minutes"); }, 30000, 50))
      << "the flood did not spend the budget again";
  for (const char* when : {"with the budget spent again", "once more"}) logsIn(when);
  TServerMethodsKMClient proxy(owner.connection.DBXConnection());
  EXPECT_EQ(errorOf([&] { proxy.piGetList(ann); }).toStdString(), "");
  EXPECT_EQ(freshLogin(kNewPassword), spentText("15 minutes"));
}

}  // namespace
