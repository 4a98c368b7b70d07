// The dispatch guard and the message boxes: the silent abort stays silent, every other error shows
// its own text, and the program goes on.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <stdexcept>

#include "platform/forms/Application.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Dispatch.h"
#include "platform/forms/Forms.h"
#include "platform/rtl/SysUtils.h"
#include "support/QtPrinters.h"
#include "support/ScriptedDialogHost.h"

namespace {

// One row of the table: a label for the failure output, the handler RunGuarded runs, and the box
// texts expected afterwards, empty when no box may appear.
struct GuardCase {
  const char* name;
  std::function<void()> handler;
  QStringList errors;
};

// Each case compares both errors() and texts() with the same list, so besides the right text no
// other kind of box may appear. Abort() must leave no box, and a thrown int falls back to "Unknown
// error".
TEST(RunGuarded, ShowsEveryErrorButTheSilentAbort) {
  const GuardCase cases[] = {
      {"returns", [] {}, {}},
      {"aborts", [] { Abort(); }, {}},
      {"raises",
       [] { throw EConvertError("'x' is not a valid integer value"); },
       {"'x' is not a valid integer value"}},
      {"std", [] { throw std::runtime_error("disk full"); }, {"disk full"}},
      {"other", [] { throw 42; }, {"Unknown error"}},
  };
  for (const GuardCase& c : cases) {
    // A fresh host for each case, so boxes recorded in one case cannot show up in the next
    // comparison.
    ScriptedDialogHost boxes;
    // RunGuarded must return normally in every case; an exception let through would end the test
    // here.
    RunGuarded(c.handler);
    EXPECT_EQ(boxes.errors(), c.errors) << c.name;
    EXPECT_EQ(boxes.texts(), c.errors) << c.name;
  }
}

TEST(Guarded, ConnectedHandlerErrorIsShownAndTheProgramGoesOn) {
  ScriptedDialogHost boxes;
  QPushButton button;
  int runs = 0;
  // The third argument makes the button the context of the connection. guarded wraps the lambda so
  // the throw is handled inside the slot rather than unwinding through the signal emission.
  QObject::connect(&button, &QPushButton::clicked, &button, guarded([&] {
    ++runs;
    throw Exception("Connection refused");
  }));
  // Two clicks give runs == 2: the first error left the connection in place and the program
  // running, and each throw adds a box of its own.
  button.click();
  button.click();
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(boxes.errors(), (QStringList{"Connection refused", "Connection refused"}));
}

TEST(Guarded, HandlerTakesTheLeadingArgumentsItWants) {
  QLineEdit edit;
  QString seen;
  int bare = 0;
  // textChanged carries one QString. The first handler takes it and the second takes nothing, so
  // guarded passes only the leading arguments each callable accepts.
  QObject::connect(&edit, &QLineEdit::textChanged, &edit, guarded([&](const QString& text) { seen = text; }));
  QObject::connect(&edit, &QLineEdit::textChanged, &edit, guarded([&] { ++bare; }));
  // One setText emits textChanged once, hence bare == 1.
  edit.setText("abc");
  EXPECT_EQ(seen, "abc");
  EXPECT_EQ(bare, 1);
}

TEST(Guarded, ErrorInsideAModalFormLeavesItOpen) {
  ScriptedDialogHost boxes;
  TForm form;
  // Parented to the form, so the form deletes it; the hook and the connection use the raw pointer.
  auto* save = new QPushButton(&form);
  QObject::connect(save, &QPushButton::clicked, &form, guarded([] { throw Exception("Save failed"); }));
  bool stayedOpen = false;
  // The hook runs inside ShowModal. It clicks save, notes whether the form is still visible after
  // the error box, then accepts, so ShowModal returns mrOk instead of the mrCancel a form left
  // open would give.
  TForm::PushModalHook([&](TForm& f) {
    save->click();
    stayedOpen = f.isVisible();
    f.accept();
  });
  EXPECT_EQ(form.ShowModal(), mrOk);
  EXPECT_TRUE(stayedOpen);
  EXPECT_EQ(boxes.errors(), QStringList{"Save failed"});
}

TEST(ScriptedDialogHost, RecordsInOrderAnswersFromItsQueueAndRestoresThePrevious) {
  ScriptedDialogHost outer;
  {
    ScriptedDialogHost inner;
    // Only the question boxes consume answers, in order: "two?" takes mrYes and "four?" takes
    // mrNo, while ShowMessage and ShowDefaultError take none.
    inner.answer(mrYes);
    inner.answer(mrNo);
    ShowMessage("one");
    EXPECT_EQ(MessageDlgPosHelp("two?", TMsgDlgType::mtWarning, mbYes | mbNo), mrYes);
    ShowDefaultError("three");
    EXPECT_EQ(MessageDlgPosHelp("four?", TMsgDlgType::mtConfirmation, mbYes | mbNo), mrNo);
    // texts() holds every box in order, questions() only the MessageDlgPosHelp ones and messages()
    // only ShowMessage, so "three" appears in texts() alone.
    EXPECT_EQ(inner.texts(), (QStringList{"one", "two?", "three", "four?"}));
    EXPECT_EQ(inner.questions(), (QStringList{"two?", "four?"}));
    EXPECT_EQ(inner.messages(), QStringList{"one"});
    // Index 1 is "two?", which must keep the type it was asked with.
    EXPECT_EQ(inner.boxes()[1].type, TMsgDlgType::mtWarning);
  }
  // Once inner is destroyed, boxes go to outer again, which recorded none of inner's four.
  ShowMessage("back");
  EXPECT_EQ(outer.texts(), QStringList{"back"});
  outer.clear();
  EXPECT_TRUE(outer.texts().isEmpty());
}

// The real boxes, driven from a timer while they run.
struct RealBoxCase {
  const char* name;
  TMsgDlgButtons buttons;
  // What the timer does to the running box to end it.
  std::function<void(QMessageBox&)> act;
  // Expected return of MessageDlgPosHelp.
  int result;
  // The default message holds a CRLF and markup; the checks expect LF in its place and the markup
  // shown as plain text.
  const char* message = "Delete?\r\n<b>now</b>";
};

TEST(RealDialogHost, AnswersAndTexts) {
  // Builds an action that clicks the box's own button for the given standard button.
  const auto press = [](QMessageBox::StandardButton which) {
    return [which](QMessageBox& box) { box.button(which)->click(); };
  };
  // Builds an action that sends the key press straight to the box.
  const auto key = [](Qt::Key k) {
    return [k](QMessageBox& box) {
      QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
      QApplication::sendEvent(&box, &press);
    };
  };
  // With Yes and No, Escape and the close box both give mrNo; with OK alone, Escape gives mrOk.
  const RealBoxCase cases[] = {
      {"yes", mbYes | mbNo, press(QMessageBox::Yes), mrYes},
      {"no", mbYes | mbNo, press(QMessageBox::No), mrNo},
      {"escape", mbYes | mbNo, key(Qt::Key_Escape), mrNo},
      {"close box", mbYes | mbNo, [](QMessageBox& box) { box.close(); }, mrNo},
      {"ok", mbOK, key(Qt::Key_Escape), mrOk},
      // Markup in the first line is what makes an automatic format take the text for rich text.
      {"markup first", mbOK, key(Qt::Key_Escape), mrOk, "<b>Delete</b> <i>now</i>?\r\nfor good"},
  };
  // Every box's window title is expected to be this application title.
  SetApplicationTitle("Corvane Keymira");
  for (const RealBoxCase& c : cases) {
    QString title, text;
    Qt::TextFormat format = Qt::AutoText;
    // A zero-delay timer fires once the box's modal loop is running, so the box is the active
    // modal widget. The lambda reads title, text and format before act ends the box.
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      title = box->windowTitle();
      text = box->text();
      format = box->textFormat();
      c.act(*box);
    });
    // MessageDlgPosHelp blocks in the box's loop until act ends it.
    EXPECT_EQ(MessageDlgPosHelp(c.message, TMsgDlgType::mtWarning, c.buttons), c.result) << c.name;
    EXPECT_EQ(title, "Corvane Keymira") << c.name;
    // The expected text is the message with each CRLF turned into LF.
    EXPECT_EQ(text, QString(c.message).replace("\r\n", "\n")) << c.name;
    EXPECT_EQ(format, Qt::PlainText) << c.name;  // markup shows as the characters typed
  }
}

// Under a window manager a box with no parent stands anywhere with a generic icon, and one as narrow
// as its text shows a cut caption.
TEST(RealDialogHost, EveryBoxBelongsToAWindowAndShowsItsCaption) {
  SetApplicationTitle("Corvane Keymira");
  QWidget window;
  window.setWindowTitle("main");
  window.resize(800, 600);
  window.show();
  // The dialog is a child of the window but is shown only in the case that asks for it.
  QDialog dialog(&window);
  dialog.setWindowTitle("dialog");

  struct ParentCase {
    const char* name;
    bool dialogOpen;
    bool windowActive;  // false: none is, as right after another box closed
    // The parent the box is expected to get.
    QWidget* parent;
  };
  const ParentCase cases[] = {
      {"the active window", false, true, &window},
      {"no window active", false, false, &window},
      {"an open dialog, none active", true, false, &dialog},
  };
  for (const ParentCase& c : cases) {
    if (c.dialogOpen) {
      dialog.setModal(true);
      dialog.show();
    }
    // Sets which window counts as active: the dialog when it is open, otherwise the window, or
    // none when windowActive is false.
    QApplication::setActiveWindow(c.windowActive ? (c.dialogOpen ? &dialog : &window) : nullptr);
    QWidget* parent = nullptr;
    int width = 0;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      parent = box->parentWidget();
      width = box->width();
      box->close();
    });
    ShowMessage("OK?");
    // Hides the dialog again so the next case starts with only the window showing.
    dialog.hide();
    EXPECT_EQ(parent, c.parent) << c.name;
    // The caption in a bold title font, beside a window icon and three title buttons.
    QFont bold = QApplication::font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    // Lower bound on the box width: the caption's advance in a bold font plus four line heights of
    // room for the icon and the three buttons.
    EXPECT_GE(width, metrics.horizontalAdvance("Corvane Keymira") + 4 * metrics.height()) << c.name;
  }
}

}  // namespace
