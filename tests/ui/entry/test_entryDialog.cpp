// The entry dialog: its three modes, the save's checks and what it sends, and password suggestions.
#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QWheelEvent>
#include <algorithm>
#include <functional>
#include <optional>

#include "EntryDialogFixture.h"
#include "platform/rtl/DateUtils.h"
#include "ui/unit_passwordGen.h"
#include "vault/ServerMethods.h"

namespace {

// A fixed date with whole seconds, so tests can compare what the dialog shows or sends with exact
// equality.
const QDateTime kEntryDate(QDate(2024, 3, 5), QTime(14, 30, 15));

// Edit and view helpers pass the same values and differ only in the Init call, so any difference a
// test sees comes from the mode. The favourite argument is exactly "Yes", which checks the box.
void initEdit(TformpiEntry& d) {
  d.InitEditEntry(42, kEntryDate, QStringLiteral("Personal"), QStringLiteral("Bank"), QStringLiteral("ada"),
                  EncryptData(QStringLiteral("s3cret")), QStringLiteral("https://bank.example"),
                  QStringLiteral("two\nlines"), QStringLiteral("Yes"));
}

void initView(TformpiEntry& d) {
  d.InitViewEntry(42, kEntryDate, QStringLiteral("Personal"), QStringLiteral("Bank"), QStringLiteral("ada"),
                  EncryptData(QStringLiteral("s3cret")), QStringLiteral("https://bank.example"),
                  QStringLiteral("two\nlines"), QStringLiteral("Yes"));
}

}  // namespace

using EntryDialog = EntryDialogFixture;

// For each mode, checks which fields are filled with the Init values, which are locked, and how
// the title, wand, Save and Cancel buttons look.
TEST_F(EntryDialog, EachModeFillsAndLocksItsFields) {
  struct Case {
    const char* mode;
    std::function<void(TformpiEntry&)> init;
    QString title;
    bool filled;
    bool locked;
  };
  // New leaves every field empty and unlocked. Edit fills every field but locks none. View fills
  // every field and locks them.
  const Case cases[] = {
      {"new", [](TformpiEntry& d) { d.InitNewEntry(); }, QStringLiteral("Create New Password Entry"), false,
       false},
      {"edit", initEdit, QStringLiteral("Edit Password Entry"), true, false},
      {"view", initView, QStringLiteral("Viewing Password Entry"), true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const auto dialog = makeDialog();
    // Taken one second early, so a date the dialog stamps during InitNewEntry still counts as at
    // or after it if its milliseconds are dropped.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    c.init(*dialog);
    const EntryControls ui(*dialog);
    EXPECT_EQ(dialog->windowTitle(), c.title);
    // newEntry is true in new mode and false in the other two.
    EXPECT_EQ(dialog->newEntry, !c.filled);

    EXPECT_EQ(ui.eiID->text(), c.filled ? QStringLiteral("42") : QString());
    // The ID box is disabled and read only in every mode, including new, where it stays empty.
    EXPECT_FALSE(ui.eiID->isEnabled());
    EXPECT_TRUE(ui.eiID->isReadOnly());
    if (c.filled)
      EXPECT_EQ(ui.dED->dateTime(), kEntryDate);
    else
      EXPECT_TRUE(ui.dED->dateTime() >= before && ui.dED->dateTime() <= QDateTime::currentDateTime());
    // The date can be edited only for a new entry. Edit and view both keep the loaded date fixed.
    EXPECT_EQ(ui.dED->isReadOnly(), c.filled);
    // A new entry starts in the "All" group, even though the designed box starts with nothing
    // selected.
    EXPECT_EQ(ui.ceGroup->currentText(), c.filled ? QStringLiteral("Personal") : QStringLiteral("All"));
    EXPECT_EQ(ui.ceGroup->isReadOnly(), c.locked);

    const QString texts[] = {ui.eAT->text(), ui.eLN->text(), ui.ePW->text(), ui.eURL->text(),
                             ui.mNote->toPlainText()};
    const QString expected[] = {QStringLiteral("Bank"), QStringLiteral("ada"), QStringLiteral("s3cret"),
                                QStringLiteral("https://bank.example"), QStringLiteral("two\nlines")};
    // Index i pairs each control with its Init value: 0 title, 1 login, 2 password (shown
    // decrypted), 3 URL, 4 note.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(texts[i], c.filled ? expected[i] : QString()) << "field " << i;
    for (const QLineEdit* edit : {ui.eAT, ui.eLN, ui.ePW, ui.eURL})
      EXPECT_EQ(edit->isReadOnly(), c.locked) << edit->objectName().toStdString();
    EXPECT_EQ(ui.mNote->isReadOnly(), c.locked);

    // isVisibleTo is used because the dialog is never shown here, so plain isVisible would be
    // false in every mode.
    EXPECT_EQ(ui.EditButton1->isVisibleTo(dialog.get()), !c.locked);
    EXPECT_EQ(ui.cbFv->isChecked(), c.filled);
    EXPECT_EQ(ui.cbFv->isEnabled(), !c.locked);
    EXPECT_EQ(ui.bSave->isVisibleTo(dialog.get()), !c.locked);
    // In view mode the Cancel button becomes Close, because there is nothing to cancel.
    EXPECT_EQ(ui.bCancel->text(), c.locked ? QStringLiteral("Close") : QStringLiteral("Cancel"));
  }
}

TEST_F(EntryDialog, LayoutAsDesigned) {
  const auto dialog = makeDialog();
  const EntryControls ui(*dialog);
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Create New Password Entry"));
  // Equal minimum and maximum sizes fix the dialog at one size.
  EXPECT_EQ(dialog->minimumSize(), QSize(475, 369));
  EXPECT_EQ(dialog->maximumSize(), QSize(475, 369));
  EXPECT_FALSE(dialog->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));

  QStringList items;
  for (int i = 0; i < ui.ceGroup->count(); ++i) items << ui.ceGroup->itemText(i);
  EXPECT_EQ(items, (QStringList{"All", "Personal", "Work"}));
  // Before any Init call the group box has no current item, and so has no text.
  EXPECT_EQ(ui.ceGroup->currentIndex(), -1);
  EXPECT_TRUE(ui.ceGroup->currentText().isEmpty());
  EXPECT_EQ(ui.ePW->echoMode(), QLineEdit::Normal);
  EXPECT_EQ(ui.ePW->placeholderText(), QStringLiteral("click wand for suggestion"));
  EXPECT_EQ(ui.EditButton1->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(ui.cbFv->text(), QStringLiteral("Add to Favourites"));
  // There is no default button, so Return in a field triggers neither Save nor Cancel.
  EXPECT_FALSE(ui.bSave->isDefault() || ui.bSave->autoDefault() || ui.bCancel->isDefault() ||
               ui.bCancel->autoDefault());

  // The tab chain, read from the focus chain without the inner parts of composite controls.
  const QStringList order = {"eiID", "dED",   "ceGroup", "eAT",   "eLN",    "ePW",
                             "eURL", "mNote", "cbFv",    "bSave", "bCancel"};
  // Walks the circular focus chain from the ID box. It keeps only names listed in order and
  // collapses a name that appears twice in a row, as inner widgets of composite controls can.
  QStringList chain;
  QWidget* w = ui.eiID;
  do {
    if (order.contains(w->objectName()) && (chain.isEmpty() || chain.last() != w->objectName()))
      chain << w->objectName();
    w = w->nextInFocusChain();
  } while (w != ui.eiID && chain.size() < order.size());
  EXPECT_EQ(chain, order);
}

// The read-only group box ignores typing, arrow keys, the wheel and its popup in view mode. In
// edit mode each of these changes the text.
TEST_F(EntryDialog, AReadOnlyGroupBoxTakesNeitherTypingNorAnotherItem) {
  for (const bool view : {false, true}) {
    const auto dialog = makeDialog();
    (view ? initView : initEdit)(*dialog);
    // Shown, so that key and wheel events reach live widgets and the popup can open.
    dialog->show();
    ComboEdit& box = *EntryControls(*dialog).ceGroup;
    const std::function<void()> inputs[] = {
        [&] {
          QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
          QApplication::sendEvent(box.lineEdit(), &press);
        },
        [&] {
          QKeyEvent press(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
          QApplication::sendEvent(box.lineEdit(), &press);
        },
        [&] {
          // One wheel notch downwards (angle delta -120) over the box, which in edit mode moves to
          // another item.
          QWheelEvent wheel(QPointF(5, 5), box.mapToGlobal(QPointF(5, 5)), {}, {0, -120}, Qt::NoButton,
                            Qt::NoModifier, Qt::NoScrollPhase, false);
          QApplication::sendEvent(&box, &wheel);
        }};
    for (const auto& input : inputs) {
      const QString before = box.currentText();
      input();
      // Edit starts at "Personal", so typing x, Down and the wheel each change the text. In view
      // mode none of them may change it.
      EXPECT_EQ(box.currentText() == before, view)
          << "view " << view << ": " << box.currentText().toStdString();
    }
    box.showPopup();
    // The popup list opens only when the box is editable.
    EXPECT_EQ(box.view()->isVisible(), !view);
    box.hidePopup();
  }
}

// The box is checked only when the favourite text is exactly "Yes". Other letter cases, "Y", an
// empty string and a trailing space all leave it unchecked.
TEST_F(EntryDialog, FavouriteBoxIsCheckedOnlyForExactlyYes) {
  const std::pair<const char*, bool> cases[] = {{"Yes", true}, {"yes", false}, {"YES", false},
                                                {"Y", false},  {"", false},    {"Yes ", false}};
  for (const auto& [fav, checked] : cases) {
    const auto dialog = makeDialog();
    dialog->InitEditEntry(1, kEntryDate, "Work", "t", "l", EncryptData("p"), "", "", QString::fromUtf8(fav));
    EXPECT_EQ(EntryControls(*dialog).cbFv->isChecked(), checked) << '"' << fav << '"';
  }
}

// Save checks the group, then the title, then the login, then the password, and shows the first
// one that fails. Each refusal returns mrNone and stores nothing.
TEST_F(EntryDialog, SaveChecksRunInOrderAndSendNothingUntilAllPass) {
  const auto dialog = makeDialog();
  dialog->InitNewEntry();
  const EntryControls ui(*dialog);
  // The group is cleared because InitNewEntry selects "All", which would pass the first check.
  ui.ceGroup->setCurrentText(QString());
  // Each step fills one more field; blanks count as filled.
  const std::pair<std::function<void()>, QString> steps[] = {
      {[] {}, QStringLiteral("Please select a Group.")},
      {[&] { ui.ceGroup->setCurrentText(QStringLiteral("Work")); },
       QStringLiteral("Please enter an Account Title.")},
      {[&] { ui.eAT->setText(QStringLiteral("   ")); }, QStringLiteral("Please enter a Login Name.")},
      {[&] { ui.eLN->setText(QStringLiteral(" ")); }, QStringLiteral("Please enter Password.")},
  };
  QStringList shown;
  for (const auto& [fill, message] : steps) {
    fill();
    // Each refusal shows exactly one more message, so shown builds up as the list of messages
    // expected so far.
    EXPECT_EQ(save(*dialog), mrNone);
    shown << message;
    EXPECT_EQ(dialogs.messages(), shown);
  }
  // None of the four refused saves reached the store.
  EXPECT_TRUE(storedEntries().empty());

  ui.ePW->setText(QStringLiteral("pw"));
  EXPECT_EQ(save(*dialog), mrOk);
  // dialogs.texts still equals the four messages, so a successful save adds no text of its own.
  EXPECT_EQ(dialogs.texts(), shown);
  const auto rows = storedEntries();
  ASSERT_EQ(rows.size(), 1u);
  // Titles and logins made only of spaces pass the checks and are sent untrimmed. Empty URL and
  // note fields are sent empty.
  EXPECT_EQ(rows[0][EntryListRow::kAccountTitle], QStringLiteral("   "));
  EXPECT_EQ(rows[0][EntryListRow::kLoginName], QStringLiteral(" "));
  EXPECT_TRUE(rows[0][EntryListRow::kWebsiteUrl].isEmpty());
  EXPECT_TRUE(rows[0][EntryListRow::kNote].isEmpty());
}

// Only the exact texts "Work" and "Personal" give their own group codes. Any other text, including
// a different case or a trailing space, saves as the All code, and the box then shows "All".
TEST_F(EntryDialog, GroupTextGivesItsCodeAndAnyOtherTextBecomesAll) {
  struct Case {
    QString typed;
    QString code;
    QString shownAfter;
  };
  const QString all = QString::number(EntryListRow::kGroupAll);
  const QString personal = QString::number(EntryListRow::kGroupPersonal);
  const QString work = QString::number(EntryListRow::kGroupWork);
  const Case cases[] = {{"Work", work, "Work"}, {"Personal", personal, "Personal"},
                        {"work", all, "All"},   {"Work ", all, "All"},
                        {"All", all, "All"},    {"Friends", all, "All"}};
  for (const Case& c : cases) {
    const auto dialog = filledNewDialog();
    // The title is set to the typed text, so each stored row can be found again by its title.
    EntryControls(*dialog).eAT->setText(c.typed);
    EntryControls(*dialog).ceGroup->setCurrentText(c.typed);
    EXPECT_EQ(save(*dialog), mrOk) << c.typed.toStdString();
    EXPECT_EQ(EntryControls(*dialog).ceGroup->currentText(), c.shownAfter) << c.typed.toStdString();
  }
  const auto rows = storedEntries();
  ASSERT_EQ(rows.size(), std::size(cases));
  for (const Case& c : cases) {
    // Rows are found by title, so the check does not depend on the order in which the store
    // returns them.
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const QStringList& r) {
      return r[EntryListRow::kAccountTitle] == c.typed;
    });
    ASSERT_NE(row, rows.end()) << c.typed.toStdString();
    EXPECT_EQ((*row)[EntryListRow::kGroupCode], c.code) << c.typed.toStdString();
  }
}

// A password is refused as too long above 31 characters. Any character at or above U+0100,
// including an astral character stored as a surrogate pair, is refused as unsaveable. Characters
// up to U+00FF save. The last case has both faults and gets the length message, so length is
// checked first.
TEST_F(EntryDialog, PasswordsOfUpTo31LatinCharactersSave) {
  const QString tooWide = QStringLiteral("Password has characters that cannot be saved.");
  struct Case {
    QString password;
    QString refusal;  // empty: saved
  };
  const Case cases[] = {
      {QString(31, u'x'), {}},
      {QString(32, u'x'), QStringLiteral("Password is too long.")},
      {QStringLiteral("caf\u00e9 \u00ff\u00a0!"), {}},
      {QStringLiteral("pass\u0100"), tooWide},
      {QStringLiteral("\u20acuro"), tooWide},
      {QStringLiteral("key\U0001F511"), tooWide},
      {QString(31, u'x') + QChar(0x0100), QStringLiteral("Password is too long.")},
  };
  QStringList saved;
  for (const Case& c : cases) {
    // Cleared, so each case sees only its own refusal.
    dialogs.clear();
    const auto dialog = filledNewDialog(c.password);
    const int result = save(*dialog);
    EXPECT_EQ(result, c.refusal.isEmpty() ? mrOk : mrNone) << c.password.toStdString();
    EXPECT_EQ(dialogs.messages(), c.refusal.isEmpty() ? QStringList() : QStringList{c.refusal});
    if (c.refusal.isEmpty()) saved << c.password;
  }
  QStringList stored;
  // Compared in order, so this relies on storedEntries returning rows in the order they were
  // saved.
  for (const QStringList& row : storedEntries()) stored << DecryptData(row[EntryListRow::kCipherPassword]);
  EXPECT_EQ(stored, saved);
}

// Settings that are missing, below 8 or not a number give 8-character suggestions. Very large
// settings are capped at 1024. 32 is honoured even though Save refuses passwords that long.
TEST_F(EntryDialog, SuggestionLengthComesFromTheSettingsAndIsAtLeast8) {
  struct Case {
    std::optional<QString> setting;  // none: the key is missing
    int length;
  };
  const Case cases[] = {{std::nullopt, 8}, {"5", 8},   {"0", 8},   {"-3", 8},
                        {"20", 20},        {"32", 32}, {"abc", 8}, {"2000000000", 1024}};
  for (const Case& c : cases) {
    const std::string name = c.setting.value_or("missing").toStdString();
    // An empty settings text stands for a settings file without the key.
    writeSettings(c.setting ? QStringLiteral("Min password length=%1\n").arg(*c.setting) : QString());
    const auto dialog = makeDialog();
    dialog->InitNewEntry();
    // Each click on the wand replaces the password with a fresh suggestion. The two clicks must
    // give equal lengths but different texts.
    EntryControls(*dialog).EditButton1->click();
    const QString first = EntryControls(*dialog).ePW->text();
    EntryControls(*dialog).EditButton1->click();
    const QString second = EntryControls(*dialog).ePW->text();
    EXPECT_EQ(first.size(), c.length) << name;
    EXPECT_EQ(second.size(), c.length) << name;
    EXPECT_NE(first, second) << name;
    for (QChar ch : first + second) EXPECT_TRUE(kSuggestionAlphabet.contains(ch)) << name;
    // When the key is missing, it is written back to the settings with the default value of 8.
    if (!c.setting) {
      EXPECT_TRUE(settingsText().contains(QStringLiteral("Min password length=8"))) << name;
    }
  }
}

// The wand does not cap suggestions at 31, so a length setting of 32 yields a password that Save
// refuses.
TEST_F(EntryDialog, ASuggestionLongerThan31IsRefusedAtSave) {
  writeSettings(QStringLiteral("Min password length=32\n"));
  const auto dialog = filledNewDialog();
  EntryControls(*dialog).EditButton1->click();
  EXPECT_EQ(save(*dialog), mrNone);
  EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Password is too long.")});
  EXPECT_TRUE(storedEntries().empty());
}

TEST_F(EntryDialog, EditSendsTheEntryIdTheDateAsGivenAndTheFieldsAsShown) {
  const QDateTime date(QDate(2023, 11, 30), QTime(8, 5, 9));
  // An entry with this ID must already be stored, so the service accepts the update.
  const std::int32_t id = storeEntry(QStringLiteral("Bank"), QStringLiteral("s3cret"), date);
  const auto dialog = makeDialog();
  dialog->InitEditEntry(id, date, "Personal", "Bank", "ada", EncryptData("s3cret"), "https://bank.example",
                        "", "No");
  const EntryControls ui(*dialog);
  // Every field is changed before the save, including favourite and group, so the row shows that
  // each value comes from the controls and not from the Init arguments.
  ui.eAT->setText(QStringLiteral(" Bank 2 "));
  ui.eURL->clear();
  ui.mNote->setPlainText(QStringLiteral("first\nsecond"));
  ui.ePW->setText(QStringLiteral("n3w"));
  ui.cbFv->setChecked(true);
  ui.ceGroup->setCurrentText(QStringLiteral("Work"));
  ASSERT_EQ(save(*dialog), mrOk);

  const auto rows = storedEntries();
  ASSERT_EQ(rows.size(), 1u);
  const QStringList& row = rows[0];
  EXPECT_EQ(row[EntryListRow::kEntryId], QString::number(id));
  // In edit mode the date is sent exactly as passed to InitEditEntry, formatted with "c". It is
  // not replaced by the current time.
  EXPECT_EQ(row[EntryListRow::kEntryDate], FormatDateTime(QStringLiteral("c"), date));
  EXPECT_EQ(row[EntryListRow::kAccountTitle], QStringLiteral(" Bank 2 "));
  EXPECT_TRUE(row[EntryListRow::kWebsiteUrl].isEmpty());
  EXPECT_EQ(row[EntryListRow::kNote], QStringLiteral("first\nsecond"));
  EXPECT_EQ(row[EntryListRow::kFavourite], QStringLiteral("Yes"));
  EXPECT_EQ(row[EntryListRow::kGroupCode], QString::number(EntryListRow::kGroupWork));
  EXPECT_EQ(DecryptData(row[EntryListRow::kCipherPassword]), QStringLiteral("n3w"));
}

// No entry 999999 is stored, so the service refuses the update. The dialog shows one message,
// stays open and stores nothing.
TEST_F(EntryDialog, ASaveTheServiceRefusesKeepsTheDialogOpen) {
  const auto dialog = makeDialog();
  dialog->InitEditEntry(999999, kEntryDate, "Work", "Gone", "ada", EncryptData("pw"), "", "", "");
  EXPECT_TRUE(saveKeepsOpen(*dialog));
  EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Failed to save the data.")});
  EXPECT_TRUE(storedEntries().empty());
}

// A note longer than the service's text limit is reported as an error, not a message, and the
// dialog stays open.
TEST_F(EntryDialog, ANoteAboveTheServicesTextLimitShowsItsErrorAndKeepsTheDialogOpen) {
  const auto dialog = filledNewDialog();
  // Short lines, so that the editor lays out only what it shows.
  const QString line(99, QLatin1Char('n'));
  // Each line adds 100 characters, so the loop stops at the first multiple of 100 above the limit.
  QString note;
  while (note.size() <= vault::kMaxTextLength) note += line + QLatin1Char('\n');
  EntryControls(*dialog).mNote->setPlainText(note);
  EXPECT_TRUE(saveKeepsOpen(*dialog));
  EXPECT_EQ(dialogs.errors(),
            QStringList{QStringLiteral("Note is longer than the limit of 1048576 characters")});
  EXPECT_TRUE(dialogs.messages().isEmpty());
  EXPECT_TRUE(storedEntries().empty());
}

// The hook runs inside ShowModal. A save with the service stopped gives the failure message. A
// save after a restart finds the session unknown and gives the session error. Both leave the
// dialog open. After logging in again, the third click saves and closes the dialog with mrOk.
TEST_F(EntryDialog, AFailedSaveCanBeRepeatedOnceTheServiceIsBackAndTheUserLoggedInAgain) {
  const auto dialog = filledNewDialog();
  bool openAfterFirst = false;
  bool openAfterSecond = false;
  TForm::PushModalHook([&](TForm& form) {
    vault.stop();
    EntryControls(*dialog).bSave->click();
    openAfterFirst = form.isVisible();
    // The restarted service knows the session no more: the save says so and stores nothing.
    vault.restart();
    EntryControls(*dialog).bSave->click();
    openAfterSecond = form.isVisible();
    ASSERT_TRUE(dmDatabase->LoginSuccessful(kEmail, kPassword));
    EntryControls(*dialog).bSave->click();
  });
  EXPECT_EQ(dialog->ShowModal(), mrOk);
  EXPECT_TRUE(openAfterFirst);
  EXPECT_TRUE(openAfterSecond);
  // Each failure is reported exactly once, through a different channel: the stopped service
  // through messages, the lost session through errors.
  EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Failed to save the data.")});
  EXPECT_EQ(dialogs.errors(), QStringList{QStringLiteral("Your session has ended. Please log in again.")});
  EXPECT_EQ(storedEntries().size(), 1u);
}

// Cancel, the window's close box and view mode's Close all end ShowModal with mrCancel, store
// nothing and show no text.
TEST_F(EntryDialog, CancelCloseAndTheCloseBoxEndWithCancel) {
  struct Case {
    const char* name;
    std::function<void(TformpiEntry&)> init;
    std::function<void(TformpiEntry&)> end;
  };
  const auto initNew = [](TformpiEntry& d) { d.InitNewEntry(); };
  const Case cases[] = {
      {"Cancel", initNew, [](TformpiEntry& d) { EntryControls(d).bCancel->click(); }},
      {"close box", initNew, [](TformpiEntry& d) { d.close(); }},
      {"view's Close", initView, [](TformpiEntry& d) { EntryControls(d).bCancel->click(); }}};
  for (const Case& c : cases) {
    const auto dialog = makeDialog();
    c.init(*dialog);
    // The hook ends the dialog from inside ShowModal, so the result comes from the close path
    // itself.
    TForm::PushModalHook([&](TForm&) { c.end(*dialog); });
    EXPECT_EQ(dialog->ShowModal(), mrCancel) << c.name;
  }
  EXPECT_TRUE(storedEntries().empty());
  EXPECT_TRUE(dialogs.texts().isEmpty());
}

// Escape, whether pressed in the password, in the note or on Cancel, neither closes the dialog nor
// undoes the wand's suggestion. Return on a focused Save saves that suggestion.
TEST_F(EntryDialog, EscapeKeepsTheDialogAndEnterOnTheFocusedSaveSaves) {
  const auto dialog = filledNewDialog();
  const EntryControls ui(*dialog);
  bool openAfterEscape = false;
  QString passwordAfterEscape;
  QString suggestion;
  TForm::PushModalHook([&](TForm& form) {
    ui.EditButton1->click();
    suggestion = ui.ePW->text();
    for (QWidget* focus : {static_cast<QWidget*>(ui.ePW), static_cast<QWidget*>(ui.mNote),
                           static_cast<QWidget*>(ui.bCancel)}) {
      focus->setFocus();
      QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QApplication::sendEvent(focus, &escape);
    }
    openAfterEscape = form.isVisible();
    passwordAfterEscape = ui.ePW->text();
    ui.bSave->setFocus();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(ui.bSave, &enter);
  });
  EXPECT_EQ(dialog->ShowModal(), mrOk);
  EXPECT_TRUE(openAfterEscape);
  EXPECT_EQ(passwordAfterEscape, suggestion);
  const auto rows = storedEntries();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(DecryptData(rows[0][EntryListRow::kCipherPassword]), suggestion);
  // Pressing Return on a focused Save does not turn either button into the default.
  EXPECT_FALSE(ui.bSave->isDefault() || ui.bCancel->isDefault());
}

// A note that is untouched, or set again to its own text, is sent exactly as loaded. Once it is
// really changed, it is sent as the editor's plain text: the no-break space becomes a space and
// U+2028 and U+2029 become newlines, giving "a b\nc\nd\ne!".
TEST_F(EntryDialog, AnUntouchedNoteIsSentExactlyAsLoaded) {
  struct Case {
    const char* name;
    QString note;
    std::function<void(QPlainTextEdit&)> edit;
    QString sent;
  };
  const QString odd = QStringLiteral("a\u00A0b\u2028c\u2029d\ne");
  const Case cases[] = {
      {"untouched", odd, [](QPlainTextEdit&) {}, odd},
      {"set to the same text", odd, [](QPlainTextEdit& m) { m.setPlainText(m.toPlainText()); }, odd},
      {"changed", odd, [](QPlainTextEdit& m) { m.setPlainText(m.toPlainText() + u'!'); },
       QStringLiteral("a b\nc\nd\ne!")},
      {"plain lines, changed", QStringLiteral("one\ntwo"),
       [](QPlainTextEdit& m) { m.appendPlainText(QStringLiteral("three")); },
       QStringLiteral("one\ntwo\nthree")},
  };
  for (const Case& c : cases) {
    // Each case stores its own entry and finds its row by that ID, because rows from earlier cases
    // remain in the store.
    const std::int32_t id = storeEntry(QStringLiteral("Bank"), QStringLiteral("s3cret"), kEntryDate);
    const auto dialog = makeDialog();
    dialog->InitEditEntry(id, kEntryDate, "Personal", "Bank", "ada", EncryptData("s3cret"), "", c.note, "");
    const EntryControls ui(*dialog);
    c.edit(*ui.mNote);
    // Only the password is changed, so the note is sent without having been edited.
    ui.ePW->setText(QStringLiteral("n3w"));
    ASSERT_EQ(save(*dialog), mrOk) << c.name;
    const auto rows = storedEntries();
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const QStringList& r) {
      return r[EntryListRow::kEntryId].toInt() == id;
    });
    ASSERT_NE(row, rows.end()) << c.name;
    EXPECT_EQ((*row)[EntryListRow::kNote], c.sent) << c.name;
  }
}
