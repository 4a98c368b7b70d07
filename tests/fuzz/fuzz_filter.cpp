// A filter condition on arbitrary UTF-16, against a few cells: whatever its parentheses, quotes and
// operators, it compiles and answers without crashing, overflowing the stack or stalling; and a
// condition answers the same when compiled once for many cells as when compiled for each, and the
// shortcuts for common shapes answer as the general walk does.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/forms/FilterMatch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  QString input(static_cast<qsizetype>(size / 2), Qt::Uninitialized);
  std::memcpy(input.data(), data, size / 2 * 2);
  // A line break splits the input into a condition and a cell of its own.
  const qsizetype cut = input.indexOf(u'\n');
  const QString condition = cut < 0 ? input : input.left(cut);
  const FilterCondition compiled(condition);
  for (const QString& cell :
       {QString(), QStringLiteral("Bank 12"), QStringLiteral("a"), condition, input.mid(cut + 1)}) {
    const bool matches = compiled.Matches(cell);
    if (matches != MatchesFilter(condition, cell) || matches != compiled.MatchesByWalk(cell)) std::abort();
  }
  return 0;
}
