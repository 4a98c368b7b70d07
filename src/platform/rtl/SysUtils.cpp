#include "platform/rtl/SysUtils.h"

#include <malloc.h>

#include <atomic>
#include <cstring>
#include <utility>

Exception::Exception(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}

void Abort() {
  throw EAbort();
}

namespace {
// strerror_r comes in two flavours: GNU returns the text, XSI fills the buffer and returns a status.
[[maybe_unused]] const char* errorText(const char* gnuResult, const char*) {
  return gnuResult;
}
[[maybe_unused]] const char* errorText(int xsiResult, const char* buffer) {
  return xsiResult == 0 ? buffer : "Unknown error";
}
}  // namespace

QString SysErrorMessage(int errorCode) {
  char buffer[256] = {};
  return QString::fromLocal8Bit(errorText(strerror_r(errorCode, buffer, sizeof buffer), buffer));
}

namespace {
std::atomic<int> releases{0};
}  // namespace

void ReleaseFreedMemory() {
  ::malloc_trim(0);
  ++releases;
}

int FreedMemoryReleases() {
  return releases.load();
}
