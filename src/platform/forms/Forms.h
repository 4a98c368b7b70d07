#pragma once
// A form with a modal result: OK gives 1, Cancel, Escape and the close box give 2.
#include <QDialog>
#include <functional>

class TForm : public QDialog {
  Q_OBJECT
 public:
  explicit TForm(QWidget* owner = nullptr);
  int ShowModal();
  int ModalResult() const { return modalResult_; }
  void SetModalResult(int result);  // closes the form with that result when it is not 0
  void accept() override;
  void reject() override;

  // Tests: the next ShowModal runs the hook once inside its own loop; if the hook returns with the
  // form still open, the form is closed with Cancel, so a test never hangs.
  using ModalHook = std::function<void(TForm&)>;
  static void PushModalHook(ModalHook hook);
  static void ClearModalHooks();
  static int PendingModalHooks();

 private:
  int modalResult_ = 0;
};

// Processes pending events (TApplication.ProcessMessages).
void ProcessMessages();
