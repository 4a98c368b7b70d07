/*
 * Checks the date and time conversions under several locales. The "c" format writes the short date
 * and then the long time, and drops the time at exact midnight. Formatted text must read back to
 * the same value to the second. Short dates carry all four year digits, and a two-digit year is
 * placed in a window around the current year. The parsers refuse malformed text and raise an error
 * that quotes it. Each locale-dependent case runs under a LocaleScope for its locale.
 */
#include <gtest/gtest.h>

#include "ConversionHelpers.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/SysUtils.h"
#include "support/ErrorOf.h"

namespace {

// Builds a QDateTime from its parts, with hour through millisecond defaulting to 0, so at(2024, 3,
// 5) is exactly midnight.
QDateTime at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}

}  // namespace

TEST(DateUtils, FormatsShortDateAndLongTimeWithoutZone) {
  struct Case {
    const char* locale;
    QDateTime value;
    QString text;
  };
  // The last case uses the current year, so a date inside the two-digit window must still be
  // written with all four digits.
  const int thisYear = QDate::currentDate().year();
  const Case cases[] = {
      {"C", at(2024, 3, 5, 14, 7, 9), "5 Mar 2024 14:07:09"},
      {"en_US", at(2024, 3, 5, 14, 7, 9), "3/5/2024 2:07:09 PM"},
      {"en_US", at(2024, 3, 5, 0, 30), "3/5/2024 12:30:00 AM"},
      {"en_US", at(1970, 6, 1, 9, 0), "6/1/1970 9:00:00 AM"},  // the century stays
      {"de_DE", at(1970, 6, 1, 9, 0), "01.06.1970 09:00:00"},
      {"en_GB", at(2024, 3, 5, 14, 7, 9), "05/03/2024 14:07:09"},
      {"en_GB", at(2024, 3, 5), "05/03/2024"},                       // midnight: no time
      {"en_GB", at(2024, 3, 5, 0, 0, 0, 1), "05/03/2024 00:00:00"},  // one millisecond past is not midnight
      {"en_US", at(thisYear, 12, 31, 23, 59, 59), QStringLiteral("12/31/%1 11:59:59 PM").arg(thisYear)},
  };
  // FormatDateTime with "c" and DateTimeToStr must give the same text for every case. The
  // one-millisecond case shows that the midnight test looks at milliseconds, even though the long
  // time shows only seconds.
  for (const auto& c : cases) {
    LocaleScope scope(QString::fromLatin1(c.locale));
    EXPECT_EQ(FormatDateTime(QStringLiteral("c"), c.value), c.text) << c.locale;
    EXPECT_EQ(DateTimeToStr(c.value), c.text) << c.locale;
  }
  // A default-constructed, invalid QDateTime formats as an empty string rather than as some fixed
  // date.
  EXPECT_EQ(FormatDateTime(QStringLiteral("c"), QDateTime()), QString());
}

TEST(DateUtils, FormattedDateTimesReadBackToTheSecond) {
  const QDateTime now = Now();
  const QDateTime values[] = {
      at(2024, 3, 5, 14, 7, 9),
      at(2024, 3, 5),
      at(2000, 1, 1, 12, 0, 0),
      at(1999, 12, 31, 0, 0, 1),
      at(2024, 2, 29, 23, 59, 59, 999),
      at(2031, 7, 4, 12, 59, 1),
      at(1970, 6, 1, 9, 0, 0),  // more than fifty years back
      at(2099, 1, 2, 3, 4, 5),
      at(1900, 3, 1, 0, 0, 1),
      now,
  };
  // Each locale must read back its own output, whatever its date order, separators or day-period
  // markers.
  for (const char* locale : {"C", "en_US", "en_GB", "de_DE", "ja_JP", "ko_KR", "bg_BG", "ar_EG", "fa_IR"}) {
    LocaleScope scope(QString::fromLatin1(locale));
    for (const QDateTime& value : values) {
      const QString text = FormatDateTime(QStringLiteral("c"), value);
      QDateTime back;
      ASSERT_TRUE(TryStrToDateTime(text, back)) << locale << " " << text.toStdString();
      EXPECT_EQ(back.date(), value.date()) << locale << " " << text.toStdString();
      const QTime t = value.time();
      // The expected time drops the milliseconds because the long time writes only seconds. For
      // example, 2024-02-29 23:59:59.999 reads back as 23:59:59 on the same day and does not roll
      // into March.
      EXPECT_EQ(back.time(), QTime(t.hour(), t.minute(), t.second())) << locale << " " << text.toStdString();
      // StrToDateTime must agree with TryStrToDateTime on every text the latter accepts.
      EXPECT_EQ(StrToDateTime(text), back);
    }
  }
}

TEST(DateUtils, ShortDateOfEveryLocaleWritesTheYearInFull) {
  struct Case {
    const char* locale;
    QString format;
  };
  // The locale-derived short date pattern always uses "yyyy", which is what lets the round trip
  // above keep 1970, 1900 and 2099 intact.
  const Case cases[] = {
      {"C", "d MMM yyyy"}, {"en_US", "M/d/yyyy"}, {"en_GB", "dd/MM/yyyy"}, {"de_DE", "dd.MM.yyyy"}};
  for (const auto& c : cases)
    EXPECT_EQ(TFormatSettings::FromLocaleName(QString::fromLatin1(c.locale)).ShortDateFormat, c.format)
        << c.locale;
}

TEST(DateUtils, TwoDigitYearsLieWithinFiftyYearsOfNow) {
  LocaleScope scope(QStringLiteral("en_US"));
  const int year = QDate::currentDate().year();
  struct Case {
    int written, expected;
  };
  // These are the two ends and the middle of the window. With the current year 2025, "75" gives
  // 1975, "74" gives 2074 and "25" gives 2025.
  const Case cases[] = {{(year - 50) % 100, year - 50}, {(year + 49) % 100, year + 49}, {year % 100, year}};
  for (const auto& c : cases) {
    QDate date;
    ASSERT_TRUE(TryStrToDate(QStringLiteral("6/15/%1").arg(c.written), date)) << c.written;
    EXPECT_EQ(date.year(), c.expected) << c.written;
  }
  QDate date;
  ASSERT_TRUE(TryStrToDate(QStringLiteral("6/15/1931"), date));  // four digits are taken as written
  EXPECT_EQ(date, QDate(1931, 6, 15));
}

TEST(DateUtils, RejectsTextsThatAreNoDateOrTime) {
  LocaleScope scope(QStringLiteral("en_GB"));
  const QString bad[] = {"",
                         "   ",
                         "31/02/2024",
                         "05/03",
                         "05-03-2024",
                         "05/03/2024 25:00:00",
                         "05/03/2024 12:60:00",
                         "05/03/2024 12:00:00 junk",
                         "05/03/2024x",
                         "x05/03/2024"};
  for (const QString& text : bad) {
    QDateTime value;
    EXPECT_FALSE(TryStrToDateTime(text, value)) << text.toStdString();
    // StrToDateTime raises EConvertError for the same texts, and its message quotes the input as
    // given, blanks included.
    EXPECT_EQ(errorOf<EConvertError>([&] { StrToDateTime(text); }),
              QStringLiteral("'%1' is not a valid date and time").arg(text));
  }
  QDate date;
  // TryStrToDate refuses a text that also carries a time, instead of ignoring the rest.
  EXPECT_FALSE(TryStrToDate(QStringLiteral("05/03/2024 10:00:00"), date));
  {
    LocaleScope us(QStringLiteral("en_US"));
    QDateTime value;
    // An hour above 12 together with a day-period marker is refused.
    EXPECT_FALSE(TryStrToDateTime(QStringLiteral("3/5/24 13:07:09 PM"), value));
    // Surrounding blanks and a lowercase "am" are accepted. "12 am" maps to hour 0, and "24" is
    // placed at 2024 by the window.
    ASSERT_TRUE(TryStrToDateTime(QStringLiteral(" 3/5/24 12:07:09 am "), value));
    EXPECT_EQ(value, at(2024, 3, 5, 0, 7, 9));
  }
}
