/*
 * Signs up a new account. The form is checked locally in a fixed order, the password becomes a
 * digest salted with the typed address, and AccountCreateNew carries every field and a user type
 * to the service. The service's in-out answers choose the message shown, while the call's own
 * answer decides whether the dialog closes. The country list comes from a text resource.
 */
#include "ui/form_createnewaccount.h"

#include <QFile>

#include "common/unit_Encryption.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Dispatch.h"
#include "service/dm_database.h"
#include "service/unit_serverFn.h"
#include "ui/AccountDialogs.h"
#include "ui_form_createnewaccount.h"

namespace {
constexpr std::int32_t kIndividual = 1;
constexpr std::int32_t kCompany = 2;
constexpr std::int32_t kCompanyAndIndividual = 3;
}  // namespace

// Resources of a static library register only when asked by name, outside any namespace.
static void initCountryList() {
  Q_INIT_RESOURCE(form_createnewaccount);
}

const QStringList& countryNames() {
  // Built on the first call only; if the resource cannot be opened, the empty list is kept for the
  // rest of the run.
  static const QStringList names = [] {
    initCountryList();
    QFile file(QStringLiteral(":/createnewaccount/countries.txt"));
    if (!file.open(QIODevice::ReadOnly)) return QStringList();
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
  }();
  return names;
}

TformCreateNewAccount::TformCreateNewAccount(QWidget* owner)
    : TForm(owner), ui(new Ui::TformCreateNewAccount) {
  ui->setupUi(this);
  setFixedDialogFrame(*this, 467, 584);
  liftLengthLimits({ui->eTitle, ui->eFN, ui->eLN, ui->eEmail, ui->ePass, ui->ePhone, ui->eMobile,
                    ui->eCompany, ui->eAdd1, ui->eAdd2, ui->eCity, ui->eCounty, ui->ePC,
                    ui->ceCountry->lineEdit()});
  addShowPasswordButton(ui->ePass);
  ui->ceCountry->addItems(countryNames());
  // If the list holds no United Kingdom, indexOf gives -1, and the box starts with nothing chosen.
  ui->ceCountry->setCurrentIndex(countryNames().indexOf(QStringLiteral("United Kingdom")));

  connect(ui->Button1, &QPushButton::clicked, this, guarded([this] { Button1Click(); }));
  connect(ui->Button2, &QPushButton::clicked, this, guarded([this] { Button2Click(); }));
  FormCreate();
}

TformCreateNewAccount::~TformCreateNewAccount() = default;

// Company is required unless Individual is chosen, so the Company type and the third type both
// need it. Only the first failure in the list is shown.
void TformCreateNewAccount::Button1Click() {
  // Blanks count as content: nothing is trimmed.
  if (!inputAccepted({
          {ui->eFN->text().isEmpty(), QStringLiteral("First name cannot be blank.")},
          {ui->eLN->text().isEmpty(), QStringLiteral("Last name cannot be blank.")},
          {ui->eEmail->text().isEmpty(), QStringLiteral("Login email cannot be blank.")},
          {ui->ePass->text().size() < kShortestAccountPassword,
           QStringLiteral("Login password cannot be less than 6 digits.")},
          {ui->eCompany->text().isEmpty() && !ui->rbInd->isChecked(),
           QStringLiteral("Company cannot be blank.")},
          {ui->eCity->text().isEmpty(), QStringLiteral("City cannot be blank.")},
      }))
    return;
  // On a failed call, CreateNewUser has already shown its own message, so this one follows it. It
  // stands alone only when an empty digest or no connection ended CreateNewUser early.
  if (CreateNewUser())
    close();
  else
    ShowMessage(QStringLiteral("Failed to create your account now, please try again later."));
}

void TformCreateNewAccount::Button2Click() {
  close();
}

std::int32_t TformCreateNewAccount::userTypeId() const {
  if (ui->rbInd->isChecked()) return kIndividual;
  if (ui->rbCom->isChecked()) return kCompany;
  return kCompanyAndIndividual;
}

bool TformCreateNewAccount::CreateNewUser() {
  const QString digest = EncryptPWD(ui->eEmail->text(), ui->ePass->text());
  if (digest.isEmpty()) return false;
  const std::int32_t userType = userTypeId();
  if (!dmDatabase->initDSSConnection()) return false;

  bool userCreated = false;
  bool existingUser = false;
  std::int32_t userId = 0;
  QString verificationCode;
  bool answer = false;
  {
    TServerMethodsKMClient proxy(dmDatabase->sqlCon->DBXConnection());
    answer = proxy.AccountCreateNew(
        ui->eCompany->text(), ui->eTitle->text(), ui->eFN->text(), ui->eLN->text(), ui->eEmail->text(),
        digest, ui->eMobile->text(), ui->ePhone->text(), ui->eAdd1->text(), ui->eAdd2->text(),
        ui->eCity->text(), ui->eCounty->text(), ui->ePC->text(), ui->ceCountry->currentText(), userType,
        userCreated, existingUser, userId, verificationCode);
  }
  // The message follows what came back in the in-out values, not the call's answer.
  if (userCreated && userId > 0)
    ShowMessage(QStringLiteral("Account is created!\r\nPlease check your email and activate your account."));
  else if (existingUser)
    ShowMessage(QStringLiteral("This account exists!\r\nPlease check your email and activate your account."));
  else
    ShowMessage(QStringLiteral("Cannot create account.\r\nPlease try later."));
  // The dialog closes on this value, so it can close after the cannot-create message or stay open
  // after the created one.
  return answer;
}
