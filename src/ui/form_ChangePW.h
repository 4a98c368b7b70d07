#pragma once
#include <memory>
// The change-password dialog: replaces the logged-in user's account password.
#include "platform/forms/Forms.h"

namespace Ui {
class TformChangePW;
}

class TformChangePW : public TForm {
  Q_OBJECT
 public:
  explicit TformChangePW(QWidget* owner);
  ~TformChangePW() override;

  // The components, reached by their names (ui->ePW, ui->eNPW, ui->eVerifyNPW, ...).
  std::unique_ptr<Ui::TformChangePW> ui;

  void Button1Click();
  void Button2Click();
};
