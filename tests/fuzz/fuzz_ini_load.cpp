// The settings-file loader on arbitrary bytes: it either reads them or raises its encoding error, and
// what it writes reads back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/rtl/IniFiles.h"
#include "platform/rtl/SysUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  TIniDocument doc;
  try {
    doc = TIniDocument::Parse(bytes);
  } catch (const EEncodingError&) {
    return 0;
  }
  const QByteArray written = doc.Serialize();
  if (TIniDocument::Parse(written).Serialize() != written) std::abort();
  return 0;
}
