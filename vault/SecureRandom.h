#pragma once
// Bytes from the system's secure random source, for one-time codes and session identifiers.
#include <cstddef>

namespace vault {

// Fills `out` with `size` random bytes; false when the source fails.
bool secureRandom(void* out, std::size_t size) noexcept;

}  // namespace vault
