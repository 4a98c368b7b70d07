#include "ui/form_createnewaccount.h"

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

QStringList countryNames() {
  static constexpr const char16_t* kNames[] = {
      u"Afghanistan",
      u"Albania",
      u"Algeria",
      u"American Samoa",
      u"Andorra",
      u"Angola",
      u"Anguilla",
      u"Antigua and Barbuda",
      u"Argentina",
      u"Armenia",
      u"Aruba",
      u"Ashmore and Cartier Islands",
      u"Australia",
      u"Austria",
      u"Azerbaijan",
      u"Bahamas",
      u"Bahrain",
      u"Baker Island",
      u"Bangladesh",
      u"Barbados",
      u"Belarus",
      u"Belgium",
      u"Belize",
      u"Benin",
      u"Bermuda",
      u"Bhutan",
      u"Bolivia",
      u"Bosnia and Herzegovina",
      u"Botswana",
      u"Bouvet Island",
      u"Brazil",
      u"Brunei",
      u"Bulgaria",
      u"Burkina Faso",
      u"Burma",
      u"Burundi",
      u"Cambodia",
      u"Cameroon",
      u"Canada",
      u"Cape Verde",
      u"Cayman Islands",
      u"Central African Republic",
      u"Chad",
      u"Chile",
      u"China",
      u"Christmas Island",
      u"Clipperton Island",
      u"Cocos Islands",
      u"Colombia",
      u"Comoros",
      u"Congo (Brazaville)",
      u"Congo (Kinshasa)",
      u"Cook Islands",
      u"Coral Sea Islands",
      u"Costa Rica",
      u"Croatia",
      u"Cuba",
      u"Cyprus",
      u"Czech Republic",
      u"Denmark",
      u"Djibouti",
      u"Dominica",
      u"Dominican Republic",
      u"Ecuador",
      u"Egypt",
      u"El Salvador",
      u"Equatorial Guinea",
      u"Eritrea",
      u"Estonia",
      u"Ethiopia",
      u"Falkland Islands",
      u"Faroe Islands",
      u"Fidji",
      u"Finland",
      u"France",
      u"French Guiana",
      u"French Polynesia",
      u"Gabon",
      u"Gambia",
      u"Georgia",
      u"Germany",
      u"Ghana",
      u"Gibraltar",
      u"Greece",
      u"Greenland",
      u"Grenada",
      u"Guadeloupe",
      u"Guam",
      u"Guatemala",
      u"Guernsey",
      u"Guinea",
      u"Guinea-Bissau",
      u"Guyana",
      u"Haiti",
      u"Heard Island and McDonald Islands",
      u"Holy See",
      u"Honduras",
      u"Hong Kong",
      u"Howland Island",
      u"Hungary",
      u"Iceland",
      u"India",
      u"Indonesia",
      u"Iran",
      u"Iraq",
      u"Ireland",
      u"Isle of Man",
      u"Israel",
      u"Italy",
      u"Ivory cost",
      u"Jamaica",
      u"Jan Mayen",
      u"Japan",
      u"Jarvis Island",
      u"Jersey",
      u"Johnston Atoll",
      u"Jordan",
      u"Kazakhstan",
      u"Kenya",
      u"Kingman Reef",
      u"Kiribati",
      u"Kuwait",
      u"Kyrgyzstan",
      u"Laos",
      u"Latvia",
      u"Lebanon",
      u"Lesotho",
      u"Liberia",
      u"Libya",
      u"Liechtenstein",
      u"Lithuania",
      u"Luxembourg",
      u"Macau",
      u"Macedonia",
      u"Madagascar",
      u"Malawi",
      u"Malaysia",
      u"Maldives",
      u"Mali",
      u"Malta",
      u"Marshall Islands",
      u"Martinique",
      u"Mauritania",
      u"Mauritius",
      u"Mayotte",
      u"Mexico",
      u"Micronesia",
      u"Midway Islands",
      u"Moldova",
      u"Monaco",
      u"Mongolia",
      u"Montserrat",
      u"Morocco",
      u"Mozambique",
      u"Namibia",
      u"Nauru",
      u"Navassa Island",
      u"Nepal",
      u"Netherlands",
      u"Netherlands Antilles",
      u"New Caledonia",
      u"New Zealand",
      u"Nicaragua",
      u"Niger",
      u"Nigeria",
      u"Niue",
      u"Norfolk Island",
      u"North Korea",
      u"Northern Ireland",
      u"Northern Mariana Islands",
      u"Norway",
      u"Oman",
      u"Pakistan",
      u"Palau",
      u"Palmyra Atoll",
      u"Panama",
      u"Papua New Guinea",
      u"Paracel Islands",
      u"Paraguay",
      u"Peru",
      u"Philippines",
      u"Pitcairn Islands",
      u"Poland",
      u"Portugal",
      u"Puerto Rico",
      u"Qatar",
      u"Reunion",
      u"Romania",
      u"Russia",
      u"Rwanda",
      u"Saint Helena",
      u"Saint Kitts and Nevis",
      u"Saint Lucia",
      u"Saint Pierre and Miquelon",
      u"Saint Vincent and Grenadines",
      u"Samoa",
      u"San Marino",
      u"Sao Tome and Principe",
      u"Saudi Arabia",
      u"Senegal",
      u"Serbia and Montenegro",
      u"Seychelles",
      u"Sierra Leone",
      u"Singapore",
      u"Slovakia",
      u"Slovenia",
      u"Solomon Islands",
      u"Somalia",
      u"South Africa",
      u"South Georgia and the South Sandwich Islands",
      u"South Korea",
      u"Spain",
      u"Spratly Islands",
      u"Sri Lanka",
      u"Sudan",
      u"Suriname",
      u"Svalbard",
      u"Swaziland",
      u"Sweden",
      u"Switzerland",
      u"Syria",
      u"Taiwan",
      u"Tajikistan",
      u"Tanzania",
      u"Thailand",
      u"Togo",
      u"Tokelau",
      u"Tonga",
      u"Trinidad and Tobago",
      u"Tunisia",
      u"Turkey",
      u"Turkmenistan",
      u"Turks and Caicos Islands",
      u"Tuvalu",
      u"Uganda",
      u"Ukraine",
      u"United Arab Emirates",
      u"United Kingdom",
      u"United States",
      u"Uruguay",
      u"Uzbekistan",
      u"Vanuata",
      u"Venezuela",
      u"Vietnam",
      u"Virgin Islands",
      u"Virgin Islands, British",
      u"Wake Island",
      u"Wallis and Futuna",
      u"Yemen",
      u"Zambia",
      u"Zimbabwe",
  };
  QStringList names;
  names.reserve(std::size(kNames));
  for (const char16_t* name : kNames) names.append(QString::fromUtf16(name));
  return names;
}
}  // namespace

const QStringList kCountryNames = countryNames();

TformCreateNewAccount::TformCreateNewAccount(QWidget* owner)
    : TForm(owner), ui(new Ui::TformCreateNewAccount) {
  ui->setupUi(this);
  setFixedDialogFrame(*this, 467, 584);
  liftLengthLimits({ui->eTitle, ui->eFN, ui->eLN, ui->eEmail, ui->ePass, ui->ePhone, ui->eMobile,
                    ui->eCompany, ui->eAdd1, ui->eAdd2, ui->eCity, ui->eCounty, ui->ePC,
                    ui->ceCountry->lineEdit()});
  addShowPasswordButton(ui->ePass);
  ui->ceCountry->addItems(kCountryNames);
  ui->ceCountry->setCurrentIndex(kCountryNames.indexOf(QStringLiteral("United Kingdom")));

  connect(ui->Button1, &QPushButton::clicked, this, guarded([this] { Button1Click(); }));
  connect(ui->Button2, &QPushButton::clicked, this, guarded([this] { Button2Click(); }));
  FormCreate();
}

TformCreateNewAccount::~TformCreateNewAccount() = default;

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
  return answer;
}
