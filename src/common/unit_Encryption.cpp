#include "common/unit_Encryption.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "platform/rtl/NumberConvert.h"
#include "platform/rtl/SysUtils.h"

namespace {

constexpr int kDigestLimit = 200;
constexpr char16_t kHexDigits[] = u"0123456789ABCDEF";

// Appends value in upper-case hexadecimal with at least minDigits (at most 8) digits.
void appendHex(QString& out, std::uint32_t value, int minDigits) {
  char16_t digits[8];
  int n = 0;
  do {
    digits[n++] = kHexDigits[value & 0xF];
    value >>= 4;
  } while (value != 0);
  while (n < minDigits) digits[n++] = u'0';
  while (n > 0) out += QChar(digits[--n]);
}

[[noreturn]] void raiseNotHex(QStringView text) {
  throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
}

// The e-mail address's code units around its first "@" (A to Z lower-cased); empty without an "@".
QString saltOf(const QString& email) {
  const qsizetype at = email.indexOf(u'@');
  if (at < 0) return {};
  QString lowered = email;
  for (QChar& c : lowered) {
    if (c >= u'A' && c <= u'Z') c = QChar(c.unicode() + (u'a' - u'A'));
  }
  // Three units before the "@" (or the first three when it stands among them), then two after it.
  const qsizetype p = at + 1;  // position counted from 1
  const QString before = p > 3 ? lowered.mid(p - 4, 3) : lowered.left(3);
  return before + lowered.mid(p, 2);
}

// The letters for a number from 0 to 99.
void appendLettersFor(QString& out, int v) {
  const int x = 4 * v + 19;
  const int q = x / 25, r = x % 25;
  if (q > 0) out += QChar(97 + q);
  if (r > 0) out += QChar(97 + r);
}

int digitValue(QChar c) {
  // Only digits reach here from the digest; anything else reads as 0.
  return c >= u'0' && c <= u'9' ? c.unicode() - u'0' : 0;
}

// Value of a two-character group of the deshift step: a hexadecimal digit, then a hexadecimal digit
// or U+0000, which ends the number after the first digit.
std::optional<int> groupValue(QChar first, QChar second) {
  const int high = HexDigitValue(first);
  if (high < 0) return std::nullopt;
  if (second.unicode() == 0) return high;
  const int low = HexDigitValue(second);
  if (low < 0) return std::nullopt;
  return high * 16 + low;
}

std::optional<QString> tryDeshift(const QString& text) {
  const qsizetype length = text.size(), n = length / 4;
  QString out(n, Qt::Uninitialized);
  for (qsizetype i = 1; i <= n; ++i) {
    const std::optional<int> lo = groupValue(text[2 * i - 2], text[2 * i - 1]);
    const std::optional<int> hi = groupValue(text[length - 2 * i], text[length - 2 * i + 1]);
    if (!lo || !hi) return std::nullopt;
    out[n - i] = QChar(((*hi * 256 + *lo) >> 4) & 0xFF);
  }
  return out;
}

std::optional<QString> tryOrdHexToStr(const QString& text) {
  const qsizetype n = text.size() / 2;
  QString out(n, Qt::Uninitialized);
  for (qsizetype i = 0; i < n; ++i) {
    const int high = HexDigitValue(text[2 * i]), low = HexDigitValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    out[i] = QChar(high * 16 + low);
  }
  return out;
}

}  // namespace

QString getOrdStr(const QString& text) {
  QString out;
  out.reserve(text.size() * 3);
  for (const QChar c : text) out += QString::number(c.unicode());
  return out;
}

QString getStrTo26b(const QString& digits) {
  QString out;
  qsizetype first = 0, last = digits.size() - 1;
  for (; last - first >= 1; ++first, --last) {
    appendLettersFor(out, digitValue(digits[first]) * 10 + digitValue(digits[last]));
  }
  if (first == last) appendLettersFor(out, digitValue(digits[first]));
  return out;
}

QString EncryptPWD(const QString& email, const QString& password) {
  if (password.isEmpty()) return {};
  const QString salt = saltOf(email);
  if (salt.isEmpty()) return {};

  // The password's codes, last unit first, each in its usual digit order.
  QString digits;
  for (qsizetype i = password.size() - 1; i >= 0; --i) digits += QString::number(password[i].unicode());
  for (qsizetype i = 1; i <= salt.size(); ++i) {
    digits.insert(std::min(2 * i, digits.size()), QString::number(salt[i - 1].unicode()));
  }
  std::reverse(digits.begin(), digits.end());

  QString digest = getStrTo26b(getOrdStr(getStrTo26b(digits)));
  digest.truncate(kDigestLimit);
  return digest;
}

QString ShiftData(const QString& text) {
  // Front groups run from the last unit to the first, back groups from the first to the last.
  const qsizetype n = text.size();
  QString out(4 * n, Qt::Uninitialized);
  for (qsizetype i = 0; i < n; ++i) {
    const unsigned b = text[i].unicode() & 0xFFu;
    const qsizetype front = 2 * (n - 1 - i), back = 2 * n + 2 * i;
    out[front] = QChar(kHexDigits[b & 0xF]);
    out[front + 1] = u'0';
    out[back] = u'0';
    out[back + 1] = QChar(kHexDigits[b >> 4]);
  }
  return out;
}

QString StrToOrdHex(const QString& text) {
  QString out;
  out.reserve(text.size() * 2);
  for (const QChar c : text) appendHex(out, c.unicode(), 2);
  return out;
}

QString HexToKMIPassChar(const QString& text) {
  QString out(text.size(), Qt::Uninitialized);
  for (qsizetype i = 0; i < text.size(); ++i) {
    const int d = HexDigitValue(text[i]);
    if (d < 0) raiseNotHex(QStringView(text).sliced(i, 1));
    out[i] = QChar(77 + 3 * d);
  }
  return out;
}

QString KMIPassCharToHex(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    const int q = (static_cast<int>(c.unicode()) - 77) / 3;  // truncates toward zero
    appendHex(out, static_cast<std::uint32_t>(q), 1);        // negative: 32-bit two's complement
  }
  return out;
}

QString OrdHexToStr(const QString& text) {
  std::optional<QString> out = tryOrdHexToStr(text);
  if (!out) raiseNotHex(text);
  return *std::move(out);
}

QString DeshiftData(const QString& text) {
  std::optional<QString> out = tryDeshift(text);
  if (!out) raiseNotHex(text);
  return *std::move(out);
}

QString EncryptData(const QString& plain) {
  return HexToKMIPassChar(StrToOrdHex(ShiftData(plain)));
}

QString DecryptData(const QString& cipher) {
  // The answer is the text of the last step that completed; nothing is raised, whatever the input.
  QString result;
  try {
    result = KMIPassCharToHex(cipher);
    std::optional<QString> text = tryOrdHexToStr(result);
    if (!text) return result;
    result = *std::move(text);
    if (std::optional<QString> plain = tryDeshift(result)) result = *std::move(plain);
  } catch (...) {  // only out of memory
  }
  return result;
}
