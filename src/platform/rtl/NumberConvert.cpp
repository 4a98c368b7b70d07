/*
 * Turns text into 32-bit integers and doubles. TryStrToInt reads a sign, an optional hexadecimal
 * prefix and the digits, and range-checks them as it goes. StrToInt turns its failure into an
 * EConvertError. TryStrToFloat copies the number into a plain ASCII form, using the separators
 * from FormatSettings, and leaves the final parse to the C locale of QLocale.
 */
#include "platform/rtl/NumberConvert.h"

#include <QByteArray>
#include <QLocale>
#include <cmath>

#include "platform/rtl/DateUtils.h"
#include "platform/rtl/SysUtils.h"

namespace {

bool isDigit(QChar c) {
  return c.unicode() >= u'0' && c.unicode() <= u'9';
}

}  // namespace

int HexDigitValue(QChar c) {
  const char16_t u = c.unicode();
  if (u >= u'0' && u <= u'9') return u - u'0';
  if (u >= u'a' && u <= u'f') return u - u'a' + 10;
  if (u >= u'A' && u <= u'F') return u - u'A' + 10;
  return -1;
}

bool TryStrToInt(const QString& text, std::int32_t& value) {
  const QStringView s = text;
  qsizetype i = 0;
  // The empty text and a lone "-" both fail at the digit check below.
  const bool negative = !s.isEmpty() && s[0] == u'-';
  if (!s.isEmpty() && (s[0] == u'-' || s[0] == u'+')) ++i;

  qsizetype digitsStart = i;
  if (i < s.size() && (s[i] == u'$' || s[i] == u'x' || s[i] == u'X')) {
    digitsStart = i + 1;
  } else if (i + 1 < s.size() && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
    digitsStart = i + 2;
  }
  const bool hex = digitsStart != i;
  // A prefix with no digits after it, such as "$" or "0x", fails.
  if (digitsStart == s.size()) return false;

  std::uint64_t magnitude = 0;
  int significant = 0;
  for (qsizetype k = digitsStart; k < s.size(); ++k) {
    const int d = hex ? HexDigitValue(s[k]) : (isDigit(s[k]) ? s[k].unicode() - u'0' : -1);
    if (d < 0) return false;
    if (hex) {
      // Leading zeros do not count, so "$000000001" has one significant digit. Refusing a ninth
      // digit keeps magnitude within 32 bits.
      if ((magnitude != 0 || d != 0) && ++significant > 8) return false;
      magnitude = magnitude * 16 + static_cast<unsigned>(d);
    } else {
      magnitude = magnitude * 10 + static_cast<unsigned>(d);
      // The check inside the loop stops the 64-bit magnitude from overflowing; the sign decides
      // the exact limit further on.
      if (magnitude > 2147483648u) return false;
    }
  }
  if (hex) {
    // Eight hexadecimal digits are the 32 bits of a signed number: FFFFFFFF is -1.
    const auto bits = static_cast<std::uint32_t>(magnitude);
    // "-$1" gives -1, and "-$FFFFFFFF" gives 1, because 0u - 0xFFFFFFFF wraps to 1.
    value = static_cast<std::int32_t>(negative ? 0u - bits : bits);
    return true;
  }
  if (magnitude > (negative ? 2147483648u : 2147483647u)) return false;
  // "-2147483648" gives the 32-bit minimum; "2147483648" fails the check above.
  value = static_cast<std::int32_t>(negative ? 0 - magnitude : magnitude);
  return true;
}

std::int32_t StrToInt(const QString& text) {
  std::int32_t value = 0;
  if (!TryStrToInt(text, value))
    throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
  return value;
}

bool TryStrToFloat(const QString& text, double& value) {
  const TFormatSettings& fs = FormatSettings();
  // Blanks around the number are allowed; thousands separators anywhere in it are skipped.
  QByteArray ascii;
  bool digits = false, decimal = false;
  qsizetype i = 0;
  const QString s = text.trimmed();
  for (; i < s.size(); ++i) {
    const QChar c = s[i];
    // When both separators are the same character, it is read as the decimal separator.
    if (c == fs.ThousandSeparator && c != fs.DecimalSeparator) continue;
    if (isDigit(c)) {
      digits = true;
      ascii += static_cast<char>(c.unicode());
    } else if ((c == u'+' || c == u'-') && ascii.isEmpty()) {
      ascii += static_cast<char>(c.unicode());
    } else if (c == fs.DecimalSeparator && !decimal) {
      decimal = true;
      ascii += '.';
    } else {
      // A second decimal separator also stops the scan, and the text then fails at the end check.
      break;
    }
  }
  // "." and "+" fail here because the mantissa needs at least one digit.
  if (!digits) return false;
  if (i < s.size() && (s[i] == u'e' || s[i] == u'E')) {
    ascii += 'e';
    ++i;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) ascii += static_cast<char>(s[i++].unicode());
    const qsizetype expStart = i;
    for (; i < s.size() && isDigit(s[i]); ++i) ascii += static_cast<char>(s[i].unicode());
    // "1e" and "1e+" fail for want of exponent digits.
    if (i == expStart) return false;
  }
  if (i != s.size()) return false;
  bool ok = false;
  const double parsed = QLocale::c().toDouble(QLatin1StringView(ascii), &ok);
  // An out-of-range value such as "1e400" is refused.
  if (!ok || !std::isfinite(parsed)) return false;
  value = parsed;
  return true;
}
