// The main window as a whole: start-up, its layout and menus, the two states, setup, exit and clock.
#include <QMenu>
#include <QMenuBar>

#include "platform/rtl/DateUtils.h"
#include "support/MainWindowFixture.h"

namespace {
const QString kGuard = QStringLiteral("Your are not logged in.\r\nLogin then try again.");
const QString kExit = QStringLiteral("Exit Corvane Keymira?");
}  // namespace

using MainWindow = MainWindowFixture;

// A first start: no settings file at all, so the service is unknown and stays offline.
class FirstStart : public MainWindowFixture {
 protected:
  // An empty result here means the start finds no settings file.
  QString initialSettings() const override { return {}; }
};

TEST_F(FirstStart, WritesTheEndpointDefaultsThenAnEmptyEmail) {
  // The file must match byte for byte: three fixed leading bytes, then both sections with "\n"
  // line endings and a blank line after each section.
  const QByteArray expected = QByteArray("\xEF\xBB\xBF") +
                              "[Remote Server]\nServer IP=" + kDefaultServerHost.toUtf8() +
                              "\nServer port=45050\n\n[User Details]\nEmail=\n\n";
  QFile file(settingsPath());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), expected);
  EXPECT_TRUE(ui().eLoginEmail->text().isEmpty());
}

TEST_F(MainWindow, StartsOnTheLoginPageWithItsDesignedLayout) {
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Corvane Keymira"));
  // The designed client height is split between the central widget and the status bar.
  EXPECT_EQ(window->centralWidget()->height() + ui().StatusBar1->height(), 807);
  EXPECT_EQ(window->width(), 1122);
  EXPECT_EQ(ui().StatusBar1->height(), 28);
  EXPECT_TRUE(ui().tbLogin->isVisible());
  EXPECT_FALSE(ui().pMain->isVisible());
  EXPECT_EQ(ui().tbLogin->size(), QSize(839, 531));
  // The login panel sits at the centre of the central widget.
  EXPECT_EQ(ui().tbLogin->geometry().center(), window->centralWidget()->rect().center());
  EXPECT_EQ(ui().lblUser->text(), QStringLiteral("User not logged in"));
  EXPECT_EQ(ui().lblMsg->text(), QStringLiteral("You are not logged in."));
  // isVisibleTo(window) judges the widget against the window alone, so the check does not depend
  // on whether the window itself is shown.
  EXPECT_FALSE(ui().eClipBoard->isVisibleTo(window));
  EXPECT_TRUE(ui().sbGrpAll->isChecked());
  EXPECT_EQ(ui().lblGrpStatus->text(), QStringLiteral("Showing all items"));
  EXPECT_EQ(ui().eSearch->placeholderText(), QStringLiteral("use * for wildcard"));
  EXPECT_EQ(ui().eLoginPass->echoMode(), QLineEdit::Password);

  // Tab goes from the e-mail box to the password box, then "Forgot My Password", then "Login".
  const auto nextTabStop = [](QWidget* w) {
    // The do-while loop starts from the next widget, not from w itself, and skips widgets whose
    // focus policy lacks Tab focus.
    do w = w->nextInFocusChain();
    while (!(w->focusPolicy() & Qt::TabFocus));
    return w;
  };
  EXPECT_EQ(nextTabStop(ui().eLoginEmail), ui().eLoginPass);
  EXPECT_EQ(nextTabStop(ui().eLoginPass), ui().bResetPW);
  EXPECT_EQ(nextTabStop(ui().bResetPW), ui().bLogin);
}

TEST_F(MainWindow, MenusListTheirItemsInOrderWithSeparators) {
  QStringList menus;
  // Each top-level menu becomes "Title:item|item", with "-" standing for a separator, so both
  // order and separators are compared in one list.
  for (QAction* top : ui().MainMenu1->actions()) {
    QStringList items;
    for (QAction* item : top->menu()->actions())
      items << (item->isSeparator() ? QStringLiteral("-") : item->text());
    menus << top->text() + u':' + items.join(u'|');
  }
  EXPECT_EQ(menus, (QStringList{
                       QStringLiteral("System:Logout|-|Change Password|-|Setup|-|Close"),
                       QStringLiteral("Groups:All|-|Favourites|Personal|Work"),
                       QStringLiteral("Passwords:View Entry|-|New Entry|Edit Entry|Delete Selected Entry|-|"
                                      "Copy Login to Clipboard|Copy Password to Clipboard|-|Goto Website"),
                       QStringLiteral("Help:User Guide|-|About Corvane Keymira"),
                   }));
}

TEST_F(MainWindow, SetupAnswersTheSameInBothStates) {
  // Setup is reached both through the menu item and through the toolbar button. Running both
  // before and after login gives four messages.
  const std::function<void()> setups[] = {[&] { ui().MenuItem9->trigger(); }, [&] { ui().sbSetup->click(); }};
  for (const auto& setup : setups) setup();
  logInNewUser();
  for (const auto& setup : setups) setup();
  EXPECT_EQ(dialogs->texts(), QStringList(4, QStringLiteral("Nothing to setup")));
}

TEST_F(MainWindow, TheExitQuestionAnsweredNoKeepsTheProgramRunning) {
  logInNewUser();
  const std::pair<const char*, std::function<void()>> ways[] = {
      {"toolbar", [&] { ui().sbClose->click(); }},
      {"menu", [&] { ui().MenuItem24->trigger(); }},
      {"close box", [&] { window->close(); }},
      {"quit command",
       [] {
         // The quit is posted to run inside exec. If the No answer refuses it, the exit after 300
         // ms ends the loop so that the test can go on.
         QTimer::singleShot(0, [] { QCoreApplication::quit(); });
         QTimer::singleShot(300, [] { QCoreApplication::exit(0); });
         QCoreApplication::exec();
       }},
  };
  for (const auto& [name, closeIt] : ways) {
    SCOPED_TRACE(name);
    dialogs->clear();
    // One No is queued for each way, so every way meets exactly one question.
    dialogs->answer(mrNo);
    closeIt();
    EXPECT_EQ(dialogs->questions(), QStringList{kExit});
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(ui().pMain->isVisible());
    EXPECT_TRUE(dmDatabase->ud.LoggedIn);
  }
  // A Yes then lets the toolbar button close the window.
  dialogs->answer(mrYes);
  ui().sbClose->click();
  EXPECT_FALSE(window->isVisible());
}

TEST_F(MainWindow, LogoutReturnsToTheLoginPageEmptiesTheGridAndKeepsSearchAndGroup) {
  const TestUser user = logInNewUser();
  addEntry(user, {QStringLiteral("Bank"), QStringLiteral("ada"), QStringLiteral("pw")});
  ui().sbRefetch->click();
  ui().eSearch->setText(QStringLiteral("B"));
  ui().sbGrpWork->click();
  // Logout is expected to keep the Verified flag as it was.
  const bool verified = dmDatabase->ud.Verified;

  ui().miLogout->trigger();
  EXPECT_TRUE(ui().tbLogin->isVisible());
  EXPECT_FALSE(ui().pMain->isVisible());
  EXPECT_EQ(ui().lblUser->text(), QStringLiteral("User not logged in"));
  EXPECT_EQ(ui().eLoginEmail->text(), user.email);
  EXPECT_EQ(ui().gPL->RowCount(), 1);
  // Unhiding every row reveals any row the search or group filter had only hidden. A count still
  // at 1 shows that logout removed the rows.
  ui().gPL->UnHideRowsAll();
  EXPECT_EQ(ui().gPL->RowCount(), 1) << "rows the filter hid outlived the logout";
  EXPECT_EQ(ui().eSearch->text(), QStringLiteral("B"));
  EXPECT_TRUE(ui().sbGrpWork->isChecked());
  const TUserLogin& ud = dmDatabase->ud;
  EXPECT_FALSE(ud.LoggedIn);
  EXPECT_EQ(ud.UserID, 0);
  EXPECT_TRUE(ud.FirstName.isEmpty() && ud.LastName.isEmpty() && ud.Email.isEmpty());
  EXPECT_EQ(ud.Verified, verified);

  // A second logout only says so.
  ui().miLogout->trigger();
  EXPECT_EQ(dialogs->texts(), QStringList{QStringLiteral("You are not logged in.")});
}

TEST_F(MainWindow, AGroupsMenuItemWhileLoggedOutOnlyShowsTheGuardsMessage) {
  ui().mGrpWork->trigger();
  EXPECT_EQ(dialogs->texts(), QStringList{kGuard});
  EXPECT_TRUE(ui().sbGrpAll->isChecked());
  EXPECT_EQ(ui().lblGrpStatus->text(), QStringLiteral("Showing all items"));
}

TEST_F(MainWindow, TheClockShowsTheDateAndTimeAfterTwoBlanks) {
  // The clock label may start out empty, so the test waits up to three seconds for its first text.
  ASSERT_TRUE(waitUntil([&] { return !ui().lTimer->text().isEmpty(); }, 3000));
  const QString text = ui().lTimer->text();
  EXPECT_TRUE(text.startsWith(QStringLiteral("  "))) << text.toStdString();
  QDateTime shown;
  // After the two leading blanks, the rest of the label must parse as a date and time within two
  // seconds of now.
  EXPECT_TRUE(TryStrToDateTime(text.mid(2), shown)) << text.toStdString();
  EXPECT_LE(std::abs(shown.secsTo(Now())), 2);
}
