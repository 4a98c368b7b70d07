// The login page: accepted and refused logins with their messages, the offline questions, the Enter key.
#include <QKeyEvent>
#include <QTest>

#include "common/Unit_commonFn.h"
#include "support/MainWindowFixture.h"

namespace {
const QString kNotVerified =
    QStringLiteral("You are not a verified user.\r\nPlease verify your account then try again.");
const QString kNotActive =
    QStringLiteral("You are not an active user.\r\nPlease contact Corvane for any queries.");
const QString kFailed = QStringLiteral("Login failed, try again.");
const QString kAskLogin = QStringLiteral("You are not online, still try logging in?");
const QString kAskLoad = QStringLiteral("You are not online, still try loading data?");

QString savedEmail(const QString& settings) {
  for (const QString& line : settings.split(u'\n'))
    if (line.startsWith(QStringLiteral("Email="))) return line.mid(6);
  return QStringLiteral("<none>");
}

void sendKey(QWidget* target, QEvent::Type type, int key) {
  // A Return event carries "\r" as its text, as a real key press does. Other keys carry no text.
  QKeyEvent event(type, key, Qt::NoModifier, key == Qt::Key_Return ? QStringLiteral("\r") : QString());
  // sendEvent delivers the event synchronously to the target, whatever has focus.
  QCoreApplication::sendEvent(target, &event);
}
}  // namespace

using Login = MainWindowFixture;

TEST_F(Login, AnAcceptedLoginShowsTheVaultPanelAndKeepsTheAddressAsTyped) {
  const TestUser user = createUser(QStringLiteral("grace@example.org"), QStringLiteral("pw-1"),
                                   QStringLiteral("Grace"), QStringLiteral("Hopper"));
  // Waiting until the window reports online keeps the offline question from appearing during the
  // login.
  ASSERT_TRUE(waitOnline());
  logIn(user.email, user.password);

  EXPECT_TRUE(dialogs->texts().isEmpty()) << dialogs->texts().join(u'|').toStdString();
  EXPECT_TRUE(ui().pMain->isVisible());
  EXPECT_FALSE(ui().tbLogin->isVisible());
  // The label is built from the first and last names given to createUser.
  EXPECT_EQ(ui().lblUser->text(), QStringLiteral("Logged in (Grace Hopper)"));
  EXPECT_TRUE(ui().eLoginPass->text().isEmpty());
  EXPECT_EQ(savedEmail(settingsText()), user.email);
  EXPECT_TRUE(dmDatabase->ud.LoggedIn);
}

TEST_F(Login, RefusedLoginsShowTheirMessageAndStayOnTheLoginPage) {
  // The accounts are: one verified and active, one unverified, one verified but made inactive, and
  // one neither verified nor active.
  const TestUser verified = createUser(QStringLiteral("v@example.org"), QStringLiteral("right"));
  vault.createAccount(QStringLiteral("u@example.org"), QStringLiteral("pw"), false);
  const TestUser inactive = createUser(QStringLiteral("i@example.org"), QStringLiteral("pw"));
  vault.setActive(inactive.email, false);
  vault.createAccount(QStringLiteral("b@example.org"), QStringLiteral("pw"), false);
  vault.setActive(QStringLiteral("b@example.org"), false);

  struct Case {
    QString email;
    QString password;
    QString message;
    QString savedEmail;  // the settings' "Email" afterwards
    bool loggedIn;       // ud.LoggedIn afterwards
  };
  const Case cases[] = {
      {verified.email, QStringLiteral("wrong"), kFailed, QString(), false},
      {QString(), QString(), kFailed, QString(), false},
      {QStringLiteral("no-at-sign"), QStringLiteral("right"), kFailed, QString(), false},
      {QStringLiteral("u@example.org"), QStringLiteral("pw"), kNotVerified, QStringLiteral("u@example.org"),
       true},
      {inactive.email, QStringLiteral("pw"), kNotActive, inactive.email, true},
      // Neither verified nor active: verifying comes first, so that is what the user is asked to do.
      {QStringLiteral("b@example.org"), QStringLiteral("pw"), kNotVerified, QStringLiteral("b@example.org"),
       true},
  };
  ASSERT_TRUE(waitOnline());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.email.toStdString());
    // The flag, the saved e-mail and the dialogs are reset for each case, so that no case sees
    // what the previous one left.
    dmDatabase->ud.LoggedIn = false;
    setConfigDataStr(QStringLiteral("User Details"), QStringLiteral("Email"), QString());
    dialogs->clear();
    logIn(c.email, c.password);
    EXPECT_EQ(dialogs->texts(), QStringList{c.message});
    EXPECT_TRUE(ui().tbLogin->isVisible());
    EXPECT_FALSE(ui().pMain->isVisible());
    // A refused login leaves the typed password in its box.
    EXPECT_EQ(ui().eLoginPass->text(), c.password);
    EXPECT_EQ(savedEmail(settingsText()), c.savedEmail);
    // For the unverified and inactive cases the table expects LoggedIn to be true and the e-mail
    // to be saved, although the login page stays up.
    EXPECT_EQ(dmDatabase->ud.LoggedIn, c.loggedIn);
  }
}

TEST_F(Login, WhileTheAccountsWrongPasswordBudgetIsSpentTheErrorBoxSaysSoAndNothingIsKept) {
  const TestUser user = createUser();
  {
    VaultClient outsider(vault);
    // Twenty wrong digests are sent over a separate connection, so the window's own login meets an
    // account whose budget is already spent.
    for (int i = 0; i < 20; ++i)
      outsider.proxy().AccountLogin(user.email, EncryptPWD(user.email, QStringLiteral("guess %1").arg(i)));
  }
  ASSERT_TRUE(waitOnline());
  const QString savedBefore = savedEmail(settingsText());
  ui().eLoginEmail->clear();
  // The address and password are typed key by key and the button is clicked with the mouse, as a
  // user would do it.
  QTest::keyClicks(ui().eLoginEmail, user.email);
  QTest::keyClicks(ui().eLoginPass, user.password);
  QTest::mouseClick(ui().bLogin, Qt::LeftButton);

  // Never "Login failed, try again.": the owner learns why, how long, and the way out.
  EXPECT_EQ(
      dialogs->errors().join(u'|').toStdString(),
      "Too many wrong passwords for this account. Try again in 15 minutes, or reset your password to log "
      "in now.");
  EXPECT_TRUE(dialogs->messages().isEmpty()) << dialogs->messages().join(u'|').toStdString();
  EXPECT_FALSE(dmDatabase->ud.LoggedIn);
  EXPECT_TRUE(ui().tbLogin->isVisible());
  EXPECT_FALSE(ui().pMain->isVisible());
  EXPECT_EQ(ui().eLoginPass->text(), user.password);
  EXPECT_EQ(savedEmail(settingsText()), savedBefore);
}

TEST_F(Login, OfflineQuestionsLetOnlyYesGoOn) {
  const TestUser user = createUser();
  // The service is up but reported offline: both questions come, in order, and Yes goes on.
  StopConnectionMonitor();
  window->Online = false;
  // Answers are consumed in the order the questions come: the first goes to the login question,
  // the second to the load question.
  dialogs->answer(mrYes);
  dialogs->answer(mrYes);
  logIn(user.email, user.password);
  EXPECT_EQ(dialogs->questions(), (QStringList{kAskLogin, kAskLoad}));
  EXPECT_TRUE(ui().pMain->isVisible());
  // The new user has no entries, so after the load only the header row is there.
  EXPECT_EQ(ui().gPL->RowCount(), 1);

  // No to the login question: nothing happens, not even a message.
  ui().miLogout->trigger();
  dialogs->clear();
  dialogs->answer(mrNo);
  logIn(user.email, user.password);
  EXPECT_EQ(dialogs->texts(), QStringList{kAskLogin});
  EXPECT_FALSE(dmDatabase->ud.LoggedIn);
  EXPECT_TRUE(ui().tbLogin->isVisible());
}

TEST_F(Login, OfflineAndServiceDownYesEndsInTheFailureMessage) {
  vault.stop();
  // Waits for the monitor to report offline, so the login asks its question before it tries the
  // stopped service.
  ASSERT_TRUE(waitOnline(false));
  dialogs->answer(mrYes);
  logIn(QStringLiteral("ada@example.org"), QStringLiteral("pw"));
  // After Yes the attempt reaches the stopped service and ends in the failure message, which
  // follows the question.
  EXPECT_EQ(dialogs->texts(), (QStringList{kAskLogin, kFailed}));
}

TEST_F(Login, EnterInThePasswordBoxLogsInOnlyWhenItWentDownThere) {
  const TestUser user = createUser();
  ASSERT_TRUE(waitOnline());
  ui().eLoginEmail->setText(user.email);
  ui().eLoginPass->setText(user.password);

  // The release of an Enter pressed elsewhere (say, on the message box it closed) does nothing, and
  // Enter in the e-mail box does nothing.
  sendKey(ui().eLoginPass, QEvent::KeyRelease, Qt::Key_Return);
  sendKey(ui().eLoginEmail, QEvent::KeyPress, Qt::Key_Return);
  sendKey(ui().eLoginEmail, QEvent::KeyRelease, Qt::Key_Return);
  sendKey(ui().eLoginPass, QEvent::KeyPress, Qt::Key_A);
  sendKey(ui().eLoginPass, QEvent::KeyRelease, Qt::Key_A);
  EXPECT_FALSE(dmDatabase->ud.LoggedIn);

  sendKey(ui().eLoginPass, QEvent::KeyPress, Qt::Key_Return);
  sendKey(ui().eLoginPass, QEvent::KeyRelease, Qt::Key_Return);
  EXPECT_TRUE(dmDatabase->ud.LoggedIn);
  EXPECT_TRUE(ui().pMain->isVisible());
  EXPECT_TRUE(dialogs->texts().isEmpty());
}

TEST_F(Login, AFocusedButtonOfTheWindowAnswersEnterWithoutBeingTheDefault) {
  const QString kOffline = QStringLiteral("You are not online, try when you are online.");
  StopConnectionMonitor();
  // The offline message confirms each click exactly once, so the count of dialog texts is the
  // count of clicks.
  window->Online = false;  // "Reset Password" then only says so, once per click
  struct Case {
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
    bool autoRepeat;
    int clicks;
  };
  const Case cases[] = {
      {"return", Qt::Key_Return, Qt::NoModifier, false, 1},
      {"keypad enter", Qt::Key_Enter, Qt::KeypadModifier, false, 1},
      {"held return repeats nothing", Qt::Key_Return, Qt::NoModifier, true, 0},
      {"ctrl+return", Qt::Key_Return, Qt::ControlModifier, false, 0},
  };
  for (const Case& c : cases) {
    dialogs->clear();
    ui().bResetPW->setFocus();
    QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers, QString(), c.autoRepeat);
    QCoreApplication::sendEvent(ui().bResetPW, &press);
    // QStringList(c.clicks, kOffline) holds c.clicks copies of the message, so a case expecting 0
    // clicks expects no dialog at all.
    EXPECT_EQ(dialogs->texts(), QStringList(c.clicks, kOffline)) << c.name;
  }
  // No button of the window may be a default or autoDefault button. Enter therefore reaches only
  // the focused button, through its own handling.
  for (const QPushButton* button : window->findChildren<QPushButton*>())
    EXPECT_FALSE(button->isDefault() || button->autoDefault()) << button->objectName().toStdString();
}
