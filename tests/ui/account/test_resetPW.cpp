// The reset-password dialog: both steps, their checks, the trimmed code, the silent end without a
// service, and a login with the new password, also while others spend the account's wrong-password
// budget.
#include <QTest>

#include "AccountFixture.h"
#include "common/Unit_commonFn.h"
#include "support/ErrorOf.h"
#include "support/Flood.h"
#include "support/Timing.h"
#include "ui/form_ResetPW.h"

namespace {
// The expected message texts, compared verbatim with what the dialog shows.
const QString kNoAddress = QStringLiteral("Please enter login email.");
const QString kCodeSent =
    QStringLiteral("Passowrd reset code is generated succesfully.\r\nPlease check you email now.");
const QString kCodeFailed = QStringLiteral("Failed to generate reset code, please try again later.");
const QString kReset = QStringLiteral("Password is reset succesfully.");
const QString kResetFailed = QStringLiteral("Failed to reset password, please try again later.");

// The defaults fill both steps so that every check passes; a case overrides only the fields it
// names.
struct Reset {
  QString email = QStringLiteral("ada@example.org");
  QString code = QStringLiteral("123456");
  QString next = QStringLiteral("n3w-pass");
  QString repeated = QStringLiteral("n3w-pass");
};

void fill(TformResetPW& d, const Reset& r) {
  setEdits(d, {{"eLoginEmail", r.email}, {"eVC", r.code}, {"eNPW", r.next}, {"eVNPW", r.repeated}});
}

// Stores the address under "User Details"/"Email" in the configuration, from which the dialog
// fills its address field, as checked in the first test.
void rememberLogin(const QString& email) {
  setConfigDataStr(QStringLiteral("User Details"), QStringLiteral("Email"), email);
}
}  // namespace

using ResetPasswordDialog = AccountFixture;
using RecordedReset = RecordedAccountFixture;

TEST_F(ResetPasswordDialog, StepOneThenStepTwoWithThePastedCodeThenTheLogin) {
  const TestUser user = createUser();
  rememberLogin(user.email);
  ASSERT_TRUE(waitOnline());
  // Taken before the dialog opens, to show afterwards that the reset leaves the login page's
  // address alone.
  const QString loginPageAddress = ui().eLoginEmail->text();
  int result = 0;
  onNextDialog<TformResetPW>([&](TformResetPW& d) {
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Corvane Keymira - Reset Password"));
    EXPECT_EQ(part<QLineEdit>(d, "eLoginEmail")->text(), user.email);
    part<QPushButton>(d, "bRCReq")->click();
    // The code the service issued for this address in step one.
    const QString code = vault.latestCode(user.email);
    ASSERT_FALSE(code.isEmpty());
    // The code is wrapped in blanks, a tab and CR LF, as a paste might bring it; step two must
    // trim them for the reset to succeed.
    fill(d, {user.email, QStringLiteral("  \t") + code + QStringLiteral(" \r\n"), "n3w-pass", "n3w-pass"});
    part<QPushButton>(d, "Button1")->click();
    result = d.ModalResult();
  });
  ui().bResetPW->click();
  // One message per step, step one's first.
  EXPECT_EQ(dialogs->texts(), (QStringList{kCodeSent, kReset}));
  EXPECT_EQ(result, mrOk);
  EXPECT_EQ(ui().eLoginEmail->text(), loginPageAddress);

  expectLogsIn(user.email, QStringLiteral("n3w-pass"));
}

TEST_F(ResetPasswordDialog, LetsItsOwnerInWhileAFloodOfGuessesKeepsTheBudgetSpent) {
  const TestUser user = createUser();
  const QString next = QStringLiteral("n3w-pass");
  // The service's text for an account whose wrong-password budget is spent.
  const std::string spent =
      "Too many wrong passwords for this account. Try again in 15 minutes, or reset your password to log in "
      "now.";
  // Another client's login with that password, in a session of its own: its error, or "" if it got in.
  const auto othersLogin = [&](const QString& password) {
    // A client of its own, so its failures and sessions never touch the window's session.
    VaultClient other(vault);
    return errorOf([&] { other.logIn(user.email, password); }).toStdString();
  };
  // Keeps sending login calls for the account, each digesting a different wrong password "guess i"
  // as the client does, for up to 50 seconds.
  const Flood flood(
      vault.port(), 256,
      [&](int i) {
        return wire::encodeCall(
            QStringLiteral("TServerMethodsKM.AccountLogin"),
            {wire::Value::text(user.email),
             wire::Value::text(EncryptPWD(user.email, QStringLiteral("guess %1").arg(i)))});
      },
      std::chrono::seconds(50));
  // Waits until even the correct password gets the spent answer, which shows the flood has used up
  // the budget.
  ASSERT_TRUE(pollUntil([&] { return othersLogin(user.password) == spent; }, 30000, 50));
  ASSERT_TRUE(waitOnline());
  // Clears the fields and messages, then types and clicks like a user, so the login goes through
  // the page's own handlers.
  const auto typeAndLogIn = [&](const QString& password) {
    dialogs->clear();
    ui().eLoginEmail->clear();
    ui().eLoginPass->clear();
    QTest::keyClicks(ui().eLoginEmail, user.email);
    QTest::keyClicks(ui().eLoginPass, password);
    QTest::mouseClick(ui().bLogin, Qt::LeftButton);
  };
  typeAndLogIn(user.password);
  // With the budget spent, the right password is refused with the service's text as the only
  // error.
  EXPECT_EQ(dialogs->errors().join(u'|').toStdString(), spent);

  dialogs->clear();
  onNextDialog<TformResetPW>([&](TformResetPW& d) {
    // The field is empty because no successful login ever stored this address.
    QTest::keyClicks(part<QLineEdit>(d, "eLoginEmail"), user.email);  // no login stored it
    QTest::mouseClick(part<QPushButton>(d, "bRCReq"), Qt::LeftButton);
    QTest::keyClicks(part<QLineEdit>(d, "eVC"), vault.latestCode(user.email));
    QTest::keyClicks(part<QLineEdit>(d, "eNPW"), next);
    QTest::keyClicks(part<QLineEdit>(d, "eVNPW"), next);
    QTest::mouseClick(part<QPushButton>(d, "Button1"), Qt::LeftButton);
  });
  QTest::mouseClick(ui().bResetPW, Qt::LeftButton);
  ASSERT_EQ(dialogs->texts(), (QStringList{kCodeSent, kReset})) << shown();
  // The reset emptied the budget; the flood has spent it again before the owner logs in.
  ASSERT_TRUE(pollUntil([&] { return othersLogin(next) == spent; }, 30000, 50));

  // By now the flood has spent the budget again after the reset emptied it, so getting in here
  // shows the new password logs in while the budget is spent.
  typeAndLogIn(next);
  EXPECT_TRUE(dialogs->texts().isEmpty()) << shown();
  EXPECT_TRUE(ui().pMain->isVisible());
}

TEST_F(ResetPasswordDialog, TheServiceRefusalsKeepTheDialogOpen) {
  const TestUser user = createUser();
  ASSERT_TRUE(waitOnline());
  onNextDialog<TformResetPW>([&](TformResetPW& d) {
    // No login address is stored, so the dialog opens with an empty address.
    EXPECT_TRUE(part<QLineEdit>(d, "eLoginEmail")->text().isEmpty());
    // Step one for an unknown address gives the code failure.
    fill(d, {.email = "nobody@example.org"});
    part<QPushButton>(d, "bRCReq")->click();
    // Step two with a wrong code gives the reset failure; the dialog stays open and keeps the
    // typed code.
    fill(d, {.email = user.email, .code = "000000"});
    part<QPushButton>(d, "Button1")->click();
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(part<QLineEdit>(d, "eVC")->text(), QStringLiteral("000000"));
  });
  ui().bResetPW->click();
  EXPECT_EQ(dialogs->texts(), (QStringList{kCodeFailed, kResetFailed}));

  // The old password still holds.
  expectLogsIn(user.email, user.password);
}

// Each case refuses before the service is reached; stepOne chooses which of the two buttons is
// pressed.
TEST_F(RecordedReset, ChecksOfBothStepsRunInOrder) {
  struct Case {
    const char* why;
    Reset input;
    bool stepOne;
    QString message;
  };
  const Case cases[] = {
      {"step 1 without address", {.email = ""}, true, kNoAddress},
      {"step 2 without address", {.email = "", .next = ""}, false, kNoAddress},
      {"no new password", {.next = ""}, false, QStringLiteral("Please enter new password.")},
      {"5 characters",
       {.next = "12345", .repeated = "12345"},
       false,
       QStringLiteral("New password cannot be less than 6 digits.")},
      {"no repetition", {.repeated = ""}, false, QStringLiteral("Please verify new password.")},
      {"letter case",
       {.repeated = "N3W-PASS"},
       false,
       QStringLiteral("New and verify password do not match.")},
  };
  ASSERT_TRUE(waitOnline());
  onNextDialog<TformResetPW>([&](TformResetPW& d) {
    // The button depends on the case: bRCReq for step one, Button1 for step two.
    expectEachRefused(d, cases, fill, [](const Case& c) { return c.stepOne ? "bRCReq" : "Button1"; });
  });
  ui().bResetPW->click();
  // No refused case reaches either service method.
  EXPECT_EQ(recorder.calls(QStringLiteral("AccountResetPW_req")), 0);
  EXPECT_EQ(recorder.calls(QStringLiteral("AccountResetPW")), 0);
}

TEST_F(RecordedReset, StepTwoSendsTheAddressAsTypedAndTheCodeTrimmed) {
  struct Case {
    Reset input;
    QString sentCode;
  };
  const Case cases[] = {
      {{.email = "ada@example.org ", .code = " \t12 34\r\n"}, QStringLiteral("12 34")},
      {{.code = QStringLiteral("\u0001x\u001f ")}, QStringLiteral("x")},
      {{.code = ""}, QString()},
      // No at sign, no digest: it goes empty and the service answers.
      {{.email = "ada.example.org", .next = "123456", .repeated = "123456"}, QStringLiteral("123456")},
  };
  ASSERT_TRUE(waitOnline());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.email.toStdString());
    onNextDialog<TformResetPW>([&](TformResetPW& d) {
      fill(d, c.input);
      part<QPushButton>(d, "Button1")->click();
    });
    ui().bResetPW->click();
    // The latest call's three arguments: address, code and password digest.
    const std::vector<wire::Value> args = recorder.lastArguments(QStringLiteral("AccountResetPW"));
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(args[0].asText(), c.input.email);
    EXPECT_EQ(args[1].asText(), c.sentCode);
    // The digest is computed from the address as typed, so a trailing blank changes it.
    EXPECT_EQ(args[2].asText(), EncryptPWD(c.input.email, c.input.next));
  }
}

TEST_F(ResetPasswordDialog, WithoutTheServiceBothStepsEndSilently) {
  ASSERT_TRUE(waitOnline());
  onNextDialog<TformResetPW>([&](TformResetPW& d) {
    // Stopping the service inside the dialog means both steps meet no service: neither shows a
    // message, and the dialog stays open.
    vault.stop();
    fill(d, {});
    part<QPushButton>(d, "bRCReq")->click();
    part<QPushButton>(d, "Button1")->click();
    EXPECT_TRUE(d.isVisible());
  });
  ui().bResetPW->click();
  EXPECT_TRUE(dialogs->texts().isEmpty()) << shown();
}

// Offline, the login page shows its own message and no dialog opens.
TEST_F(ResetPasswordDialog, OfflineTheDialogDoesNotOpen) {
  goOffline();
  onNextDialog<TformResetPW>([](TformResetPW&) { ADD_FAILURE() << "opened while offline"; });
  ui().bResetPW->click();
  EXPECT_FALSE(dialogShown());
  EXPECT_EQ(dialogs->texts(), QStringList{QStringLiteral("You are not online, try when you are online.")});
}
