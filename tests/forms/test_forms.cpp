// Modal forms and their results, the test hooks that drive them, the edit helpers and HTML text.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <functional>

#include "platform/forms/Dialogs.h"
#include "platform/forms/Forms.h"
#include "platform/forms/HtmlText.h"

namespace {

class FormTest : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_EQ(TForm::PendingModalHooks(), 0);
    TForm::ClearModalHooks();
  }
};

struct ResultCase {
  const char* name;
  std::function<void(TForm&)> close;
  int result;
};

TEST_F(FormTest, ModalResults) {
  const ResultCase cases[] = {
      {"accept", [](TForm& f) { f.accept(); }, mrOk},
      {"reject", [](TForm& f) { f.reject(); }, mrCancel},
      {"close box", [](TForm& f) { f.close(); }, mrCancel},
      {"escape",
       [](TForm& f) {
         QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
         QApplication::sendEvent(&f, &escape);
       },
       mrCancel},
      {"modal result", [](TForm& f) { f.SetModalResult(mrOk); }, mrOk},
      {"left open", [](TForm&) {}, mrCancel},
      {"closed later by a queued call",
       [](TForm& f) {
         QMetaObject::invokeMethod(
             &f, [&f] { f.accept(); }, Qt::QueuedConnection);
       },
       mrOk},
  };
  for (const ResultCase& c : cases) {
    TForm form;
    int runs = 0;
    TForm::PushModalHook([&](TForm& f) {
      ++runs;
      c.close(f);
    });
    EXPECT_EQ(form.ShowModal(), c.result) << c.name;
    EXPECT_EQ(form.ModalResult(), c.result) << c.name;
    EXPECT_EQ(runs, 1) << c.name;
    EXPECT_FALSE(form.isVisible()) << c.name;
  }
}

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
  QAction* show = addShowPasswordButton(&edit);
  EXPECT_EQ(edit.findChild<QAction*>("showPassword"), show);
  show->trigger();
  EXPECT_EQ(edit.echoMode(), QLineEdit::Normal);
  show->trigger();
  EXPECT_EQ(edit.echoMode(), QLineEdit::Password);
}

TEST(HtmlText, ReportsLinkTargetsUnchangedAndOpensNothing) {
  TTMSFMXHTMLText html;
  html.SetHTMLText(R"(<a href="https://example.test/data/x y.pdf?a=1&amp;b">terms</a>)");
  EXPECT_FALSE(html.openExternalLinks());
  QStringList clicked;
  QObject::connect(&html, &TTMSFMXHTMLText::AnchorClick, [&](const QString& target) { clicked << target; });
  emit html.linkActivated("https://example.test/data/x y.pdf?a=1&b");
  EXPECT_EQ(clicked, QStringList{"https://example.test/data/x y.pdf?a=1&b"});
}

}  // namespace
