// Keys in the account dialogs and the about box: Escape keeps the dialog and what was typed, and a
// focused button answers Enter.
#include <QPlainTextEdit>
#include <memory>

#include "AccountFixture.h"
#include "support/Keys.h"
#include "ui/form_ChangePW.h"
#include "ui/form_ResetPW.h"
#include "ui/form_VerifyAcc.h"
#include "ui/form_about.h"
#include "ui/form_createnewaccount.h"

namespace {

// One dialog per entry: how to build it under an owner, and the button expected to end it with
// Cancel.
struct DialogCase {
  const char* name;
  std::function<std::unique_ptr<TForm>(QWidget* owner)> make;
  const char* closingButton;  // the button that ends the dialog with Cancel
};

// Wraps the construction of each dialog type in the same function type, so dialogs of different
// types can share one table behind unique_ptr<TForm>.
template <class Dialog>
std::function<std::unique_ptr<TForm>(QWidget*)> maker() {
  return [](QWidget* owner) { return std::make_unique<Dialog>(owner); };
}

const DialogCase kDialogs[] = {
    {"sign-up", maker<TformCreateNewAccount>(), "Button2"},
    {"verification", maker<TformVerifyAcc>(), "Button1"},
    {"change password", maker<TformChangePW>(), "Button2"},
    {"reset password", maker<TformResetPW>(), "Button2"},
    {"about", maker<TformAbout>(), "Button1"},
};

}  // namespace

using DialogKeys = AccountFixture;

TEST_F(DialogKeys, EscapeKeepsEachDialogAndWhatWasTyped) {
  for (const DialogCase& c : kDialogs) {
    const std::unique_ptr<TForm> dialog = c.make(window);
    QStringList typedBefore, typedAfter;
    bool openAfterEscape = false;
    // Runs once ShowModal has started. It types into each visible, editable, enabled line edit a
    // text naming it, and focuses the last one filled (or the form itself if there is none) before
    // pressing Escape.
    TForm::PushModalHook([&](TForm& form) {
      QWidget* last = &form;
      for (auto* edit : form.findChildren<QLineEdit*>()) {
        if (!edit->isVisible() || edit->isReadOnly() || !edit->isEnabled()) continue;
        edit->setText(QStringLiteral("typed into ") + edit->objectName());
        typedBefore << edit->text();
        last = edit;
      }
      last->setFocus();
      pressKey(last, Qt::Key_Escape);
      openAfterEscape = form.isVisible();
      // Re-collects the edits with the same filter and in the same order, so the two lists compare
      // position by position.
      for (auto* edit : form.findChildren<QLineEdit*>())
        if (edit->isVisible() && !edit->isReadOnly() && edit->isEnabled()) typedAfter << edit->text();
      // Closing through the window is what ends the modal loop; the return value of ShowModal then
      // shows how the dialog ended.
      form.close();
    });
    EXPECT_EQ(dialog->ShowModal(), mrCancel) << c.name;  // the close box still cancels
    EXPECT_TRUE(openAfterEscape) << c.name;
    EXPECT_EQ(typedAfter, typedBefore) << c.name;
  }
  EXPECT_TRUE(dialogs->texts().isEmpty()) << shown();
}

TEST_F(DialogKeys, EnterOnTheFocusedCancelButtonEndsEachDialog) {
  for (const DialogCase& c : kDialogs) {
    const std::unique_ptr<TForm> dialog = c.make(window);
    bool closedByEnter = false;
    TForm::PushModalHook([&](TForm& form) {
      auto* button = part<QPushButton>(form, c.closingButton);
      // The button must be neither default nor autoDefault, so Enter ends the dialog only because
      // that button has focus, not by routing to a default button.
      EXPECT_FALSE(button->isDefault() || button->autoDefault()) << c.name;
      button->setFocus();
      pressKey(button, Qt::Key_Return);
      // Hidden right after Enter shows that the key alone ended the dialog.
      closedByEnter = !form.isVisible();
    });
    EXPECT_EQ(dialog->ShowModal(), mrCancel) << c.name;
    EXPECT_TRUE(closedByEnter) << c.name;
  }
  EXPECT_TRUE(dialogs->texts().isEmpty()) << shown();
}
