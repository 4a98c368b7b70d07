#include "platform/forms/Forms.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <deque>

#include "platform/forms/Dialogs.h"
#include "platform/forms/Dispatch.h"

namespace {

std::deque<TForm::ModalHook>& modalHooks() {
  static std::deque<TForm::ModalHook> hooks;
  return hooks;
}

// After the hook: closes the form with Cancel unless it has closed. While a further modal form is
// open above it, waits for that one; it gets its own hook or check.
void closeIfLeftOpen(QPointer<TForm> form) {
  if (!form || !form->isVisible()) return;
  if (QApplication::activeModalWidget() != form.data()) {
    QTimer::singleShot(10, form, [form] { closeIfLeftOpen(form); });
    return;
  }
  form->done(mrCancel);
}

QIcon eyeIcon() {
  QPixmap picture(16, 16);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(80, 80, 80), 1.3));
  painter.drawEllipse(QRectF(1.5, 4.5, 13, 7));
  painter.setBrush(QColor(80, 80, 80));
  painter.drawEllipse(QPointF(8, 8), 2, 2);
  return QIcon(picture);
}

}  // namespace

TForm::TForm(QWidget* owner) : QDialog(owner) {}

int TForm::ShowModal() {
  modalResult_ = mrNone;
  auto& hooks = modalHooks();
  if (!hooks.empty()) {
    ModalHook hook = std::move(hooks.front());
    hooks.pop_front();
    QPointer<TForm> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, hook = std::move(hook)] {
          if (!self) return;
          RunGuarded([&] { hook(*self); });
          // Posted after whatever the hook queued, so its queued clicks run first.
          QMetaObject::invokeMethod(
              self, [self] { closeIfLeftOpen(self); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
  }
  exec();
  return modalResult_;
}

void TForm::SetModalResult(int result) {
  modalResult_ = result;
  if (result != mrNone) done(result);
}

void TForm::accept() {
  done(mrOk);
}

void TForm::reject() {
  done(mrCancel);
}

void TForm::done(int result) {
  modalResult_ = result;
  QDialog::done(result);
}

void TForm::keyPressEvent(QKeyEvent* event) {
  RunGuarded([&] {
    // QDialog would reject on Escape and lose whatever was typed; the forms end only by their
    // buttons or the close box.
    if (event->matches(QKeySequence::Cancel)) {
      event->accept();
      return;
    }
    if (!clickFocusedButtonOnEnter(*this, *event)) QDialog::keyPressEvent(event);
  });
}

bool clickFocusedButtonOnEnter(QWidget& window, QKeyEvent& event) {
  const bool enter = event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
  const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
  if (!enter || modifiers != Qt::NoModifier) return false;
  // A button with autoDefault would take Enter itself; ours leave it to the window.
  auto* button = qobject_cast<QPushButton*>(window.focusWidget());
  if (!button || !button->isEnabled() || !button->isVisible()) return false;
  event.accept();
  if (!event.isAutoRepeat()) button->click();
  return true;
}

void TForm::PushModalHook(ModalHook hook) {
  modalHooks().push_back(std::move(hook));
}

void TForm::ClearModalHooks() {
  modalHooks().clear();
}

int TForm::PendingModalHooks() {
  return static_cast<int>(modalHooks().size());
}

void ProcessMessages() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void setPrompt(QLineEdit* edit, const QString& prompt) {
  edit->setPlaceholderText(prompt);
}

void addClearButton(QLineEdit* edit) {
  edit->setClearButtonEnabled(true);
}

QAction* addShowPasswordButton(QLineEdit* edit) {
  QAction* action = edit->addAction(eyeIcon(), QLineEdit::TrailingPosition);
  action->setObjectName(QStringLiteral("showPassword"));
  action->setCheckable(true);
  QObject::connect(action, &QAction::toggled, edit, [edit](bool shown) {
    edit->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
  });
  return action;
}
