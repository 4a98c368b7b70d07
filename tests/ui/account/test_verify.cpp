// The verification dialog: its checks, the call it makes, and an account that can log in afterwards.
#include "AccountFixture.h"
#include "ui/form_VerifyAcc.h"

namespace {
// The same text is expected for a refused address and for a wrong code, so the tests tell those
// cases apart only by the number of AccountVerify calls.
const QString kWrong = QStringLiteral("Wrong login details, cannot activate account now.");
const QString kActive = QStringLiteral("Congratulations!\r\n\r\nYour account is active now.");

// The defaults are all non-blank, so a case that overrides one field with designated initializers
// has exactly that field wrong and the others valid.
struct Verification {
  QString email = QStringLiteral("ada@example.org");
  QString password = QStringLiteral("secret");
  QString code = QStringLiteral("123456");
};

// Writes the address, password and code into the edits named eLE, eLP and eVC.
void fill(TformVerifyAcc& d, const Verification& v) {
  setEdits(d, {{"eLE", v.email}, {"eLP", v.password}, {"eVC", v.code}});
}
}  // namespace

using VerifyDialog = AccountFixture;
using RecordedVerify = RecordedAccountFixture;

// Combined blanks check the order of the checks: with all three empty only the address message
// appears, and with password and code empty only the password message appears, so each refusal
// stops at its first failing check.
TEST_F(RecordedVerify, ChecksRunInOrderAndNothingIsSentUntilTheyPass) {
  using Case = Refused<Verification>;
  const Case cases[] = {
      {"no address", {.email = ""}, QStringLiteral("Login email cannot be blank.")},
      {"no password", {.password = ""}, QStringLiteral("Login password cannot be blank.")},
      {"no code", {.code = ""}, QStringLiteral("Verification code cannot be blank.")},
      {"all empty",
       {.email = "", .password = "", .code = ""},
       QStringLiteral("Login email cannot be blank.")},
      {"no password, no code",
       {.password = "", .code = ""},
       QStringLiteral("Login password cannot be blank.")},
      // Without an at sign there is no digest, so nothing can be sent.
      {"no at sign", {.email = "ada.example.org"}, kWrong},
  };
  ASSERT_TRUE(waitOnline());
  onNextDialog<TformVerifyAcc>([&](TformVerifyAcc& d) {
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Corvane Keymira - Verify Account"));
    expectEachRefused(d, cases, fill, "bVerifyAcc");
  });
  ui().bVerifyAcc->click();
  EXPECT_TRUE(dialogShown());
  // Zero calls shows that every case, including the address without an at sign, was refused before
  // anything reached the service.
  EXPECT_EQ(recorder.calls(QStringLiteral("AccountVerify")), 0);
}

TEST_F(RecordedVerify, SendsAddressDigestAndTheCodeWithItsBlanks) {
  ASSERT_TRUE(waitOnline());
  // The capital letter and the blanks around the code must reach the service unchanged, as the
  // argument checks below show.
  const Verification v{QStringLiteral("Ada@example.org"), QStringLiteral("secret"),
                       QStringLiteral(" 123456 ")};
  onNextDialog<TformVerifyAcc>([&](TformVerifyAcc& d) {
    fill(d, v);
    part<QPushButton>(d, "bVerifyAcc")->click();
    // The second click shows that a refused attempt leaves the dialog open and sends again, so two
    // calls and two messages are expected.
    part<QPushButton>(d, "bVerifyAcc")->click();
  });
  ui().bVerifyAcc->click();
  EXPECT_EQ(dialogs->texts(), (QStringList{kWrong, kWrong}));
  EXPECT_EQ(recorder.calls(QStringLiteral("AccountVerify")), 2);
  const std::vector<wire::Value> args = recorder.lastArguments(QStringLiteral("AccountVerify"));
  ASSERT_EQ(args.size(), 3u);
  EXPECT_EQ(args[0].asText(), v.email);
  // The second argument is the digest that EncryptPWD computes from the address and the password,
  // never the typed password itself.
  EXPECT_EQ(args[1].asText(), EncryptPWD(v.email, v.password));
  EXPECT_EQ(args[2].asText(), v.code);
}

TEST_F(VerifyDialog, TheMailedCodeActivatesTheAccountAndTheLoginIsAccepted) {
  const QString email = QStringLiteral("lin@example.org");
  const QString password = QStringLiteral("secret");
  vault.createAccount(email, password, /*verified=*/false);
  // Reads the code issued for the new unverified account; an empty code means none was issued and
  // the test cannot continue.
  const QString code = vault.latestCode(email);
  ASSERT_FALSE(code.isEmpty());
  ASSERT_TRUE(waitOnline());

  bool openAfterWrongCode = false;
  // Both flags start opposite to their expected values, so if the dialog never opens, both
  // expectations below fail.
  bool openAfterRightCode = true;
  onNextDialog<TformVerifyAcc>([&](TformVerifyAcc& d) {
    // Appending one digit makes only the code wrong, so the first click must be refused and leave
    // the dialog open.
    fill(d, {email, password, code + u'0'});
    part<QPushButton>(d, "bVerifyAcc")->click();
    openAfterWrongCode = d.isVisible();
    part<QLineEdit>(d, "eVC")->setText(code);
    part<QPushButton>(d, "bVerifyAcc")->click();
    openAfterRightCode = d.isVisible();
  });
  ui().bVerifyAcc->click();
  EXPECT_EQ(dialogs->texts(), (QStringList{kWrong, kActive}));
  EXPECT_TRUE(openAfterWrongCode);
  EXPECT_FALSE(openAfterRightCode);

  dialogs->clear();
  // The same credentials now log in with no message and show pMain, which proves the account was
  // activated.
  logIn(email, password);
  EXPECT_TRUE(dialogs->texts().isEmpty()) << shown();
  EXPECT_TRUE(ui().pMain->isVisible());
}

TEST_F(VerifyDialog, OfflineTheDialogDoesNotOpen) {
  goOffline();
  // The hook fails the test if any verification dialog opens while offline.
  onNextDialog<TformVerifyAcc>([](TformVerifyAcc&) { ADD_FAILURE() << "opened while offline"; });
  ui().bVerifyAcc->click();
  EXPECT_FALSE(dialogShown());
  EXPECT_EQ(dialogs->texts(),
            QStringList{QStringLiteral("You are not online, try later when you are online.")});
}
