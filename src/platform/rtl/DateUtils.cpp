/*
 * Formats and parses date-times with patterns in QDateTime's letters, under process-wide settings
 * held in one function-local static. tokenize splits a pattern into literal, blank and field
 * tokens. Formatting walks cached tokens and appends each field to a stack buffer. Parsing walks
 * freshly tokenized patterns with Reader, filling a Fields record that toDate and toTime then
 * check. FromLocale widens two-digit years and drops zone letters, so that text written under a
 * locale's formats reads back.
 */
#include "platform/rtl/DateUtils.h"

#include <QVarLengthArray>
#include <algorithm>
#include <vector>

#include "platform/rtl/SysUtils.h"

namespace {

enum class Kind { Literal, Blank, Day, DayName, Month, MonthName, Year, Hour, Minute, Second, Msec, AmPm };

struct Token {
  Kind kind = Kind::Literal;
  int width = 0;        // pattern letters: the digits written, or 3/4 for short/long names
  bool twelve = false;  // an "h" hour beside an AM/PM mark
  bool upper = false;   // "AP" rather than "ap"
  QString text;         // literal text, or the blanks as written
};

bool isBlank(QChar c) {
  return c.isSpace();
}

// Takes each run of one repeated letter at once, but a field consumes only its width of the run,
// so a longer run such as "ddddd" leaves its rest for the next pass, which starts a new token.
// Adjacent literals merge, so Reader matches them as one word.
std::vector<Token> tokenize(QStringView pattern) {
  std::vector<Token> tokens;
  const qsizetype n = pattern.size();
  const auto literal = [&tokens](QString text) {
    if (!tokens.empty() && tokens.back().kind == Kind::Literal) {
      tokens.back().text += text;
    } else {
      tokens.push_back({Kind::Literal, 0, false, false, std::move(text)});
    }
  };
  for (qsizetype i = 0; i < n;) {
    const QChar c = pattern[i];
    qsizetype run = 1;
    while (i + run < n && pattern[i + run] == c) ++run;
    const auto field = [&](Kind kind, int width) {
      tokens.push_back({kind, width, c == u'h', false, {}});
      i += width;
    };
    switch (c.unicode()) {
      case u'\'': {
        if (i + 1 < n && pattern[i + 1] == u'\'') {  // '' is a quote
          literal(QStringLiteral("'"));
          i += 2;
          break;
        }
        QString text;
        // Inside quotes, '' stands for one quote and a lone quote ends the text; an unclosed quote
        // takes the rest of the pattern.
        for (++i; i < n; ++i) {
          if (pattern[i] != u'\'') {
            text += pattern[i];
          } else if (i + 1 < n && pattern[i + 1] == u'\'') {
            text += u'\'';
            ++i;
          } else {
            ++i;
            break;
          }
        }
        literal(text);
        break;
      }
      case u'd':
        field(run >= 3 ? Kind::DayName : Kind::Day, static_cast<int>(std::min<qsizetype>(run, 4)));
        break;
      case u'M':
        field(run >= 3 ? Kind::MonthName : Kind::Month, static_cast<int>(std::min<qsizetype>(run, 4)));
        break;
      case u'y':
        // A single y stays text; "yyy" gives a two-digit year followed by a literal y, since only
        // two letters are consumed.
        if (run >= 2) {
          field(Kind::Year, run >= 4 ? 4 : 2);
        } else {
          literal(QStringLiteral("y"));
          ++i;
        }
        break;
      case u'h':
      case u'H':
        field(Kind::Hour, static_cast<int>(std::min<qsizetype>(run, 2)));
        break;
      case u'm':
        field(Kind::Minute, static_cast<int>(std::min<qsizetype>(run, 2)));
        break;
      case u's':
        field(Kind::Second, static_cast<int>(std::min<qsizetype>(run, 2)));
        break;
      case u'z':
        // A run of three or more consumes three letters as one padded field; a shorter run
        // consumes one letter per field, each writing the milliseconds without trailing zeros.
        field(Kind::Msec, run >= 3 ? 3 : 1);
        break;
      case u'A':
      case u'a': {
        // AP or ap is one mark; a lone A or a also counts as a mark.
        const bool pair = i + 1 < n && pattern[i + 1] == (c == u'A' ? u'P' : u'p');
        tokens.push_back({Kind::AmPm, 0, false, c == u'A', {}});
        i += pair ? 2 : 1;
        break;
      }
      case u't':  // time zones are not kept
        // Zone letters are skipped, writing and reading nothing in their place.
        i += run;
        break;
      default:
        if (isBlank(c)) {
          tokens.push_back({Kind::Blank, 0, false, false, pattern.sliced(i, run).toString()});
          i += run;
        } else {
          literal(QString(c));
          ++i;
        }
    }
  }
  bool hasAmPm = false;
  for (const Token& t : tokens) hasAmPm = hasAmPm || t.kind == Kind::AmPm;
  // An h hour counts on a twelve-hour clock only when the pattern also has an AM/PM mark;
  // otherwise it counts 0 to 23.
  for (Token& t : tokens) t.twelve = t.twelve && hasAmPm;
  return tokens;
}

const QLocale& english() {
  static const QLocale c = QLocale::c();
  return c;
}

QString nameOf(const QStringList& names, int index, const QString& fallback) {
  // Falls back when the list is too short or the entry is empty; index is 0-based while months and
  // days are 1-based, so month 3 looks up entry 2.
  return names.size() > index && !names.at(index).isEmpty() ? names.at(index) : fallback;
}
QString monthName(const TFormatSettings& fs, int month, bool isLong) {
  return isLong ? nameOf(fs.LongMonthNames, month - 1, english().monthName(month, QLocale::LongFormat))
                : nameOf(fs.ShortMonthNames, month - 1, english().monthName(month, QLocale::ShortFormat));
}
QString dayName(const TFormatSettings& fs, int day, bool isLong) {
  return isLong ? nameOf(fs.LongDayNames, day - 1, english().dayName(day, QLocale::LongFormat))
                : nameOf(fs.ShortDayNames, day - 1, english().dayName(day, QLocale::ShortFormat));
}
QString amText(const TFormatSettings& fs) {
  return fs.TimeAMString.isEmpty() ? QStringLiteral("AM") : fs.TimeAMString;
}
QString pmText(const TFormatSettings& fs) {
  return fs.TimePMString.isEmpty() ? QStringLiteral("PM") : fs.TimePMString;
}

QString padded(int value, int width) {
  return QString::number(value).rightJustified(width, u'0');
}

// A formatted date is written into a buffer on the stack and becomes one text at the end: a list
// load formats a date per entry.
using Formatted = QVarLengthArray<QChar, 64>;

void put(Formatted& out, QStringView text) {
  out.append(text.data(), text.size());
}

// Appends a value of 0 to 9999 with at least `width` digits, without a text of its own.
void appendPadded(Formatted& out, int value, int width) {
  // Values outside 0..9999, such as a negative year, go through a QString, since the four-slot
  // buffer and the loop below handle only these.
  if (value < 0 || value > 9999) {
    put(out, padded(value, width));
    return;
  }
  char16_t digits[4];
  int n = 0;
  do {
    // Digits fill the buffer from its end, so its last n slots hold the number in reading order:
    // 42 leaves '4' and '2' in slots 2 and 3.
    digits[3 - n++] = static_cast<char16_t>(u'0' + value % 10);
    value /= 10;
  } while (value > 0);
  // 7 with width 2 adds one zero before the digit, giving 07.
  for (int zeros = width - n; zeros > 0; --zeros) out.append(QChar(u'0'));
  out.append(reinterpret_cast<const QChar*>(digits + 4 - n), n);
}

// A list load formats every date with the same two patterns: each is split into tokens once, not
// once per cell.
const std::vector<Token>& tokensOf(QStringView pattern) {
  struct Cached {
    QString pattern;
    std::vector<Token> tokens;
  };
  // One cache per thread, so no locking is needed; a returned reference stays valid only until
  // this thread's cache next changes.
  thread_local std::vector<Cached> cache;
  for (const Cached& c : cache) {
    if (c.pattern == pattern) return c.tokens;
  }
  // At most eight patterns are kept, the oldest dropped first.
  if (cache.size() >= 8) cache.erase(cache.begin());
  cache.push_back({pattern.toString(), tokenize(pattern)});
  return cache.back().tokens;
}

// Appends the date and time in a pattern to `out`.
void appendPattern(Formatted& out, QStringView pattern, QDate date, QTime time, const TFormatSettings& fs) {
  for (const Token& t : tokensOf(pattern)) {
    switch (t.kind) {
      case Kind::Literal:
      case Kind::Blank:
        put(out, t.text);
        break;
      case Kind::Day:
        appendPadded(out, date.day(), t.width);
        break;
      case Kind::DayName:
        put(out, dayName(fs, date.dayOfWeek(), t.width == 4));
        break;
      case Kind::Month:
        appendPadded(out, date.month(), t.width);
        break;
      case Kind::MonthName:
        put(out, monthName(fs, date.month(), t.width == 4));
        break;
      case Kind::Year:
        if (t.width == 4) {
          appendPadded(out, date.year(), 4);
        } else {
          // The year modulo 100, made non-negative for years before 1: 2024 gives 24 and -5 gives
          // 95.
          appendPadded(out, (date.year() % 100 + 100) % 100, 2);
        }
        break;
      case Kind::Hour: {
        int h = time.hour();
        // 0 and 12 show as 12, and 13 shows as 1.
        if (t.twelve) h = h % 12 == 0 ? 12 : h % 12;
        appendPadded(out, h, t.width);
        break;
      }
      case Kind::Minute:
        appendPadded(out, time.minute(), t.width);
        break;
      case Kind::Second:
        appendPadded(out, time.second(), t.width);
        break;
      case Kind::Msec: {
        QString digits = padded(time.msec(), 3);  // a fraction of the second
        // A single z writes as few digits as the fraction needs: 120 ms gives 12, and 0 gives 0.
        if (t.width == 1) {
          while (digits.size() > 1 && digits.endsWith(u'0')) digits.chop(1);
        }
        put(out, digits);
        break;
      }
      case Kind::AmPm: {
        const QString mark = time.hour() < 12 ? amText(fs) : pmText(fs);
        // The pattern sets the case: AP writes upper case and ap lower, whatever case the
        // settings' text has.
        put(out, t.upper ? mark.toUpper() : mark.toLower());
        break;
      }
    }
  }
}

QString formatPattern(QStringView pattern, const QDateTime& value, const TFormatSettings& fs) {
  Formatted out;
  appendPattern(out, pattern, value.date(), value.time(), fs);
  return QString(out.constData(), out.size());
}

// -1 marks a field the text did not give; minute, second and msec default to 0, and pm stays -1
// without a mark.
struct Fields {
  int day = -1, month = -1, year = -1, yearDigits = 0;
  int hour = -1, minute = 0, second = 0, msec = 0, pm = -1;
  bool twelve = false;
};

class Reader {
 public:
  Reader(QStringView text, const TFormatSettings& fs) : text_(text), fs_(fs) {}
  qsizetype pos = 0;

  bool atEnd() const { return pos >= text_.size(); }
  void skipBlanks() {
    while (!atEnd() && isBlank(text_[pos])) ++pos;
  }
  // Up to maxDigits decimal digits, at least one.
  bool number(int maxDigits, int& value, int* count = nullptr) {
    int n = 0;
    value = 0;
    while (n < maxDigits && !atEnd() && text_[pos] >= u'0' && text_[pos] <= u'9') {
      value = value * 10 + (text_[pos].unicode() - u'0');
      ++pos;
      ++n;
    }
    if (count) *count = n;
    return n > 0;
  }
  bool word(const QString& w) {
    if (w.isEmpty() || !text_.sliced(pos).startsWith(w, Qt::CaseInsensitive)) return false;
    pos += w.size();
    return true;
  }
  // The longest of the candidates found here; answers its index or -1.
  int longestOf(const QStringList& candidates) {
    // The longest match wins, so a long name is not cut short by its short form, as "March" over
    // "Mar"; ties keep the first candidate, and with no match pos does not move.
    int best = -1;
    qsizetype bestLength = 0;
    for (int k = 0; k < candidates.size(); ++k) {
      const QString& w = candidates.at(k);
      if (w.size() > bestLength && text_.sliced(pos).startsWith(w, Qt::CaseInsensitive)) {
        best = k;
        bestLength = w.size();
      }
    }
    pos += bestLength;
    return best;
  }

  bool pattern(QStringView format, Fields& f) {
    for (const Token& t : tokenize(format)) {
      if (!token(t, f)) return false;
    }
    return true;
  }

 private:
  bool token(const Token& t, Fields& f) {
    switch (t.kind) {
      case Kind::Blank:
        // A blank in the pattern matches any number of blanks in the text, none included.
        skipBlanks();
        return true;
      case Kind::Literal:
        return word(t.text);
      case Kind::Day:
        return number(2, f.day);
      case Kind::Month:
        return number(2, f.month);
      case Kind::Year:
        // The digit count tells fullYear whether a century must be supplied.
        return number(4, f.year, &f.yearDigits);
      case Kind::Hour:
        f.twelve = t.twelve;
        return number(2, f.hour);
      case Kind::Minute:
        return number(2, f.minute);
      case Kind::Second:
        return number(2, f.second);
      case Kind::Msec: {
        int digits = 0;
        if (!number(3, f.msec, &digits)) return false;
        // Scales the digits read to milliseconds: 5 becomes 500 and 12 becomes 120.
        for (; digits < 3; ++digits) f.msec *= 10;
        return true;
      }
      case Kind::DayName: {
        QStringList names;
        // The day's name is only matched and not stored; the date comes from day, month and year.
        for (int d = 1; d <= 7; ++d) names << dayName(fs_, d, true) << dayName(fs_, d, false);
        return longestOf(names) >= 0;
      }
      case Kind::MonthName: {
        QStringList names;
        for (int m = 1; m <= 12; ++m) names << monthName(fs_, m, true) << monthName(fs_, m, false);
        const int found = longestOf(names);
        // Candidates alternate long and short per month, so index / 2 + 1 is the month: index 5,
        // March's short name, gives 3. On no match the value is discarded by the false result.
        f.month = found / 2 + 1;
        return found >= 0;
      }
      case Kind::AmPm: {
        const int found = longestOf({amText(fs_), pmText(fs_), QStringLiteral("AM"), QStringLiteral("PM")});
        // Even indexes are AM texts and odd ones PM, so index % 2 is pm; the English AM and PM are
        // accepted beside the settings' own.
        f.pm = found % 2;
        return found >= 0;
      }
    }
    return false;
  }

  QStringView text_;
  const TFormatSettings& fs_;
};

// A year of one or two digits lies within fifty years of the current one.
int fullYear(int year, int digits) {
  if (digits > 2) return year;
  // When the current year is 2024, base is 1974: 74 gives 1974, 73 gives 2073 and 5 gives 2005.
  const int base = QDate::currentDate().year() - 50;
  year += base / 100 * 100;
  return year < base ? year + 100 : year;
}

bool toDate(const Fields& f, QDate& date) {
  // Day and month are required; a missing year takes the current one, and an impossible day such
  // as 31 February fails on isValid.
  if (f.day < 0 || f.month < 0) return false;
  const int year = f.year < 0 ? QDate::currentDate().year() : fullYear(f.year, f.yearDigits);
  date = QDate(year, f.month, f.day);
  return date.isValid();
}

bool toTime(const Fields& f, QTime& time) {
  int hour = f.hour;
  if (hour < 0) return false;
  if (f.twelve) {
    // With an AM/PM mark an hour above 12 is refused, 12 AM becomes 0 and 1 to 11 PM become 13 to
    // 23; without a mark read, pm is -1 and the hour stays as read.
    if (hour > 12) return false;
    if (f.pm == 1 && hour < 12) hour += 12;
    if (f.pm == 0 && hour == 12) hour = 0;
  }
  if (!QTime::isValid(hour, f.minute, f.second, f.msec)) return false;
  time = QTime(hour, f.minute, f.second, f.msec);
  return true;
}

// The format without its zone letters and the blanks or brackets they leave behind.
QString withoutZone(const QString& format) {
  QString out;
  bool quoted = false;
  for (const QChar c : format) {
    if (c == u'\'') quoted = !quoted;
    // Quoted text is kept whole; outside quotes, zone letters go and a blank after a blank is
    // dropped. "HH:mm:ss (t)" becomes "HH:mm:ss ()", then loses the emptied brackets and the
    // trailing blank.
    if (!quoted && c == u't') continue;
    if (!quoted && isBlank(c) && !out.isEmpty() && isBlank(out.back())) continue;
    out += c;
  }
  out.remove(QStringLiteral("()"));
  return out.trimmed();
}

// The year written in full: a date shown as text and read back must keep its century ("6/1/70" would
// read back as 2070).
QString withFourDigitYear(const QString& format) {
  QString out;
  bool quoted = false;
  for (qsizetype i = 0; i < format.size();) {
    const QChar c = format[i];
    qsizetype run = 1;
    while (!quoted && c == u'y' && i + run < format.size() && format[i + run] == u'y') ++run;
    if (c == u'\'') quoted = !quoted;
    out += !quoted && run == 2 ? QStringLiteral("yyyy") : format.sliced(i, run);
    i += run;
  }
  return out;
}

// Read and replaced on the main thread only; the first use takes the system's settings.
TFormatSettings& settingsStorage() {
  // SetFormatSettings overwrites this same object, so references taken from FormatSettings see the
  // change.
  static TFormatSettings settings = TFormatSettings::FromLocale(QLocale::system());
  return settings;
}

}  // namespace

TFormatSettings TFormatSettings::FromLocaleName(const QString& name) {
  return FromLocale(QLocale(name));
}

TFormatSettings TFormatSettings::FromLocale(const QLocale& locale) {
  TFormatSettings fs;
  fs.ShortDateFormat = withFourDigitYear(locale.dateFormat(QLocale::ShortFormat));
  fs.LongTimeFormat = withoutZone(locale.timeFormat(QLocale::LongFormat));
  const QString group = locale.groupSeparator(), decimal = locale.decimalPoint();
  // A separator that is not one character leaves the default from TFormatSettings.
  if (group.size() == 1) fs.ThousandSeparator = group.front();
  if (decimal.size() == 1) fs.DecimalSeparator = decimal.front();
  fs.TimeAMString = locale.amText();
  fs.TimePMString = locale.pmText();
  for (int m = 1; m <= 12; ++m) {
    fs.ShortMonthNames << locale.monthName(m, QLocale::ShortFormat);
    fs.LongMonthNames << locale.monthName(m, QLocale::LongFormat);
  }
  for (int d = 1; d <= 7; ++d) {
    fs.ShortDayNames << locale.dayName(d, QLocale::ShortFormat);
    fs.LongDayNames << locale.dayName(d, QLocale::LongFormat);
  }
  return fs;
}

const TFormatSettings& FormatSettings() {
  return settingsStorage();
}

void SetFormatSettings(const TFormatSettings& settings) {
  settingsStorage() = settings;
}

QDateTime Now() {
  return QDateTime::currentDateTime();
}

QString FormatDateTime(const QString& format, const QDateTime& value) {
  if (!value.isValid()) return {};
  const TFormatSettings& fs = FormatSettings();
  // Only the exact text "c" is special; any other format is read as a pattern.
  if (format != u"c") return formatPattern(format, value, fs);
  const QDate date = value.date();
  const QTime time = value.time();
  Formatted text;
  appendPattern(text, fs.ShortDateFormat, date, time, fs);
  // Exactly midnight writes the date alone, which TryStrToDateTime reads back as midnight.
  if (time != QTime(0, 0)) {
    text.append(QChar(u' '));
    appendPattern(text, fs.LongTimeFormat, date, time, fs);
  }
  return QString(text.constData(), text.size());
}

QString DateTimeToStr(const QDateTime& value) {
  return FormatDateTime(QStringLiteral("c"), value);
}

bool TryStrToDate(const QString& text, QDate& value) {
  const TFormatSettings& fs = FormatSettings();
  const QString trimmed = text.trimmed();
  Reader reader(trimmed, fs);
  Fields f;
  QDate date;
  // The whole trimmed text must be consumed, so a date followed by a time fails here.
  if (!reader.pattern(fs.ShortDateFormat, f) || !reader.atEnd() || !toDate(f, date)) return false;
  value = date;
  return true;
}

bool TryStrToDateTime(const QString& text, QDateTime& value) {
  const TFormatSettings& fs = FormatSettings();
  const QString trimmed = text.trimmed();
  Reader reader(trimmed, fs);
  Fields f;
  QDate date;
  if (!reader.pattern(fs.ShortDateFormat, f) || !toDate(f, date)) return false;
  QTime time(0, 0);
  // Any number of blanks, or none, may separate date and time; nothing after the date means
  // midnight.
  reader.skipBlanks();
  if (!reader.atEnd()) {
    Fields t;
    if (!reader.pattern(fs.LongTimeFormat, t) || !reader.atEnd() || !toTime(t, time)) return false;
  }
  value = QDateTime(date, time);
  return value.isValid();
}

QDateTime StrToDateTime(const QString& text) {
  QDateTime value;
  if (!TryStrToDateTime(text, value)) {
    throw EConvertError(QStringLiteral("'%1' is not a valid date and time").arg(text));
  }
  return value;
}
