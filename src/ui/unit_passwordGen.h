#pragma once
// Password suggestions: independent, uniform draws over a fixed 66-character alphabet from the
// system's cryptographically secure source.
#include <QString>
#include <QStringView>
#include <cstdint>

// A-Z, a-z, 0-9, then "@#$*".
inline constexpr QStringView kSuggestionAlphabet =
    u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789@#$*";

// A value below `bound` (> 0), uniform as long as `draw` is: a plain `draw() % bound` favours the
// small remainders, so the lowest 2^32 mod `bound` draws are thrown away and drawn again.
template <class Draw>
std::uint32_t drawBelow(std::uint32_t bound, Draw&& draw) {
  const std::uint32_t rejected = (std::uint32_t{0} - bound) % bound;
  for (;;) {
    const std::uint32_t value = draw();
    if (value >= rejected) return value % bound;
  }
}

// `length` characters of the alphabet; an empty text for a length below 1.
QString suggestPassword(int length);
