#pragma once
// Helpers of the date and number conversion tests.
#include <QString>
#include <functional>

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

// The message of the conversion error the call raises; empty when it raises none.
inline QString errorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const EConvertError& e) {
    return e.Message();
  }
  return {};
}
