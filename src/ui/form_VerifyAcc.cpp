/*
 * Activates a new account from the address, password and e-mailed code the user types. All three
 * fields must be non-empty; then ActivateUser sends the address, a digest of the password salted
 * with that address, and the code.
 */
#include "ui/form_VerifyAcc.h"

#include "common/unit_Encryption.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Dispatch.h"
#include "service/dm_database.h"
#include "service/unit_serverFn.h"
#include "ui/AccountDialogs.h"
#include "ui_form_VerifyAcc.h"

TformVerifyAcc::TformVerifyAcc(QWidget* owner) : TForm(owner), ui(new Ui::TformVerifyAcc) {
  ui->setupUi(this);
  setFixedDialogFrame(*this, 389, 198);
  liftLengthLimits({ui->eLE, ui->eLP, ui->eVC});
  addShowPasswordButton(ui->eLP);
  connect(ui->bVerifyAcc, &QPushButton::clicked, this, guarded([this] { bVerifyAccClick(); }));
  connect(ui->Button1, &QPushButton::clicked, this, guarded([this] { Button1Click(); }));
}

TformVerifyAcc::~TformVerifyAcc() = default;

void TformVerifyAcc::bVerifyAccClick() {
  if (!inputAccepted({
          {ui->eLE->text().isEmpty(), QStringLiteral("Login email cannot be blank.")},
          {ui->eLP->text().isEmpty(), QStringLiteral("Login password cannot be blank.")},
          {ui->eVC->text().isEmpty(), QStringLiteral("Verification code cannot be blank.")},
      }))
    return;
  // Every false path of ActivateUser ends in this same wrong-details message: an empty digest, no
  // connection, or a refusal by the service.
  if (ActivateUser()) {
    ShowMessage(QStringLiteral("Congratulations!\r\n\r\nYour account is active now."));
    // close() sets no modal result, unlike the change and reset dialogs, which end through
    // SetModalResult.
    close();
  } else {
    ShowMessage(QStringLiteral("Wrong login details, cannot activate account now."));
  }
}

void TformVerifyAcc::Button1Click() {
  close();
}

bool TformVerifyAcc::ActivateUser() {
  const QString digest = EncryptPWD(ui->eLE->text(), ui->eLP->text());
  if (digest.isEmpty()) return false;
  if (!dmDatabase->initDSSConnection()) return false;
  TServerMethodsKMClient proxy(dmDatabase->sqlCon->DBXConnection());
  // The code goes as typed: the service decides what a blank in it means.
  return proxy.AccountVerify(ui->eLE->text(), digest, ui->eVC->text());
}
