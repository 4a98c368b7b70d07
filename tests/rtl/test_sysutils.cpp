/*
 * Checks that Abort throws EAbort, and that an error's Message and what() both return its text.
 */
#include <gtest/gtest.h>

#include "platform/rtl/SysUtils.h"

TEST(SysUtils, AbortRaisesTheSilentAbortAndErrorsKeepTheirText) {
  EXPECT_THROW(Abort(), EAbort);
  const EConvertError e(QStringLiteral("'x' is not a valid integer value"));
  EXPECT_EQ(e.Message(), QStringLiteral("'x' is not a valid integer value"));
  EXPECT_STREQ(e.what(), "'x' is not a valid integer value");
}
