// A filter condition on arbitrary UTF-16, against a few cells: whatever its parentheses, quotes and
// operators, it compiles and answers without crashing, overflowing the stack or stalling; and a
// condition answers the same when compiled once for many cells as when compiled for each.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/forms/FilterMatch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  QString condition(static_cast<qsizetype>(size / 2), Qt::Uninitialized);
  std::memcpy(condition.data(), data, size / 2 * 2);
  const FilterCondition compiled(condition);
  for (const QString& cell : {QString(), QStringLiteral("Bank 12"), QStringLiteral("a"), condition}) {
    if (compiled.Matches(cell) != MatchesFilter(condition, cell)) std::abort();
  }
  return 0;
}
