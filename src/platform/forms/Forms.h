#pragma once
// A form with a modal result: OK gives 1, Cancel and the close box give 2. Escape closes no form, and
// a focused button answers Enter as well as Space, while no button is the window's default.
#include <QDialog>
#include <QString>
#include <functional>

class QAction;
class QKeyEvent;
class QLineEdit;

class TForm : public QDialog {
  Q_OBJECT
 public:
  explicit TForm(QWidget* owner = nullptr);
  int ShowModal();
  int ModalResult() const { return modalResult_; }
  void SetModalResult(int result);  // closes the form with that result when it is not 0
  void accept() override;
  void reject() override;
  void done(int result) override;

  // Tests: the next ShowModal runs the hook once inside its own loop; if the hook returns with the
  // form still open, the form is closed with Cancel, so a test never hangs. Clicks the hook queues
  // with no delay (QMetaObject::invokeMethod(..., Qt::QueuedConnection)) run before that check, and
  // a form that has opened a further modal form waits for it to close first. Hooks run in the order
  // they were pushed, one per ShowModal, nested forms included.
  using ModalHook = std::function<void(TForm&)>;
  static void PushModalHook(ModalHook hook);
  static void ClearModalHooks();
  static int PendingModalHooks();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  int modalResult_ = 0;
};

// Enter or Return, unmodified or from the keypad, on a focused, enabled push button of the window
// clicks it once (a held key does not repeat the click). Answers whether the key was taken.
bool clickFocusedButtonOnEnter(QWidget& window, QKeyEvent& event);

// Processes pending events (TApplication.ProcessMessages).
void ProcessMessages();

// Small helpers for the edits of the windows.
void setPrompt(QLineEdit* edit, const QString& prompt);  // grey text while the edit is empty
void addClearButton(QLineEdit* edit);
// A button inside a password edit that shows and masks its text again; its object name is
// "showPassword", so tests can trigger it.
QAction* addShowPasswordButton(QLineEdit* edit);
