/*
 * Lets a user who cannot log in set a new password in two steps that share the address field: one
 * asks the service for a reset code, the other sends that code with a digest of the new password.
 * Each step checks its input, opens the service connection itself and builds a proxy only for its
 * one call. The address is filled from the settings file when the dialog opens, and can be edited
 * before either step.
 */
#include "ui/form_ResetPW.h"

#include "common/Unit_commonFn.h"
#include "common/unit_Encryption.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Dispatch.h"
#include "service/dm_database.h"
#include "service/unit_serverFn.h"
#include "ui/AccountDialogs.h"
#include "ui_form_ResetPW.h"

namespace {
bool addressGiven(const QString& address) {
  return inputAccepted({{address.isEmpty(), QStringLiteral("Please enter login email.")}});
}
}  // namespace

TformResetPW::TformResetPW(QWidget* owner) : TForm(owner), ui(new Ui::TformResetPW) {
  ui->setupUi(this);
  setFixedDialogFrame(*this, 463, 426);
  liftLengthLimits({ui->eLoginEmail, ui->eVC, ui->eNPW, ui->eVNPW});
  for (QLineEdit* edit : {ui->eNPW, ui->eVNPW}) addShowPasswordButton(edit);
  connect(ui->bRCReq, &QPushButton::clicked, this, guarded([this] { bRCReqClick(); }));
  connect(ui->Button1, &QPushButton::clicked, this, guarded([this] { Button1Click(); }));
  connect(ui->Button2, &QPushButton::clicked, this, guarded([this] { Button2Click(); }));
  // Runs after setupUi, since it writes into eLoginEmail.
  FormCreate();
}

TformResetPW::~TformResetPW() = default;

void TformResetPW::FormCreate() {
  // The empty default leaves the field blank when the settings hold no address.
  ui->eLoginEmail->setText(
      getConfigDataStr(QStringLiteral("User Details"), QStringLiteral("Email"), QString()));
}

void TformResetPW::bRCReqClick() {
  if (!addressGiven(ui->eLoginEmail->text())) return;
  // A service that cannot be reached ends the step without a word.
  if (!dmDatabase->initDSSConnection()) return;
  bool requested = false;
  {
    TServerMethodsKMClient proxy(dmDatabase->sqlCon->DBXConnection());
    // Step one also sends the address untrimmed, blanks included.
    requested = proxy.AccountResetPW_req(ui->eLoginEmail->text());
  }
  if (requested)
    ShowMessage(
        QStringLiteral("Passowrd reset code is generated succesfully.\r\nPlease check you email now."));
  else
    ShowMessage(QStringLiteral("Failed to generate reset code, please try again later."));
}

void TformResetPW::Button1Click() {
  if (!addressGiven(ui->eLoginEmail->text()) || !newPasswordAccepted(ui->eNPW->text(), ui->eVNPW->text()))
    return;
  if (!dmDatabase->initDSSConnection()) return;
  bool reset = false;
  {
    TServerMethodsKMClient proxy(dmDatabase->sqlCon->DBXConnection());
    // The address goes as typed, into the call and into the digest's salt alike.
    const QString address = ui->eLoginEmail->text();
    const QString digest = EncryptPWD(address, ui->eNPW->text());
    // Example: a pasted code " 4F7K\r\n" is sent as "4F7K"; the new password goes into the digest
    // untrimmed.
    reset = proxy.AccountResetPW(address, trimControls(ui->eVC->text()), digest);
  }
  closeOnSuccess(*this, reset, QStringLiteral("Password is reset succesfully."),
                 QStringLiteral("Failed to reset password, please try again later."));
}

// Cancel leaves through mrCancel, whichever step was reached.
void TformResetPW::Button2Click() {
  SetModalResult(mrCancel);
}
