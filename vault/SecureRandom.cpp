/*
 * Fills a buffer from getrandom, looping because a call may return fewer bytes than asked and
 * retrying on EINTR; a size of zero makes no call.
 */
#include "vault/SecureRandom.h"

#include <sys/random.h>

#include <cerrno>

namespace vault {

bool secureRandom(void* out, std::size_t size) noexcept {
  auto* bytes = static_cast<unsigned char*>(out);
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::getrandom(bytes + got, size - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    got += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace vault
