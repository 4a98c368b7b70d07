// Integer and floating-point conversion: the accepted forms, the 32-bit bounds and the error text.
#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "ConversionHelpers.h"
#include "platform/rtl/NumberConvert.h"
#include "support/ErrorOf.h"

TEST(Numbers, ReadsIntegersInDecimalAndHexadecimal) {
  struct Case {
    QString text;
    std::optional<std::int32_t> value;
  };
  // The most negative 32-bit value is the result of both "$80000000" and "-$80000000".
  constexpr auto lowest = std::numeric_limits<std::int32_t>::min();
  // The prefixes "$", "x", "X", "0x" and "0X" all mean hexadecimal, and a hex value is taken as 32
  // bits. "$FFFFFFFF" gives -1, and negating the lowest value wraps back to itself. Leading zeros
  // do not count against the width, but a ninth significant digit does. A blank anywhere, a bare
  // "FF" or a sign after the prefix is refused.
  const Case cases[] = {
      {"0", 0},
      {"012", 12},
      {"+7", 7},
      {"-3", -3},
      {"2147483647", 2147483647},
      {"-2147483648", lowest},
      {"$10", 16},
      {"x10", 16},
      {"X10", 16},
      {"0x10", 16},
      {"0Xff", 255},
      {"-$10", -16},
      {"$FFFFFFFF", -1},
      {"$0000000010", 16},
      {"$80000000", lowest},
      {"-$80000000", lowest},
      {"2147483648", {}},
      {"-2147483649", {}},
      {"99999999999999999999", {}},
      {"$100000000", {}},
      {"", {}},
      {"-", {}},
      {"$", {}},
      {"0x", {}},
      {"12a", {}},
      {" 12", {}},
      {"12 ", {}},
      {"1 2", {}},
      {"FF", {}},
      {"--1", {}},
      {"$-1", {}},
      {"abc", {}},
  };
  for (const auto& c : cases) {
    // The value starts at 42 so that a success must overwrite it. After a failure the value is not
    // checked.
    std::int32_t value = 42;
    EXPECT_EQ(TryStrToInt(c.text, value), c.value.has_value()) << c.text.toStdString();
    if (c.value) {
      EXPECT_EQ(value, *c.value) << c.text.toStdString();
    }
  }
  // A sign may come before the hex prefix: "-$A" gives -10.
  EXPECT_EQ(StrToInt(QStringLiteral("-$A")), -10);
  EXPECT_EQ(errorOf<EConvertError>([] { StrToInt(QStringLiteral("12a")); }),
            QStringLiteral("'12a' is not a valid integer value"));
}

TEST(Numbers, ReadsFloatsSkippingThousandsSeparators) {
  struct Case {
    const char* locale;
    QString text;
    std::optional<double> value;
  };
  // Unlike integers, floats accept surrounding blanks. The locale's thousands separator is
  // skipped, while a second decimal separator, infinity, NaN and an exponent beyond the double
  // range are refused.
  const Case cases[] = {
      {"en_US", "1,234.5", 1234.5},
      {"en_US", " -2.5e3 ", -2500.0},
      {"en_US", ".5", 0.5},
      {"en_US", "7.", 7.0},
      {"de_DE", "1.234,5", 1234.5},
      {"en_US", "1.2.3", {}},
      {"en_US", "", {}},
      {"en_US", "e5", {}},
      {"en_US", "1e", {}},
      {"en_US", "inf", {}},
      {"en_US", "nan", {}},
      {"en_US", "1e999", {}},
      {"en_US", "12a", {}},
  };
  for (const auto& c : cases) {
    LocaleScope scope(QString::fromLatin1(c.locale));
    double value = 0;
    EXPECT_EQ(TryStrToFloat(c.text, value), c.value.has_value()) << c.text.toStdString();
    if (c.value) {
      // EXPECT_DOUBLE_EQ allows a few units in the last place, so 1234.5 matches however the
      // digits were summed.
      EXPECT_DOUBLE_EQ(value, *c.value) << c.text.toStdString();
    }
  }
}
