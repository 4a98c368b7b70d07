// The change-password dialog: the opener's guards, its checks, and a login with the new password.
#include "AccountFixture.h"
#include "ui/form_ChangePW.h"

namespace {
// The expected message texts, compared verbatim with what the dialog shows.
const QString kChanged = QStringLiteral("Password is changed succesfully.");
const QString kFailed = QStringLiteral("Failed to change password, please try again later.");

// The defaults make a change that passes every check; each case overrides only the fields it
// names, e.g. {.next = ""} keeps the current and repeated passwords.
struct Change {
  QString current = QStringLiteral("Secret#123");
  QString next = QStringLiteral("n3w-pass");
  QString repeated = QStringLiteral("n3w-pass");
};

void fill(TformChangePW& d, const Change& c) {
  setEdits(d, {{"ePW", c.current}, {"eNPW", c.next}, {"eVerifyNPW", c.repeated}});
}
}  // namespace

using ChangePasswordDialog = AccountFixture;

// Without a login, and then logged in but offline, the menu item shows its message and the dialog
// never opens.
TEST_F(ChangePasswordDialog, TheOpenerNeedsALoginAndTheService) {
  onNextDialog<TformChangePW>([](TformChangePW&) { ADD_FAILURE() << "opened"; });
  ui().miChangePW->trigger();
  EXPECT_EQ(dialogs->texts(),
            QStringList{QStringLiteral("Your are not logged in.\r\nLogin then try again.")});

  logInNewUser();
  goOffline();
  // Cleared so that only the offline message is compared, not the one from the first attempt.
  dialogs->clear();
  ui().miChangePW->trigger();
  EXPECT_EQ(dialogs->texts(),
            QStringList{QStringLiteral("No access to the cloud.\r\nPlease try again when you are online.")});
  EXPECT_FALSE(dialogShown());
}

TEST_F(ChangePasswordDialog, ChecksRunInOrderWithTheTextsAsTyped) {
  using Case = Refused<Change>;
  // The combined cases show the precedence of the checks: "everything empty" reports the current
  // password first, and "short and unrepeated" reports the length before the missing repetition.
  const Case cases[] = {
      {"no current", {.current = ""}, QStringLiteral("Please enter existing password.")},
      {"no new", {.next = ""}, QStringLiteral("Please enter new password.")},
      {"5 characters",
       {.next = "12345", .repeated = "12345"},
       QStringLiteral("New password cannot be less than 6 digits.")},
      {"no repetition", {.repeated = ""}, QStringLiteral("Please verify new password.")},
      {"letter case", {.repeated = "N3W-PASS"}, QStringLiteral("New and verify password do not match.")},
      {"everything empty",
       {.current = "", .next = "", .repeated = ""},
       QStringLiteral("Please enter existing password.")},
      {"short and unrepeated",
       {.next = "abc", .repeated = ""},
       QStringLiteral("New password cannot be less than 6 digits.")},
      // Blanks count; six characters pass; the current password is judged by the service alone.
      {"blanks", {.current = " ", .next = "      ", .repeated = "      "}, kFailed},
  };
  logInNewUser();
  onNextDialog<TformChangePW>([&](TformChangePW& d) {
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Corvane Keymira - Change Password"));
    // After each refusal the callback checks that the new-password field still holds what was
    // typed, so a refusal does not clear the form.
    expectEachRefused(d, cases, fill, "Button1",
                      [&](const Case& c) { EXPECT_EQ(part<QLineEdit>(d, "eNPW")->text(), c.input.next); });
  });
  ui().miChangePW->trigger();
  EXPECT_TRUE(dialogShown());
}

TEST_F(ChangePasswordDialog, TheNewPasswordLogsInAndTheOldOneNoLonger) {
  const TestUser user = logInNewUser();
  int result = 0;
  onNextDialog<TformChangePW>([&](TformChangePW& d) {
    fill(d, {.current = user.password, .next = "n3w-pass", .repeated = "n3w-pass"});
    part<QPushButton>(d, "Button1")->click();
    result = d.ModalResult();
  });
  ui().miChangePW->trigger();
  EXPECT_EQ(dialogs->texts(), QStringList{kChanged});
  EXPECT_EQ(result, mrOk);
  // The session stays logged in after the change.
  EXPECT_TRUE(dmDatabase->ud.LoggedIn);

  ui().miLogout->trigger();
  dialogs->clear();
  // After a logout the old password is refused, and the new one then gets in.
  logIn(user.email, user.password);
  EXPECT_EQ(dialogs->texts(), QStringList{QStringLiteral("Login failed, try again.")});
  expectLogsIn(user.email, QStringLiteral("n3w-pass"));
}

// With the database connection closed, pressing Button1 shows an error, the dialog stays open, and
// Button2 still cancels it.
TEST_F(ChangePasswordDialog, AClosedConnectionShowsItsErrorAndKeepsTheDialog) {
  const TestUser user = logInNewUser();
  onNextDialog<TformChangePW>([&](TformChangePW& d) {
    // Left closed, as a failed list load would leave it: the dialog does not reopen it.
    dmDatabase->sqlCon->Close();
    fill(d, {.current = user.password});
    part<QPushButton>(d, "Button1")->click();
    // Visible after the error means the failed change did not end the dialog.
    EXPECT_TRUE(d.isVisible());
    part<QPushButton>(d, "Button2")->click();
    EXPECT_EQ(d.ModalResult(), mrCancel);
  });
  ui().miChangePW->trigger();
  // The connection failure is shown as an error, not as a message, and it is the only text shown.
  EXPECT_EQ(
      dialogs->errors(),
      QStringList{QStringLiteral("Connection cannot be nil.  Make sure the connection has been opened.")});
  EXPECT_TRUE(dialogs->messages().isEmpty()) << shown();
}
