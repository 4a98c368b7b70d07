#pragma once
// The sign-up dialog: asks the vault service for a new account, which the user then activates with
// the code the service e-mails.
#include <QStringList>
#include <cstdint>
#include <memory>

#include "platform/forms/Forms.h"

namespace Ui {
class TformCreateNewAccount;
}

// The names the country box offers, in their order (resources/countries.txt, one a line, read once);
// "United Kingdom" is the one shown at start.
const QStringList& countryNames();

class TformCreateNewAccount : public TForm {
  Q_OBJECT
 public:
  explicit TformCreateNewAccount(QWidget* owner = nullptr);
  ~TformCreateNewAccount() override;

  // The components, reached by their names (ui->eFN, ui->ceCountry, ...).
  std::unique_ptr<Ui::TformCreateNewAccount> ui;

  void FormCreate() {}
  void Button1Click();
  void Button2Click();
  // The remote call and its outcome message; answers the service's Boolean.
  bool CreateNewUser();

 private:
  std::int32_t userTypeId() const;
};
