// The entry actions of the main window against the stand-in service: their checks in order, the
// clipboard, delete, the reload after a change, the grid's double click and "Goto URL".
#include <QAbstractButton>
#include <QAction>
#include <QClipboard>
#include <QMimeData>
#include <utility>

#include "EntryControls.h"
#include "platform/rtl/DateUtils.h"
#include "support/ChildProcesses.h"
#include "support/Clicks.h"
#include "support/MainWindowFixture.h"
#include "support/QtPrinters.h"

using namespace EntryListRow;

namespace {

// Compared verbatim against what the scripted dialogs recorded, including their carriage-return
// line breaks.
const QString kNotLoggedIn = QStringLiteral("Your are not logged in.\r\nLogin then try again.");
const QString kNoData = QStringLiteral("No data in the list.");
const QString kNoneSelected = QStringLiteral("No data is selected.");
const QString kOffline = QStringLiteral("No access to the cloud.\r\nPlease try again when you are online.");
const QString kDeleteQuestion = QStringLiteral(
    "You are about to delete selected entry!\r\nIt will be permanently deleted.\r\n\r\nDelete it now?");
// MIME format checked on the clipboard: a copied password must carry it with the value "secret",
// and a copied login must not carry it at all.
const QString kPasswordHint = QStringLiteral("x-kde-passwordManagerHint");

}  // namespace

class EntryActions : public MainWindowFixture {
 protected:
  // The toolbar buttons of the actions that work on the selected row.
  std::vector<QAbstractButton*> rowButtons() {
    // These six actions need a selected row, so they share the no-data and nothing-selected
    // checks, unlike New.
    return {ui().sbViewPW, ui().sbEditPW, ui().sbDelPW, ui().sbGoToURL, ui().sbCopyLN, ui().sbCopyPW};
  }

  // Logs in with one entry "Bank" in the list, selected.
  TestUser logInWithBank(const QString& login = QStringLiteral("ada.l")) {
    // Row 0 of gPL is the header, so one entry gives a row count of 2 and is selected as row 1.
    const TestUser user = logInNewUser();
    addEntry(user, {QStringLiteral("Bank"), login, QStringLiteral("s3cret"),
                    QStringLiteral("https://bank.example"), QString(), kGroupPersonal, true});
    ui().sbRefetch->click();
    EXPECT_EQ(ui().gPL->RowCount(), 2);
    ui().gPL->SetSelected(1);
    return user;
  }

  void goOffline() {
    // Waits until the program itself sees the service as gone, so the next action meets the
    // offline state rather than a stale online flag.
    vault.stop();
    ASSERT_TRUE(waitOnline(false));
  }

  // The title of the modal dialog the next action opens; the runner then closes it with Cancel.
  QString titleOfNextDialog(const std::function<void()>& action) {
    QString title;
    // The hook runs when the dialog is shown and only reads its title. If the hook is still
    // pending afterwards, no dialog opened, and ClearModalHooks keeps an unused hook from firing
    // in a later step.
    TForm::PushModalHook([&](TForm& form) { title = form.windowTitle(); });
    action();
    EXPECT_EQ(TForm::PendingModalHooks(), 0) << "no dialog opened";
    TForm::ClearModalHooks();
    return title;
  }

  std::vector<QString> titlesShown() {
    std::vector<QString> titles;
    // gridRows leaves out the header, so these are the titles of the visible entries in grid
    // order.
    for (const QStringList& row : gridRows()) titles.push_back(row[kAccountTitle]);
    return titles;
  }

  static QString name(const QObject* object) { return object->objectName(); }
};

TEST_F(EntryActions, LoggedOutEveryActionAsksForALoginAndDoesNothingElse) {
  // Each action is paired with its name so that a failing expectation says which one failed.
  std::vector<std::pair<QString, std::function<void()>>> actions;
  for (QAbstractButton* button : rowButtons())
    actions.emplace_back(name(button), [button] { button->click(); });
  actions.emplace_back(QStringLiteral("sbNewPW"), [this] { ui().sbNewPW->click(); });
  for (QAction* item :
       {ui().MenuItem10, ui().mNewPE, ui().mEditPE, ui().mDelPE, ui().mCopyLN, ui().mCopyPW, ui().mGotoURL})
    actions.emplace_back(name(item), [item] { item->trigger(); });
  // The grid is hidden while logged out, so no hand reaches it: this checks the handler's own guard.
  actions.emplace_back(QStringLiteral("double click"), [this] { emit ui().gPL->DblClick(); });
  ASSERT_TRUE(waitOnline());

  // The box log is cleared before each action, so each one must produce exactly the one login
  // message by itself.
  for (const auto& [what, run] : actions) {
    dialogs->clear();
    run();
    EXPECT_EQ(dialogs->texts(), QStringList{kNotLoggedIn}) << what.toStdString();
  }
}

TEST_F(EntryActions, WithNoRowShownTheRowActionsSayThereIsNoData) {
  const TestUser user = logInNewUser();
  // Phase 0 has an empty list; in phase 1 a row exists, but the filter "zz" hides it. Both must
  // read as no data, while New, which needs no row, opens its dialog silently in both.
  for (int phase = 0; phase < 2; ++phase) {
    if (phase == 1) {  // a filter that hides every row
      addEntry(user, {QStringLiteral("Bank")});
      ui().eSearch->setText(QStringLiteral("zz"));
      ui().sbRefetch->click();
    }
    for (QAbstractButton* button : rowButtons()) {
      dialogs->clear();
      button->click();
      EXPECT_EQ(dialogs->texts(), QStringList{kNoData}) << name(button).toStdString() << " phase " << phase;
    }
    dialogs->clear();
    EXPECT_EQ(titleOfNextDialog([&] { ui().sbNewPW->click(); }), QStringLiteral("Create New Password Entry"));
    EXPECT_TRUE(dialogs->texts().isEmpty());
  }
}

TEST_F(EntryActions, WithTheHeaderRowSelectedTheRowActionsSayNothingIsSelected) {
  logInWithBank();
  ui().gPL->SetSelected(0);
  for (QAbstractButton* button : rowButtons()) {
    dialogs->clear();
    button->click();
    EXPECT_EQ(dialogs->texts(), QStringList{kNoneSelected}) << name(button).toStdString();
  }
}

TEST_F(EntryActions, OfflineTheChangesAreRefusedAndViewCopyAndDoubleClickStillWork) {
  const TestUser user = logInWithBank();
  goOffline();

  // These three change data on the service, so offline they are refused, while the reading actions
  // below still work from the loaded grid.
  for (QAbstractButton* button : {ui().sbNewPW, ui().sbEditPW, ui().sbDelPW}) {
    dialogs->clear();
    button->click();
    EXPECT_EQ(dialogs->texts(), QStringList{kOffline}) << name(button).toStdString();
  }

  dialogs->clear();
  EXPECT_EQ(titleOfNextDialog([&] { ui().sbViewPW->click(); }), QStringLiteral("Viewing Password Entry"));
  EXPECT_EQ(titleOfNextDialog([&] { doubleClickRow(ui().gPL, 0); }),
            QStringLiteral("Viewing Password Entry"));
  ui().sbCopyLN->click();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("ada.l"));
  EXPECT_TRUE(dialogs->texts().isEmpty());

  // The row checks come before the online check.
  ui().eSearch->setText(QStringLiteral("zz"));
  // The filter applies without a reload, and a count of 1 means only the header is left. Edit then
  // reports no data before any online check, while New, having no row check, reaches the offline
  // message.
  ASSERT_EQ(ui().gPL->RowCount(), 1);
  dialogs->clear();
  ui().sbEditPW->click();
  ui().sbNewPW->click();
  EXPECT_EQ(dialogs->texts(), (QStringList{kNoData, kOffline}));
}

TEST_F(EntryActions, ViewShowsTheSelectedRowWithItsPasswordDeciphered) {
  logInWithBank();
  QStringList shown;
  TForm::PushModalHook([&](TForm& form) {
    const EntryControls c(form);
    shown << c.eiID->text() << c.dED->dateTime().toString(Qt::ISODate) << c.ceGroup->currentText()
          << c.eAT->text() << c.eLN->text() << c.ePW->text() << c.eURL->text()
          << (c.cbFv->isChecked() ? "fav" : "-");
  });
  ui().sbViewPW->click();
  // Eight values: id, date, group, title, login, password, URL and favourite. The password must
  // appear deciphered, as typed when the entry was added.
  ASSERT_EQ(shown.size(), 8);
  EXPECT_EQ(shown[0], gridRows()[0][kEntryId]);
  EXPECT_EQ(shown.mid(1), (QStringList{"2024-03-05T14:30:15", "Personal", "Bank", "ada.l", "s3cret",
                                       "https://bank.example", "fav"}));
}

TEST_F(EntryActions, CopyPasswordPutsThePlainPasswordMarkedAsSecretOnTheClipboard) {
  logInWithBank();
  ui().sbCopyPW->click();
  const QMimeData* data = QApplication::clipboard()->mimeData();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->text(), QStringLiteral("s3cret"));
  EXPECT_EQ(data->data(kPasswordHint), QByteArrayLiteral("secret"));
  // The empty, hidden eClipBoard shows the password went to the clipboard directly, never through
  // that edit.
  EXPECT_TRUE(ui().eClipBoard->text().isEmpty());
  EXPECT_FALSE(ui().eClipBoard->isVisible());

  ui().sbCopyLN->click();
  data = QApplication::clipboard()->mimeData();
  EXPECT_EQ(data->text(), QStringLiteral("ada.l"));
  EXPECT_FALSE(data->hasFormat(kPasswordHint));
  EXPECT_TRUE(dialogs->texts().isEmpty());
}

// After a logout, rows the filter had hidden must be gone as well, while the search text and group
// button keep their state. A later refused login still leaves the logged-in flag set, so the
// actions below meet the logged-in path with an empty grid.
TEST_F(EntryActions, AfterALogoutTheNextRefusedLoginFindsNoneOfThePreviousUsersRows) {
  const TestUser user = logInWithBank();
  addEntry(user, {QStringLiteral("Mail"), {}, {}, {}, {}, kGroupWork});
  ui().sbRefetch->click();
  ui().gPL->SetSelected(1);
  ui().eSearch->setText(QStringLiteral("Ba"));
  ui().sbGrpPersonal->click();  // hides Mail
  ASSERT_EQ(titlesShown(), std::vector<QString>{"Bank"});
  ui().miLogout->trigger();
  EXPECT_EQ(ui().gPL->RowCount(), 1);
  ui().gPL->UnHideRowsAll();
  EXPECT_EQ(ui().gPL->RowCount(), 1) << "rows the filter hid outlived the logout";
  // Only the header is left, so the selection falls back to row 0.
  EXPECT_EQ(ui().gPL->Selected(), 0);
  EXPECT_EQ(ui().eSearch->text(), QStringLiteral("Ba"));
  EXPECT_TRUE(ui().sbGrpPersonal->isChecked());

  // A new, unverified account: refused, yet the logged-in flag stays set until the next logout.
  vault.createAccount(QStringLiteral("mallory@example.org"), QStringLiteral("pw"), false);
  logIn(QStringLiteral("mallory@example.org"), QStringLiteral("pw"));
  ASSERT_EQ(dialogs->texts(),
            QStringList{QStringLiteral(
                "You are not a verified user.\r\nPlease verify your account then try again.")});
  ASSERT_TRUE(dmDatabase->ud.LoggedIn);

  dialogs->clear();
  QApplication::clipboard()->setText(QStringLiteral("before"));
  int dialogsOpened = 0;
  // Counts any modal dialog, so the copy and the menu item must refuse with a message rather than
  // open anything.
  TForm::PushModalHook([&](TForm&) { ++dialogsOpened; });
  ui().mCopyPW->trigger();
  ui().MenuItem10->trigger();
  TForm::ClearModalHooks();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));
  EXPECT_EQ(dialogsOpened, 0);
  // Both report no data: the clipboard keeps "before" and no earlier user's row is reachable.
  EXPECT_EQ(dialogs->texts(), (QStringList{kNoData, kNoData}));
}

TEST_F(EntryActions, AfterAServiceRestartTheSessionHasEndedUntilALogoutAndLogin) {
  const TestUser user = logInWithBank();
  // Seen offline first, so that the monitor does not change its mind while the test goes on.
  vault.stop();
  ASSERT_TRUE(waitOnline(false));
  // The restarted service keeps no session, so the next reload reports an ended session and leaves
  // the list empty until a logout and a fresh login.
  vault.restart();
  ASSERT_TRUE(waitOnline());
  ui().sbRefetch->click();
  EXPECT_EQ(dialogs->errors(), QStringList{QStringLiteral("Your session has ended. Please log in again.")});
  EXPECT_TRUE(titlesShown().empty());

  dialogs->clear();
  ui().miLogout->trigger();
  logIn(user.email, user.password);
  EXPECT_TRUE(dialogs->texts().isEmpty()) << dialogs->texts().join(u'|').toStdString();
  EXPECT_EQ(titlesShown(), std::vector<QString>{"Bank"});
}

TEST_F(EntryActions, CopyLoginCopiesALongLoginNameWhole) {
  QString login;
  // Appends one digit per pass until the size reaches 40000, giving exactly 40000 characters, so
  // any truncation on copy shows as a mismatch.
  for (int i = 0; login.size() < 40000; ++i) login += QString::number(i % 10);
  logInWithBank(login);
  ui().sbCopyLN->click();
  EXPECT_EQ(QApplication::clipboard()->text(), login);
  EXPECT_TRUE(dialogs->texts().isEmpty());
}

// The road of an entry's date and note: the service's value, the grid's text under the regional
// settings, the edit dialog reading that text back, and a save that changes only the password.
TEST_F(EntryActions, AnEditThatLeavesDateAndNoteAloneStoresThemAsLoaded) {
  // The note contains characters that the plain-text note box rewrites, so a save that copied the
  // box text back would change the stored note.
  const QDateTime date(QDate(1970, 6, 1), QTime(9, 0));
  // A no-break space and the line and paragraph separators, which the note box's plain text rewrites.
  const QString note = QStringLiteral("a\u00A0b\u2028c\u2029d\ne");
  const TestUser user = logInNewUser();
  addEntry(user, {QStringLiteral("Bank"),
                  QStringLiteral("ada"),
                  QStringLiteral("s3cret"),
                  {},
                  note,
                  kGroupPersonal,
                  false,
                  date});
  // Restores the global format settings when the test ends, even when an ASSERT below returns
  // early.
  struct RestoreSettings {
    TFormatSettings saved = FormatSettings();
    ~RestoreSettings() { SetFormatSettings(saved); }
  } restore;
  // For each locale the list is reloaded, so the grid shows the date under that locale's format,
  // and the edit dialog must read that text back to the same instant.
  for (const char* locale : {"C", "en_US", "en_GB", "de_DE"}) {
    SetFormatSettings(TFormatSettings::FromLocaleName(QString::fromLatin1(locale)));
    ui().sbRefetch->click();
    ui().gPL->SetSelected(1);
    TForm::PushModalHook([](TForm& form) {
      const EntryControls c(form);
      // Only the password changes, so the date and note must be stored exactly as they were
      // loaded.
      c.ePW->setText(c.ePW->text() + u'x');
      c.bSave->click();
    });
    ui().sbEditPW->click();

    VaultClient client(vault);
    client.logIn(user.email, user.password);
    TDataSet* list = client.proxy().piGetList(user.userId);
    ASSERT_FALSE(list->Eof()) << locale;
    // Fields 0 and 5 of the service's list are the date and the note; the grid's date text is
    // printed when they differ.
    EXPECT_EQ(list->Fields(0).AsDateTime(), date)
        << locale << ", shown as " << gridRows()[0][kEntryDate].toStdString();
    EXPECT_EQ(list->Fields(5).AsString(), note) << locale;
  }
  EXPECT_TRUE(dialogs->texts().isEmpty());
}

TEST_F(EntryActions, CopyOfAnEmptyLoginNameKeepsTheClipboard) {
  // Logs in with an entry whose login name is empty.
  logInWithBank(QString());
  QApplication::clipboard()->setText(QStringLiteral("before"));
  ui().sbCopyLN->click();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));
  EXPECT_TRUE(dialogs->texts().isEmpty());
}

TEST_F(EntryActions, DeleteAsksFirstAndReloadsOnlyAfterTheServiceDeleted) {
  const TestUser user = logInWithBank();
  addEntry(user, {QStringLiteral("Mail")});

  // Scripts the answer to the next question box; No must leave the entry and the list untouched.
  dialogs->answer(mrNo);
  ui().sbDelPW->click();
  ASSERT_EQ(dialogs->boxes().size(), 1u);
  EXPECT_EQ(dialogs->boxes()[0].text, kDeleteQuestion);
  EXPECT_EQ(dialogs->boxes()[0].type, TMsgDlgType::mtWarning);
  EXPECT_EQ(dialogs->boxes()[0].buttons, TMsgDlgButtons(mbYes | mbNo));
  EXPECT_EQ(titlesShown(), std::vector<QString>{"Bank"});

  // Yes: deleted, and the reload brings the entry added meanwhile.
  dialogs->clear();
  dialogs->answer(mrYes);
  ui().sbDelPW->click();
  EXPECT_EQ(dialogs->texts(), QStringList{kDeleteQuestion});
  // Bank is gone and Mail, added after the last reload, now shows, which proves the list was
  // reloaded after the delete.
  EXPECT_EQ(titlesShown(), std::vector<QString>{"Mail"});
}

TEST_F(EntryActions, ADeleteTheServiceRefusesSaysSoAndKeepsTheRow) {
  const TestUser user = logInWithBank();
  {  // Gone behind the window's back.
    VaultClient client(vault);
    client.logIn(user.email, user.password);
    ASSERT_EQ(gridRows().size(), 1u) << "the list did not load";
    std::int32_t itemId = gridRows()[0][kEntryId].toInt();
    // Deleted through a separate connection, so the window's own delete of the same id is refused
    // by the service.
    ASSERT_TRUE(client.proxy().piDel(itemId, user.userId));
  }
  dialogs->answer(mrYes);
  ui().sbDelPW->click();
  // The question comes first, then the failure, and the row stays because no reload follows a
  // refused delete.
  EXPECT_EQ(dialogs->texts(), (QStringList{kDeleteQuestion, QStringLiteral("Failed to delete entry.")}));
  EXPECT_EQ(titlesShown(), std::vector<QString>{"Bank"});
}

TEST_F(EntryActions, DeleteUsesTheConnectionAsItIsAndReportsAClosedOne) {
  logInWithBank();
  // Closes the program's own connection; the delete neither reopens nor checks it and reports the
  // connection error.
  dmDatabase->sqlCon->Close();
  dialogs->answer(mrYes);
  ui().sbDelPW->click();
  EXPECT_EQ(dialogs->questions(), QStringList{kDeleteQuestion});
  EXPECT_EQ(
      dialogs->errors(),
      QStringList{QStringLiteral("Connection cannot be nil.  Make sure the connection has been opened.")});
  ui().sbRefetch->click();
  // The entry still shows after a reload, so nothing was deleted.
  EXPECT_EQ(titlesShown(), std::vector<QString>{"Bank"});
}

TEST_F(EntryActions, CellsThatDoNotConvertShowTheConversionErrorAndOpenNothing) {
  logInWithBank();
  QStringList header;
  // Copies the header from row 0 so that SetContent can rebuild the grid with one altered row.
  for (int c = 0; c < ui().gPL->ColumnCount(); ++c) header << ui().gPL->Cells(c, 0);
  ASSERT_EQ(gridRows().size(), 1u) << "the list did not load";
  const QStringList good = gridRows()[0];
  struct Case {
    int column;
    QString text;
    QString error;
  };
  // A cell that fails to convert makes View and Edit show only the conversion error and never open
  // the dialog.
  const Case cases[] = {{kEntryId, "12a", "'12a' is not a valid integer value"},
                        {kEntryDate, "not a date", "'not a date' is not a valid date and time"}};
  for (const Case& c : cases) {
    QStringList row = good;
    row[c.column] = c.text;
    ui().gPL->SetContent(header, {row});
    ui().gPL->SetSelected(1);
    for (QAbstractButton* button : {ui().sbViewPW, ui().sbEditPW}) {
      dialogs->clear();
      button->click();
      EXPECT_EQ(dialogs->texts(), QStringList{c.error}) << name(button).toStdString();
    }
  }
  // A delete asks before it reads the entry id.
  QStringList row = good;
  row[kEntryId] = QStringLiteral("12a");
  ui().gPL->SetContent(header, {row});
  ui().gPL->SetSelected(1);
  dialogs->clear();
  dialogs->answer(mrYes);
  ui().sbDelPW->click();
  // The question is shown first; only after Yes does reading the id fail with the same conversion
  // error.
  EXPECT_EQ(dialogs->texts(), (QStringList{kDeleteQuestion, cases[0].error}));
}

TEST_F(EntryActions, SavesReloadTheListAndKeepTheFilterWhileCancelDoesNotReload) {
  const TestUser user = logInWithBank();
  addEntry(user,
           {QStringLiteral("Mail"), QStringLiteral("ada"), QStringLiteral("pw"), {}, {}, kGroupPersonal});
  ui().sbGrpPersonal->click();
  ui().eSearch->setText(QStringLiteral("b"));
  ASSERT_EQ(titlesShown(), std::vector<QString>{"Bank"});

  // Pushes a hook that fills and saves the next dialog; the password is set only when it is empty,
  // so an edit keeps the entry's existing password.
  const auto fillAndSave = [](const QString& title) {
    TForm::PushModalHook([title](TForm& form) {
      const EntryControls c(form);
      c.ceGroup->setCurrentText(QStringLiteral("Personal"));
      c.eAT->setText(title);
      c.eLN->setText(QStringLiteral("ada"));
      if (c.ePW->text().isEmpty()) c.ePW->setText(QStringLiteral("pw"));
      c.bSave->click();
    });
  };
  fillAndSave(QStringLiteral("Boat"));
  ui().sbNewPW->click();
  // Mail stays hidden by the group and search filters, which the reload after the save keeps.
  EXPECT_EQ(titlesShown(), (std::vector<QString>{"Bank", "Boat"}));

  // Row 2 is Boat, which the edit renames to Bike.
  ui().gPL->SetSelected(2);
  fillAndSave(QStringLiteral("Bike"));
  ui().sbEditPW->click();
  EXPECT_EQ(titlesShown(), (std::vector<QString>{"Bank", "Bike"}));
  EXPECT_EQ(ui().eSearch->text(), QStringLiteral("b"));
  EXPECT_TRUE(ui().sbGrpPersonal->isChecked());

  // A change made elsewhere shows only after a reload, and Cancel makes none.
  addEntry(user,
           {QStringLiteral("Boot"), QStringLiteral("ada"), QStringLiteral("pw"), {}, {}, kGroupPersonal});
  ui().gPL->SetSelected(1);
  EXPECT_EQ(titleOfNextDialog([&] { ui().sbEditPW->click(); }), QStringLiteral("Edit Password Entry"));
  EXPECT_EQ(titleOfNextDialog([&] { ui().sbNewPW->click(); }), QStringLiteral("Create New Password Entry"));
  // Both dialogs were closed with Cancel, and Boot, added meanwhile, is still missing, so Cancel
  // did not reload.
  EXPECT_EQ(titlesShown(), (std::vector<QString>{"Bank", "Bike"}));
  EXPECT_TRUE(dialogs->texts().isEmpty());
}

TEST_F(EntryActions, DoubleClickEditsOnline) {
  logInWithBank();
  // Online, a double click opens the edit dialog; offline, the same click opened the viewing
  // dialog.
  EXPECT_EQ(titleOfNextDialog([&] { doubleClickRow(ui().gPL, 0); }), QStringLiteral("Edit Password Entry"));
}

class GotoUrl : public EntryActions {
 protected:
  // Writes a script named xdg-open into bin and puts bin first on PATH, so that call is found
  // first. Each call appends every argument followed by "|", then a newline, to the file at
  // openedPath.
  void SetUp() override {
    EntryActions::SetUp();
    // A stand-in opener that records its arguments, first on the search path.
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("bin")));
    const QString opener = folder.filePath(QStringLiteral("bin/xdg-open"));
    writeFile(
        opener,
        QStringLiteral("#!/bin/sh\nprintf '%s|' \"$@\" >> '%1'\nprintf '\\n' >> '%1'\n").arg(openedPath()));
    // Sets owner execute permission, without which the script could not be run through PATH.
    QFile::setPermissions(opener, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Kept so that TearDown can restore PATH for the tests that follow.
    previousPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(folder.filePath(QStringLiteral("bin"))) + ':' + previousPath);
  }
  void TearDown() override {
    qputenv("PATH", previousPath);
    EntryActions::TearDown();
  }
  QString openedPath() const { return folder.filePath(QStringLiteral("opened.txt")); }
  // Once every opener started has ended.
  QStringList opened() const {
    // Waits until every started opener has exited, so the file is complete and holds one line per
    // call.
    waitChildrenGone("xdg-open");
    QFile file(openedPath());
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
  }
  QByteArray previousPath;
};

TEST_F(GotoUrl, OpensHttpAddressesAsTheyStandWwwOnesOverHttpsAndRefusesTheRest) {
  struct Case {
    QString url;
    QString message;      // empty: handed to the opener
    QString opened = {};  // what the opener is given
  };
  const QString invalid = QStringLiteral("Not a valid URL.");
  const Case cases[] = {{"HTTP://Example.org/a b", {}, "HTTP://Example.org/a b"},
                        {"www.example.org", {}, "https://www.example.org"},
                        {"wWw.x", {}, "https://wWw.x"},
                        {"hTtP", {}, "hTtP"},
                        {"www", invalid},
                        {"ftp://example.org", invalid},
                        {"ab", invalid},
                        {" http://example.org", invalid},
                        {" www.example.org", invalid},
                        {"", QStringLiteral("No URL found.")}};
  const TestUser user = logInNewUser();
  for (std::size_t i = 0; i < std::size(cases); ++i)
    addEntry(user, {QString::number(i), {}, {}, cases[i].url});
  ui().sbRefetch->click();

  QStringList expectedOpened;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const std::vector<QString> titles = titlesShown();
    // Adds 1 because the titles skip the header row, which is grid row 0.
    const auto row = std::find(titles.begin(), titles.end(), QString::number(i)) - titles.begin() + 1;
    ui().gPL->SetSelected(static_cast<int>(row));
    dialogs->clear();
    ui().sbGoToURL->click();
    EXPECT_EQ(dialogs->texts(), c.message.isEmpty() ? QStringList() : QStringList{c.message})
        << '"' << c.url.toStdString() << '"';
    // The file keeps every earlier call, so the expected list grows by one line for each URL that
    // was opened.
    if (c.message.isEmpty()) expectedOpened << c.opened + u'|';
    EXPECT_EQ(opened(), expectedOpened) << '"' << c.url.toStdString() << '"';
  }
}

// As a user does it: a click on the entry's row, then a click on "Goto URL".
TEST_F(GotoUrl, AClickOnGotoUrlOpensAWwwWebsiteOverHttpsAndAnHttpsOneAsItStands) {
  const struct {
    const char* website;
    const char* opened;
  } cases[] = {{"www.example.org/login?a=1", "https://www.example.org/login?a=1"},
               {"WWW.Example.com", "https://WWW.Example.com"},
               {"https://example.net/x", "https://example.net/x"}};
  const TestUser user = logInNewUser();
  for (const auto& c : cases)
    addEntry(user, {QString::fromUtf8(c.website), {}, {}, QString::fromUtf8(c.website)});
  ui().sbRefetch->click();
  ASSERT_EQ(titlesShown().size(), std::size(cases));
  // Lets the grid finish its layout so that visualRect gives the cell's real position for the
  // mouse click.
  QApplication::processEvents();

  QStringList expectedOpened;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].website);
    const QModelIndex cell = ui().gPL->model()->index(static_cast<int>(i), kAccountTitle);
    QTest::mouseClick(ui().gPL->viewport(), Qt::LeftButton, Qt::NoModifier,
                      ui().gPL->visualRect(cell).center());
    // Checks that the click selected the intended entry before Goto URL acts on the selection.
    ASSERT_EQ(ui().gPL->Cells(kWebsiteUrl, ui().gPL->Selected()), QString::fromUtf8(cases[i].website));
    QTest::mouseClick(ui().sbGoToURL, Qt::LeftButton);
    expectedOpened << QString::fromUtf8(cases[i].opened) + u'|';
    EXPECT_EQ(opened(), expectedOpened);
  }
  EXPECT_TRUE(dialogs->texts().isEmpty()) << dialogs->texts().join(u'|').toStdString();
}
