// DecryptData on arbitrary UTF-16: it never fails, never reads outside its input, and answers only
// characters up to U+00FF; text it enciphered comes back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/unit_Encryption.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  QString cipher(static_cast<qsizetype>(size / 2), Qt::Uninitialized);
  std::memcpy(cipher.data(), data, size / 2 * 2);
  for (const QChar c : DecryptData(cipher)) {
    if (c.unicode() > 0xFF) std::abort();
  }
  QString plain = cipher;
  for (QChar& c : plain) c = QChar(c.unicode() & 0xFF);
  if (DecryptData(EncryptData(plain)) != plain) std::abort();
  return 0;
}
