// Modal forms and their results, the test hooks that drive them, the edit helpers and HTML text.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <functional>

#include "platform/forms/Dialogs.h"
#include "platform/forms/Forms.h"
#include "platform/forms/HtmlText.h"
#include "support/Clicks.h"
#include "support/Keys.h"
#include "support/QtPrinters.h"

namespace {

// After each test every pushed hook must have been taken by a ShowModal; clearing the rest keeps a
// failed test from passing its hooks to the next.
class FormTest : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_EQ(TForm::PendingModalHooks(), 0);
    TForm::ClearModalHooks();
  }
};

struct ResultCase {
  const char* name;
  // Acts on the form from inside its modal hook.
  std::function<void(TForm&)> close;
  // What both ShowModal and ModalResult must report.
  int result;
};

TEST_F(FormTest, ModalResults) {
  const ResultCase cases[] = {
      {"accept", [](TForm& f) { f.accept(); }, mrOk},
      {"reject", [](TForm& f) { f.reject(); }, mrCancel},
      {"close box", [](TForm& f) { f.close(); }, mrCancel},
      {"modal result", [](TForm& f) { f.SetModalResult(mrOk); }, mrOk},
      {"left open", [](TForm&) {}, mrCancel},
      {"closed later by a queued call",
       [](TForm& f) {
         // Queued, the accept runs only after the hook returns, inside the modal loop, and must
         // still yield mrOk.
         QMetaObject::invokeMethod(
             &f, [&f] { f.accept(); }, Qt::QueuedConnection);
       },
       mrOk},
  };
  for (const ResultCase& c : cases) {
    TForm form;
    int runs = 0;
    // Pushed before ShowModal; runs == 1 checks that the hook fires once per ShowModal.
    TForm::PushModalHook([&](TForm& f) {
      ++runs;
      c.close(f);
    });
    EXPECT_EQ(form.ShowModal(), c.result) << c.name;
    EXPECT_EQ(form.ModalResult(), c.result) << c.name;
    EXPECT_EQ(runs, 1) << c.name;
    // Whatever the path, the form is hidden once ShowModal returns.
    EXPECT_FALSE(form.isVisible()) << c.name;
  }
}

TEST_F(FormTest, EscapeLeavesTheFormOpenWithWhatWasTyped) {
  TForm form;
  auto* edit = new QLineEdit(&form);
  bool openAfterEscape = false;
  TForm::PushModalHook([&](TForm& f) {
    edit->setText("typed");
    edit->setFocus();
    // Both Escapes, the one from the edit and the one sent to the form itself, must leave the form
    // open and the text in place.
    pressKey(edit, Qt::Key_Escape);  // from the focused edit it reaches the form
    pressKey(&f, Qt::Key_Escape);
    openAfterEscape = f.isVisible();
    f.close();
  });
  EXPECT_EQ(form.ShowModal(), mrCancel);  // the close box still cancels
  EXPECT_TRUE(openAfterEscape);
  EXPECT_EQ(edit->text(), "typed");
}

// key, modifiers and autoRepeat describe the press; enabled and focusOnButton set up the second
// button; clicks is its expected click count.
struct EnterCase {
  const char* name;
  int key;
  Qt::KeyboardModifiers modifiers;
  bool autoRepeat;
  bool enabled;
  bool focusOnButton;
  int clicks;
};

// With no default button, only the focused button may answer. A repeat, Ctrl, a disabled button or
// focus in the edit must give no click, and the form must stay open.
TEST_F(FormTest, FocusedButtonAnswersEnterWithoutBeingTheDefault) {
  const EnterCase cases[] = {
      {"return", Qt::Key_Return, Qt::NoModifier, false, true, true, 1},
      {"keypad enter", Qt::Key_Enter, Qt::KeypadModifier, false, true, true, 1},
      {"space", Qt::Key_Space, Qt::NoModifier, false, true, true, 1},
      {"held return repeats nothing", Qt::Key_Return, Qt::NoModifier, true, true, true, 0},
      {"ctrl+return", Qt::Key_Return, Qt::ControlModifier, false, true, true, 0},
      {"disabled button", Qt::Key_Return, Qt::NoModifier, false, false, true, 0},
      {"focus in an edit", Qt::Key_Return, Qt::NoModifier, false, true, false, 0},
  };
  for (const EnterCase& c : cases) {
    TForm form;
    auto* edit = new QLineEdit(&form);
    auto* first = new QPushButton("First", &form);
    auto* second = new QPushButton("Second", &form);
    // With autoDefault off, focus cannot make either button the default, which the last check
    // confirms.
    for (QPushButton* b : {first, second}) b->setAutoDefault(false);
    second->setEnabled(c.enabled);
    int firstClicks = 0, secondClicks = 0;
    QObject::connect(first, &QPushButton::clicked, [&] { ++firstClicks; });
    QObject::connect(second, &QPushButton::clicked, [&] { ++secondClicks; });
    bool open = false;
    TForm::PushModalHook([&](TForm& f) {
      // The cast gives both branches of the conditional one type.
      QWidget* focus = c.focusOnButton ? static_cast<QWidget*>(second) : edit;
      focus->setFocus();
      pressKey(focus, c.key, c.modifiers, c.autoRepeat);
      open = f.isVisible();
    });
    EXPECT_EQ(form.ShowModal(), mrCancel) << c.name;
    EXPECT_TRUE(open) << c.name;
    EXPECT_EQ(secondClicks, c.clicks) << c.name;
    EXPECT_EQ(firstClicks, 0) << c.name;
    EXPECT_FALSE(first->isDefault() || second->isDefault()) << c.name;
  }
}

// Hooks are taken first in, first out: the outer ShowModal takes the first, the nested inner one
// the second.
TEST_F(FormTest, NestedFormsTakeTheirHooksInOrder) {
  TForm outer;
  QStringList order;
  int innerResult = -1;
  TForm::PushModalHook([&](TForm&) {
    order << "outer";
    // Queued, as a click that opens a further form must be; the outer form waits for it.
    QMetaObject::invokeMethod(
        &outer,
        [&] {
          // The inner form runs its own modal loop nested in the outer one; its hook leaves it
          // open, so it returns mrCancel.
          TForm inner(&outer);
          innerResult = inner.ShowModal();
        },
        Qt::QueuedConnection);
  });
  TForm::PushModalHook([&](TForm&) { order << "inner"; });
  EXPECT_EQ(outer.ShowModal(), mrCancel);
  EXPECT_EQ(innerResult, mrCancel);
  EXPECT_EQ(order, (QStringList{"outer", "inner"}));
}

TEST_F(FormTest, ShowPasswordButtonTogglesTheMask) {
  QLineEdit edit;
  edit.setEchoMode(QLineEdit::Password);
  // The returned action is a child of the edit named "showPassword", and each trigger flips the
  // echo mode between Password and Normal.
  QAction* show = addShowPasswordButton(&edit);
  EXPECT_EQ(edit.findChild<QAction*>("showPassword"), show);
  show->trigger();
  EXPECT_EQ(edit.echoMode(), QLineEdit::Normal);
  show->trigger();
  EXPECT_EQ(edit.echoMode(), QLineEdit::Password);
}

TEST(HtmlText, ReportsLinkTargetsUnchangedAndOpensNothing) {
  TTMSFMXHTMLText html;
  // The href holds a space and an &amp; entity; the expected target keeps the space and has the
  // entity decoded.
  html.SetHTMLText(R"(<a href="https://example.test/data/x y.pdf?a=1&amp;b">terms</a>)");
  // With external links off, a click only reports its target through AnchorClick.
  EXPECT_FALSE(html.openExternalLinks());
  QStringList clicked;
  QObject::connect(&html, &TTMSFMXHTMLText::AnchorClick, [&](const QString& target) { clicked << target; });
  html.resize(300, 40);
  html.show();
  // Clicking needs the widget laid out and exposed on screen.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&html));
  // The targets clickEachLinkTarget returns and those AnchorClick emitted must be the same.
  EXPECT_EQ(clickEachLinkTarget(&html), QStringList{"https://example.test/data/x y.pdf?a=1&b"});
  EXPECT_EQ(clicked, QStringList{"https://example.test/data/x y.pdf?a=1&b"});
}

}  // namespace
