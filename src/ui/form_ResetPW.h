#pragma once
#include <memory>
// The reset-password dialog: step 1 has the service e-mail a reset code, step 2 sends that code with
// the digest of a new password. No login is needed.
#include "platform/forms/Forms.h"

namespace Ui {
class TformResetPW;
}

class TformResetPW : public TForm {
  Q_OBJECT
 public:
  // Runs FormCreate, which reads the last login address from the settings file.
  explicit TformResetPW(QWidget* owner);
  ~TformResetPW() override;

  // The components, reached by their names (ui->eLoginEmail, ui->eVC, ui->eNPW, ...).
  std::unique_ptr<Ui::TformResetPW> ui;

  void FormCreate();
  void bRCReqClick();
  void Button1Click();
  void Button2Click();
};
