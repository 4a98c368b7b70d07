#include "platform/forms/Dispatch.h"

#include <QString>
#include <cstdio>
#include <exception>

#include "platform/forms/Dialogs.h"
#include "platform/rtl/SysUtils.h"

namespace {

// The text is built inside the guard too: building it may fail as well.
template <class MakeText>
void showError(MakeText makeText) noexcept {
  try {
    ShowDefaultError(makeText());
  } catch (...) {
    // The box itself failed (out of memory, most likely): stderr is all that is left.
    std::fputs("Unreported error while showing an error box\n", stderr);
  }
}

}  // namespace

void ReportCurrentException() noexcept {
  try {
    throw;
  } catch (const EAbort&) {
    // The silent abort ends the handler and nothing more.
  } catch (const Exception& e) {
    showError([&] { return e.Message(); });
  } catch (const std::exception& e) {
    showError([&] { return QString::fromUtf8(e.what()); });
  } catch (...) {
    showError([] { return QStringLiteral("Unknown error"); });
  }
}

void RunGuarded(const std::function<void()>& handler) noexcept {
  try {
    if (handler) handler();
  } catch (...) {
    ReportCurrentException();
  }
}
