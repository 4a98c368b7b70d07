#pragma once
// Date-time and number conversion under the system's regional settings, kept by the run-time
// library itself (QLocale's long time carries a zone and its two-digit years map to 19xx).
#include <QDateTime>
#include <QString>
#include <cstdint>

struct TFormatSettings {
  QString ShortDateFormat;  // e.g. "M/d/yyyy", "dd/MM/yyyy"
  QString LongTimeFormat;   // e.g. "h:mm:ss AP", "HH:mm:ss"; never a zone
  QChar ThousandSeparator = u',';
  QChar DecimalSeparator = u'.';
  static TFormatSettings FromLocaleName(const QString& name);  // "C", "en_US", "en_GB", ...
};

// Process-wide settings, taken from the system locale at first use; tests may replace them.
const TFormatSettings& FormatSettings();
void SetFormatSettings(const TFormatSettings& settings);

QDateTime Now();
// Supports "c": short date, a blank, long time; the time is left out at exactly midnight.
QString FormatDateTime(const QString& format, const QDateTime& value);
QString DateTimeToStr(const QDateTime& value);
// Reads short date, optionally a blank and a time; two-digit years within fifty years of now.
bool TryStrToDateTime(const QString& text, QDateTime& value);
QDateTime StrToDateTime(const QString& text);  // EConvertError "'%s' is not a valid date and time"
bool TryStrToDate(const QString& text, QDate& value);

bool TryStrToInt(const QString& text, std::int32_t& value);  // decimal or $/0x hexadecimal
std::int32_t StrToInt(const QString& text);  // EConvertError "'%s' is not a valid integer value"
bool TryStrToFloat(const QString& text, double& value);  // thousands separators ignored
