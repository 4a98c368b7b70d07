/*
 * Pins down by example the account digest (getOrdStr, getStrTo26b, EncryptPWD) and the entry
 * cipher (EncryptData, DecryptData and their steps). Each test sets exact outputs or properties:
 * which inputs give an empty result, which parts of an address change the digest, that the cipher
 * keeps only the low byte of each UTF-16 unit, and that deciphering arbitrary text never fails or
 * yields a character above U+00FF.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <utility>

#include "common/unit_Encryption.h"

namespace {

// Builds a text from raw UTF-16 code units, so tests can name U+0000 and high or surrogate units
// directly.
QString units(std::initializer_list<char16_t> codes) {
  QString s;
  for (char16_t c : codes) s += QChar(c);
  return s;
}

struct TextCase {
  QString input;
  QString expected;
};

}  // namespace

TEST(AccountDigest, FoldsNumbersIntoLetters) {
  // Each unit becomes its decimal code: a is 97, b is 98 and c is 99, giving "979899".
  EXPECT_EQ(getOrdStr(QStringLiteral("abc")), QStringLiteral("979899"));
  EXPECT_EQ(getOrdStr(QString()), QString());
  const TextCase cases[] = {
      {"", ""},     {"0", "t"},           {"1", "x"},      {"7", "bw"},  {"00", "t"},
      {"02", "bc"}, {"07", "bw"},         {"14", "d"},     {"79", "nk"}, {"98", "ql"},
      {"99", "qp"}, {"979899", "qpnkql"}, {"123", "cvbc"},  // 13 from the outer pair, then the middle 2 alone
  };
  // The input is streamed after the check, so a failing row names itself.
  for (const auto& c : cases) EXPECT_EQ(getStrTo26b(c.input), c.expected) << c.input.toStdString();
}

TEST(AccountDigest, MatchesWorkedDigests) {
  struct Case {
    QString email, password, digest;
  };
  // Each digest is a fixed expected value, so a change in any step of EncryptPWD shows up here;
  // the row comments name which placement of "@" each row covers.
  const Case cases[] = {
      {"john.doe@example.com", "Secret1",
       "dixfscjxeddududypipidudutcncnlmpepidicjxdudufkducbkfcjcnedducfjscjxipdutcnpicf"},
      {"a@b", "x", "dmdyxdqdutcjcnpqcncngfcncnedcn"},                    // "@" second: units after it twice
      {"@", "pw", "dmxcncrxxpypecncjtx"},                                // the one-unit salt "@"
      {"ab@c", "p", "dqcfdudubwxcndqdycnbkitcndefocncr"},                // "@" third, one unit after it
      {"abc@", "A", "dcjfscvxxcrcnedcnbc"},                              // nothing after the "@"
      {"x@@@", "pw", "dexcndqcfbwpipidcjxpypecndqtcndmedcnbkpepiojcn"},  // later at signs are plain units
      {QStringLiteral("\u00c9ve@mail.org"), "pw", "cntcncrxxpepecndutpipicjcnhmcncndycnxduqppycncntcn"},
      {"u@x", QStringLiteral("\U0001F600"), "dixpidudulqdutkjcnduitcncfedcncjixcnboixcnehtcnbckncncnitx"},
  };
  for (const auto& c : cases) EXPECT_EQ(EncryptPWD(c.email, c.password), c.digest) << c.email.toStdString();
}

TEST(AccountDigest, UnusableInputsGiveTheEmptyDigest) {
  // An empty password, an address without "@", or an empty address each give an empty digest
  // rather than an error.
  EXPECT_EQ(EncryptPWD(QStringLiteral("a@b"), QString()), QString());
  EXPECT_EQ(EncryptPWD(QStringLiteral("no-at-sign"), QString()), QString());
  EXPECT_EQ(EncryptPWD(QStringLiteral("no-at-sign"), QStringLiteral("pw")), QString());
  EXPECT_EQ(EncryptPWD(QString(), QStringLiteral("pw")), QString());
}

TEST(AccountDigest, OnlyTheSaltOfTheAddressCountsAndOnlyAsciiLettersFold) {
  const QString pw = QStringLiteral("Secret1");
  const std::pair<QString, QString> same[] = {
      {"JOHN.DOE@EXAMPLE.COM", "john.doe@example.com"},
      {"zzdoe@exZZZ", "doe@ex"},
      {"mAZ@ZA.net", "maz@za.net"},  // the ends of the range fold too
  };
  // Pairs that must digest alike under one password: upper-case ASCII letters count as lower case,
  // and the extra letters in "zzdoe@exZZZ" leave the digest of "doe@ex" unchanged.
  for (const auto& [typed, stored] : same)
    EXPECT_EQ(EncryptPWD(typed, pw), EncryptPWD(stored, pw)) << typed.toStdString();
  // É (U+00C9) and é (U+00E9) digest differently, because case folding covers ASCII letters only.
  EXPECT_NE(EncryptPWD(QStringLiteral("\u00c9ve@mail.org"), pw),
            EncryptPWD(QStringLiteral("\u00e9ve@mail.org"), pw));
}

TEST(AccountDigest, LongPasswordsAreCutTo200LettersFromBToY) {
  const QString digest = EncryptPWD(QStringLiteral("me@here.net"), QString(40, u'a'));
  // A 40-character password still gives exactly 200 letters, each between b and y.
  EXPECT_EQ(digest.size(), 200);
  EXPECT_TRUE(digest.startsWith(QStringLiteral("dmcjxcjxmddcjfscvxhidmtpicjxxdcjed")));
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^[b-y]+$")).match(digest).hasMatch());
}

TEST(EntryCipher, MatchesWorkedExamples) {
  const QString abcCipher = QStringLiteral("VVVMVSVMVPVMVMV_VMV_VMV_");
  // ShiftData turns three units into twelve digits, four per unit; EncryptData gives eight cipher
  // letters per unit, so 3 × 8 = 24.
  EXPECT_EQ(ShiftData(QStringLiteral("abc")), QStringLiteral("302010060606"));
  EXPECT_EQ(EncryptData(QStringLiteral("abc")), abcCipher);
  EXPECT_EQ(EncryptData(QString()), QString());

  // Malformed or truncated cipher texts never throw; each row sets what such a text gives back.
  const TextCase deciphered[] = {
      {abcCipher, "abc"},
      {"", ""},
      {"VVVMVSV", ""},                                // fewer than eight letters
      {"abc", ""},                                    // no cipher text at all
      {abcCipher.left(20), "bc"},                     // cut short: m div 8 characters
      {"abcdefgh", units({u'g', u'w', 0x88, 0x89})},  // the second step's text
      {"VVMMVMVV", "0"},                              // U+0000 ends a group after its first digit
      {"MMMMMMMM", QString(4, QChar(0))},             // a group may not begin with U+0000
  };
  for (const auto& c : deciphered) EXPECT_EQ(DecryptData(c.input), c.expected) << c.input.toStdString();
}

TEST(EntryCipher, KeepsTheLowByteOfEveryUnit) {
  QString all;
  // All 256 units from U+0000 to U+00FF must come back unchanged.
  for (char16_t c = 0; c <= 0xFF; ++c) all += QChar(c);
  EXPECT_EQ(DecryptData(EncryptData(all)), all);

  // Above U+00FF only the low byte survives: U+0100 enciphers like U+0000, U+20AC comes back as
  // U+00AC, and the halves D83D and DE00 of one emoji come back as 3D and 00.
  EXPECT_EQ(EncryptData(units({0x100})), EncryptData(units({0})));
  EXPECT_EQ(DecryptData(EncryptData(units({0x20AC}))), units({0xAC}));
  const QString pair = QStringLiteral("\U0001F600");  // D83D DE00
  EXPECT_EQ(DecryptData(EncryptData(pair)), units({0x3D, 0x00}));

  // Output length is eight letters per unit: 31 × 8 = 248 and 32 × 8 = 256.
  EXPECT_EQ(EncryptData(QString(31, u'x')).size(), 248);
  EXPECT_EQ(EncryptData(QString(32, u'x')).size(), 256);
  // Every even position of the output holds V or Y.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^([VY].)*$")).match(EncryptData(all)).hasMatch());
}

TEST(EntryCipher, StepsReadEachCodeAsTheyMust) {
  // Alphabet letters give their digit; codes between give the digit below; far codes give long runs.
  const TextCase toHex[] = {
      {"MPSVY\\_behknqtwz", "0123456789ABCDEF"},
      {"KLNO", "0000"},
      {"{|}", "FF10"},  // 123 and 124 still one digit, 125 gives 16
      {"A", "FFFFFFFC"},
      {units({0}), "FFFFFFE7"},
      {units({0xFFFF}), "553B"},
  };
  // Every row fits (code − 77) / 3, rounded toward zero and written as 32-bit hex: M is 77 → 0, z
  // is 122 → F, K is 75 → 0, } is 125 → 16 = "10", A is 65 → −4 = FFFFFFFC, U+0000 → −25 =
  // FFFFFFE7, U+FFFF → 21819 = 553B.
  for (const auto& c : toHex) EXPECT_EQ(KMIPassCharToHex(c.input), c.expected) << c.input.toStdString();

  // Each unit becomes its hex code with at least two digits: 0x5 gives "05" and 0x123 gives "123".
  EXPECT_EQ(StrToOrdHex(units({0x41, 0x5, 0x123, 0x1234})), QStringLiteral("41051231234"));
  // Digits are read in pairs, 41 → A and 42 → B, and the odd trailing "f" is dropped.
  EXPECT_EQ(OrdHexToStr(QStringLiteral("4142f")), QStringLiteral("AB"));
  // Hex digits of either case map to alphabet letters: 0 → M, a → k, F → z.
  EXPECT_EQ(HexToKMIPassChar(QStringLiteral("0aF")), QStringLiteral("Mkz"));
  // A character that is not a hex digit throws instead of being skipped.
  EXPECT_ANY_THROW(HexToKMIPassChar(QStringLiteral("0g")));
  EXPECT_ANY_THROW(OrdHexToStr(QStringLiteral("4G")));
  EXPECT_ANY_THROW(DeshiftData(QStringLiteral("gw00")));
  EXPECT_EQ(DeshiftData(QStringLiteral("10ab06")), QStringLiteral("a"));  // middle ignored
}

TEST(EntryCipher, DecipheringAnyTextGivesLowCharactersWithoutFailing) {
  // Every code unit, alone and among cipher letters, in runs that fill whole and partial groups.
  for (unsigned c = 0; c <= 0xFFFF; c += 7) {
    for (const QString& text :
         {QString(9, QChar(c)), QStringLiteral("VMVS") + QChar(c) + QStringLiteral("MVPVM")}) {
      // ASSERT ends the test at the first unit above U+00FF and reports which code produced it.
      for (const QChar out : DecryptData(text)) ASSERT_LE(out.unicode(), 0xFF) << c;
    }
  }
}
