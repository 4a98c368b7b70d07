// The sign-up dialog: its checks, the call it makes and the message each answer of the service gives.
#include "AccountFixture.h"
#include "ui/form_createnewaccount.h"

namespace {
// The expected message texts, compared verbatim with what the dialog shows.
const QString kCreated =
    QStringLiteral("Account is created!\r\nPlease check your email and activate your account.");
const QString kExists =
    QStringLiteral("This account exists!\r\nPlease check your email and activate your account.");
const QString kCannot = QStringLiteral("Cannot create account.\r\nPlease try later.");
const QString kFailed = QStringLiteral("Failed to create your account now, please try again later.");

// The order matches rbInd, rbCom and rbBoth in fill, which index that list by this value.
enum class UserType { Individual, Company, Both };

// The defaults pass every check for an Individual; an empty country leaves the box on its opening
// choice, United Kingdom.
struct SignUp {
  UserType type = UserType::Individual;
  QString title{};
  QString first = QStringLiteral("Ada");
  QString last = QStringLiteral("Lovelace");
  QString email = QStringLiteral("ada@example.org");
  QString password = QStringLiteral("secret");
  QString phone{};
  QString mobile{};
  QString company{};
  QString add1{};
  QString add2{};
  QString city = QStringLiteral("London");
  QString county{};
  QString postCode{};
  QString country{};  // empty: the box is left as it opened
};

void fill(TformCreateNewAccount& d, const SignUp& s) {
  const char* typeButtons[] = {"rbInd", "rbCom", "rbBoth"};
  // The enum value picks the radio button by position: 0 rbInd, 1 rbCom, 2 rbBoth.
  part<QRadioButton>(d, typeButtons[static_cast<int>(s.type)])->setChecked(true);
  const std::pair<const char*, const QString*> texts[] = {
      {"eTitle", &s.title},   {"eFN", &s.first},    {"eLN", &s.last},       {"eEmail", &s.email},
      {"ePass", &s.password}, {"ePhone", &s.phone}, {"eMobile", &s.mobile}, {"eCompany", &s.company},
      {"eAdd1", &s.add1},     {"eAdd2", &s.add2},   {"eCity", &s.city},     {"eCounty", &s.county},
      {"ePC", &s.postCode}};
  // Sets every line edit, empty ones included, so no value left from an earlier case survives.
  for (const auto& [name, text] : texts) part<QLineEdit>(d, name)->setText(*text);
  if (!s.country.isEmpty()) part<QComboBox>(d, "ceCountry")->setCurrentText(s.country);
}

// Reads each value as text; a value of another type shows as "<?>", so a wrongly typed argument
// fails the comparison visibly.
QStringList texts(const std::vector<wire::Value>& values) {
  QStringList out;
  for (const wire::Value& v : values)
    out << (v.type() == wire::ValueType::Text ? v.asText() : QStringLiteral("<?>"));
  return out;
}
}  // namespace

// Opens the dialog from the login page, fills it and clicks "Create New User"; true when it stayed open.
template <class Base>
class SignUpFixture : public Base {
 protected:
  // The callback runs while the dialog is modal, so open records whether the click left it
  // showing.
  bool signUp(const SignUp& input) {
    bool open = false;
    // "this->template" is needed because onNextDialog belongs to a dependent base class.
    this->template onNextDialog<TformCreateNewAccount>([&](TformCreateNewAccount& d) {
      fill(d, input);
      part<QPushButton>(d, "Button1")->click();
      open = d.isVisible();
    });
    this->ui().bNewAcc->click();
    EXPECT_TRUE(this->dialogShown());
    return open;
  }
};
using SignUpDialog = SignUpFixture<AccountFixture>;
using RecordedSignUp = SignUpFixture<RecordedAccountFixture>;

TEST_F(SignUpDialog, OpensWithItsGroupsAndTheCountryList) {
  ASSERT_TRUE(waitOnline());
  onNextDialog<TformCreateNewAccount>([](TformCreateNewAccount& d) {
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Create New Account"));
    EXPECT_EQ(d.size(), QSize(467, 584));
    EXPECT_EQ(part<QGroupBox>(d, "GroupBox1")->title(), QStringLiteral("User Type"));
    EXPECT_EQ(part<QGroupBox>(d, "GroupBox2")->title(), QStringLiteral("User Details"));
    EXPECT_EQ(part<QGroupBox>(d, "GroupBox3")->title(), QStringLiteral("Address Details"));
    EXPECT_TRUE(part<QRadioButton>(d, "rbInd")->isChecked());
    // Qt shows "&&" as one "&": the caption must be written so that both stand.
    EXPECT_EQ(part<QRadioButton>(d, "rbBoth")->text(), QStringLiteral("Company &&&& Individual"));
    // 251 countries from Afghanistan to Zimbabwe, with entry 237 chosen when the dialog opens.
    ASSERT_EQ(part<QComboBox>(d, "ceCountry")->count(), 251);
    EXPECT_EQ(part<QComboBox>(d, "ceCountry")->itemText(0), QStringLiteral("Afghanistan"));
    EXPECT_EQ(part<QComboBox>(d, "ceCountry")->itemText(250), QStringLiteral("Zimbabwe"));
    EXPECT_EQ(part<QComboBox>(d, "ceCountry")->currentIndex(), 237);
    EXPECT_EQ(part<QComboBox>(d, "ceCountry")->currentText(), QStringLiteral("United Kingdom"));
    part<QRadioButton>(d, "rbCom")->setChecked(true);
    EXPECT_FALSE(part<QRadioButton>(d, "rbInd")->isChecked());
  });
  ui().bNewAcc->click();
  EXPECT_TRUE(dialogShown());
}

TEST_F(RecordedSignUp, ChecksRunInOrderAndStopAtTheFirstFailure) {
  using Case = Refused<SignUp>;
  // The combined cases show the precedence: "all empty" reports the first name, and "short
  // password, no city" reports the password before the city; an empty password gets the length
  // message too.
  const Case cases[] = {
      {"no first name", {.first = ""}, QStringLiteral("First name cannot be blank.")},
      {"no last name", {.last = ""}, QStringLiteral("Last name cannot be blank.")},
      {"no address", {.email = ""}, QStringLiteral("Login email cannot be blank.")},
      {"5 characters", {.password = "12345"}, QStringLiteral("Login password cannot be less than 6 digits.")},
      {"no password", {.password = ""}, QStringLiteral("Login password cannot be less than 6 digits.")},
      {"company user", {.type = UserType::Company}, QStringLiteral("Company cannot be blank.")},
      {"both", {.type = UserType::Both}, QStringLiteral("Company cannot be blank.")},
      {"no city", {.city = ""}, QStringLiteral("City cannot be blank.")},
      {"all empty",
       {.first = "", .last = "", .email = "", .password = "", .city = ""},
       QStringLiteral("First name cannot be blank.")},
      {"short password, no city",
       {.password = "abc", .city = ""},
       QStringLiteral("Login password cannot be less than 6 digits.")},
  };
  ASSERT_TRUE(waitOnline());
  onNextDialog<TformCreateNewAccount>([&](TformCreateNewAccount& d) {
    expectEachRefused(d, cases, fill, "Button1",
                      [&](const Case& c) { EXPECT_EQ(part<QLineEdit>(d, "eFN")->text(), c.input.first); });
  });
  ui().bNewAcc->click();
  EXPECT_TRUE(dialogShown());
  // No refused case reaches the service.
  EXPECT_EQ(recorder.calls(QStringLiteral("AccountCreateNew")), 0);
}

TEST_F(SignUpDialog, CreatesAnAccountThatAwaitsItsCode) {
  ASSERT_TRUE(waitOnline());
  // A blank is a first name; "Individual" needs no company; six characters make a password.
  EXPECT_FALSE(signUp({.first = " ", .email = "new@example.org", .password = "abc123"}));
  EXPECT_EQ(dialogs->texts(), QStringList{kCreated});
  // A code issued for the address shows that the account was created.
  EXPECT_FALSE(vault.latestCode(QStringLiteral("new@example.org")).isEmpty());

  // The account exists with that password, waiting for its activation.
  dialogs->clear();
  // The login is refused as unverified rather than as wrong, which shows that the account stored
  // this password.
  logIn(QStringLiteral("new@example.org"), QStringLiteral("abc123"));
  EXPECT_EQ(dialogs->texts(),
            QStringList{QStringLiteral(
                "You are not a verified user.\r\nPlease verify your account then try again.")});
}

TEST_F(SignUpDialog, AnExistingAccountIsRefusedWithBothMessagesAndTheDialogStaysOpen) {
  vault.createAccount(QStringLiteral("ada@example.org"), QStringLiteral("secret"));
  ASSERT_TRUE(waitOnline());
  // true: with the account already there, the dialog stays open and shows both messages in order.
  EXPECT_TRUE(signUp({}));
  EXPECT_EQ(dialogs->texts(), (QStringList{kExists, kFailed}));
}

TEST_F(RecordedSignUp, SendsEveryFieldAsTypedWithTheDigestAndTheUserType) {
  // Scripted so the service never sees the call, which lets the same address be sent three times;
  // ordinals 15 to 19 are the in-out values and the result.
  recorder.answerWith(QStringLiteral("AccountCreateNew"), {{15, wire::Value::boolean(true)},
                                                           {16, wire::Value::boolean(false)},
                                                           {17, wire::Value::int32(7)},
                                                           {18, wire::Value::text(QStringLiteral("ignored"))},
                                                           {19, wire::Value::boolean(true)}});
  struct Case {
    SignUp input;
    QString country;
    std::int32_t userType;
  };
  const Case cases[] = {
      {{.type = UserType::Individual}, QStringLiteral("United Kingdom"), 1},
      {{.type = UserType::Company, .company = " Co ", .country = "Atlantis "},
       QStringLiteral("Atlantis "),
       2},
      {{.type = UserType::Both, .company = "Co", .country = "Zimbabwe"}, QStringLiteral("Zimbabwe"), 3},
  };
  ASSERT_TRUE(waitOnline());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.userType);
    // Fields carry blanks and capitals, to show each one is sent exactly as typed.
    SignUp in = c.input;
    in.title = QStringLiteral("Dr ");
    in.email = QStringLiteral(" Ada@Example.org");
    in.password = QStringLiteral("pass word");
    in.phone = QStringLiteral("01");
    in.mobile = QStringLiteral("07");
    in.add1 = QStringLiteral("1 Road");
    in.add2 = QStringLiteral("Flat 2");
    in.county = QStringLiteral("Kent");
    in.postCode = QStringLiteral("AB1 2CD");
    signUp(in);

    const std::vector<wire::Value> args = recorder.lastArguments(QStringLiteral("AccountCreateNew"));
    ASSERT_EQ(args.size(), 19u);
    // The first fourteen arguments are texts in this order; note mobile comes before phone.
    const std::vector<wire::Value> textArgs(args.begin(), args.begin() + 14);
    EXPECT_EQ(texts(textArgs), (QStringList{in.company, in.title, in.first, in.last, in.email,
                                            EncryptPWD(in.email, in.password), in.mobile, in.phone, in.add1,
                                            in.add2, in.city, in.county, in.postCode, c.country}));
    // The user type goes as 1, 2 and 3 for Individual, Company and Both.
    EXPECT_EQ(args[14].asInt32(), c.userType);
    // The in-out values go out as false, false, 0 and empty; the scripted values only answer them.
    EXPECT_FALSE(args[15].asBoolean());
    EXPECT_FALSE(args[16].asBoolean());
    EXPECT_EQ(args[17].asInt32(), 0);
    EXPECT_TRUE(args[18].isNull() || args[18].asText().isEmpty());
  }
}

TEST_F(RecordedSignUp, TheMessageFollowsTheReturnedValuesAndTheAnswerDecidesTheClosing) {
  struct Case {
    const char* why;
    bool created;
    bool existing;
    std::int32_t userId;
    bool answer;
    QStringList messages;
    bool staysOpen;
  };
  // The trace of each case: created with id 0 gives kCannot, so kCreated also needs a nonzero id;
  // a false answer adds kFailed and keeps the dialog open; a true answer closes it.
  const Case cases[] = {
      {"created without an id", true, false, 0, true, {kCannot}, false},
      {"created, answer false", true, false, 9, false, {kCreated, kFailed}, true},
      {"existing, answer true", false, true, 0, true, {kExists}, false},
      {"nothing", false, false, 0, false, {kCannot, kFailed}, true},
  };
  ASSERT_TRUE(waitOnline());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    recorder.answerWith(QStringLiteral("AccountCreateNew"), {{15, wire::Value::boolean(c.created)},
                                                             {16, wire::Value::boolean(c.existing)},
                                                             {17, wire::Value::int32(c.userId)},
                                                             {18, wire::Value::text(QString())},
                                                             {19, wire::Value::boolean(c.answer)}});
    dialogs->clear();
    // signUp returns whether the dialog stayed open.
    EXPECT_EQ(signUp({}), c.staysOpen);
    EXPECT_EQ(dialogs->texts(), c.messages);
  }
}

TEST_F(RecordedSignUp, AnAddressWithoutAtSignFailsWithoutCallingTheService) {
  ASSERT_TRUE(waitOnline());
  // An address without an at sign is refused with kFailed and the dialog stays open.
  EXPECT_TRUE(signUp({.email = "ada.example.org"}));
  EXPECT_EQ(dialogs->texts(), QStringList{kFailed});
  EXPECT_EQ(recorder.calls(QStringLiteral("AccountCreateNew")), 0);
}

TEST_F(SignUpDialog, CancelAndTheOfflineOpenerSendNothing) {
  ASSERT_TRUE(waitOnline());
  int result = -1;
  onNextDialog<TformCreateNewAccount>([&](TformCreateNewAccount& d) {
    fill(d, {.email = "cancel@example.org"});
    part<QPushButton>(d, "Button2")->click();
    result = d.ModalResult();
  });
  ui().bNewAcc->click();
  EXPECT_EQ(result, mrCancel);
  EXPECT_TRUE(dialogs->texts().isEmpty()) << shown();
  // No code for the address means Cancel sent no sign-up.
  EXPECT_TRUE(vault.latestCode(QStringLiteral("cancel@example.org")).isEmpty());

  // Offline, the login page shows its own message and the dialog never opens.
  goOffline();
  onNextDialog<TformCreateNewAccount>(
      [](TformCreateNewAccount&) { ADD_FAILURE() << "opened while offline"; });
  ui().bNewAcc->click();
  EXPECT_FALSE(dialogShown());
  EXPECT_EQ(dialogs->texts(),
            QStringList{QStringLiteral("You are not online, try later when you are online.")});
}
