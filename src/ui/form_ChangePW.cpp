/*
 * Replaces the logged-in user's password. The typed passwords are checked locally, then turned
 * into digests and sent with the user id and address held in dmDatabase->ud. Only a successful
 * answer closes the dialog with OK; Cancel closes it with mrCancel.
 */
#include "ui/form_ChangePW.h"

#include "common/unit_Encryption.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Dispatch.h"
#include "service/dm_database.h"
#include "service/unit_serverFn.h"
#include "ui/AccountDialogs.h"
#include "ui_form_ChangePW.h"

TformChangePW::TformChangePW(QWidget* owner) : TForm(owner), ui(new Ui::TformChangePW) {
  ui->setupUi(this);
  setFixedDialogFrame(*this, 409, 217);
  liftLengthLimits({ui->ePW, ui->eNPW, ui->eVerifyNPW});
  for (QLineEdit* edit : {ui->ePW, ui->eNPW, ui->eVerifyNPW}) addShowPasswordButton(edit);
  connect(ui->Button1, &QPushButton::clicked, this, guarded([this] { Button1Click(); }));
  connect(ui->Button2, &QPushButton::clicked, this, guarded([this] { Button2Click(); }));
}

TformChangePW::~TformChangePW() = default;

void TformChangePW::Button1Click() {
  // The || stops at the first refusal, so at most one message appears, and the existing-password
  // one comes first.
  if (!inputAccepted({{ui->ePW->text().isEmpty(), QStringLiteral("Please enter existing password.")}}) ||
      !newPasswordAccepted(ui->eNPW->text(), ui->eVerifyNPW->text()))
    return;

  // The proxy lives in its own block, so it and its commands are gone before closeOnSuccess shows
  // a message.
  bool changed = false;
  {
    // The connection as the last remote action left it: it is not reopened here.
    TServerMethodsKMClient proxy(dmDatabase->sqlCon->DBXConnection());
    // Salted with the address the service returned at login, whatever was typed there.
    const TUserLogin& ud = dmDatabase->ud;
    const QString current = EncryptPWD(ud.Email, ui->ePW->text());
    const QString replacement = EncryptPWD(ud.Email, ui->eNPW->text());
    changed = proxy.AccountChangePW(ud.UserID, ud.Email, current, replacement);
  }
  closeOnSuccess(*this, changed, QStringLiteral("Password is changed succesfully."),
                 QStringLiteral("Failed to change password, please try again later."));
}

void TformChangePW::Button2Click() {
  SetModalResult(mrCancel);
}
