#pragma once
// Date-time conversion under the system's regional settings, kept by the run-time
// library itself (QLocale's long time carries a zone and its two-digit years map to 19xx).
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>

// Formats are written in QDateTime's pattern letters (d, dd, ddd, dddd, M .. MMMM, yy, yyyy, h, hh,
// H, HH, m, mm, s, ss, z, zzz, AP, ap, text in single quotes), so that date-time edits can show them.
// Empty name lists and AM/PM texts fall back to the English ones.
struct TFormatSettings {
  QString ShortDateFormat;  // e.g. "M/d/yyyy", "dd/MM/yyyy"; from a locale always a four-digit year
  QString LongTimeFormat;   // e.g. "h:mm:ss AP", "HH:mm:ss"; never a zone
  QChar ThousandSeparator = u',';
  QChar DecimalSeparator = u'.';
  QString TimeAMString;
  QString TimePMString;
  QStringList ShortMonthNames;  // January first
  QStringList LongMonthNames;
  QStringList ShortDayNames;  // Monday first
  QStringList LongDayNames;
  static TFormatSettings FromLocaleName(const QString& name);  // "C", "en_US", "en_GB", ...
  static TFormatSettings FromLocale(const QLocale& locale);
};

// Process-wide settings, taken from the system locale at first use; tests may replace them.
const TFormatSettings& FormatSettings();
void SetFormatSettings(const TFormatSettings& settings);

QDateTime Now();
// "c" is the short date, a blank and the long time; the time is left out at exactly midnight. Any
// other format is a pattern in the letters above. An invalid date-time gives the empty text.
QString FormatDateTime(const QString& format, const QDateTime& value);
QString DateTimeToStr(const QDateTime& value);
// Reads short date, optionally a blank and a time; two-digit years within fifty years of now.
bool TryStrToDateTime(const QString& text, QDateTime& value);
QDateTime StrToDateTime(const QString& text);  // EConvertError "'%s' is not a valid date and time"
bool TryStrToDate(const QString& text, QDate& value);
