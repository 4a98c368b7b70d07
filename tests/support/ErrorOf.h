#pragma once
// The message of the error of type E (Exception or one of its kinds) that a call raises; empty when
// it raises none. An error of another kind goes on to the test, which then fails on it.
#include <QString>
#include <functional>

#include "platform/rtl/SysUtils.h"

template <class E = Exception>
QString errorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const E& e) {
    return e.Message();
  }
  return {};
}
