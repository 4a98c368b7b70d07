#pragma once
// The locale of the date and number conversion tests.
#include <QString>

#include "platform/rtl/DateUtils.h"
#include "platform/rtl/SysUtils.h"

// Installs one locale's settings for a test and puts the previous ones back.
class LocaleScope {
 public:
  explicit LocaleScope(const QString& name) : saved_(FormatSettings()) {
    SetFormatSettings(TFormatSettings::FromLocaleName(name));
  }
  ~LocaleScope() { SetFormatSettings(saved_); }
  LocaleScope(const LocaleScope&) = delete;
  LocaleScope& operator=(const LocaleScope&) = delete;

 private:
  TFormatSettings saved_;
};
