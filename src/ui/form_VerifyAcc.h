#pragma once
#include <memory>
// The verification dialog: activates a new account with the code the service e-mailed at sign-up.
#include "platform/forms/Forms.h"

namespace Ui {
class TformVerifyAcc;
}

class TformVerifyAcc : public TForm {
  Q_OBJECT
 public:
  explicit TformVerifyAcc(QWidget* owner = nullptr);
  ~TformVerifyAcc() override;

  // The components, reached by their names (ui->eLE, ui->eLP, ui->eVC, ...).
  std::unique_ptr<Ui::TformVerifyAcc> ui;

  void bVerifyAccClick();
  void Button1Click();
  // The remote call; true when the service activated the account.
  bool ActivateUser();
};
