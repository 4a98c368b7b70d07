#include "platform/rtl/ColumnSort.h"

#include <algorithm>
#include <cstdint>
#include <numeric>

#include "platform/rtl/DateUtils.h"
#include "platform/rtl/NumberConvert.h"

namespace {

// A cell's key, read once per sort: its value when it reads as one, else its text with case folded.
struct Key {
  bool read = false;
  double value = 0;
  QString text;
};

bool readValue(const QString& cell, ColumnKind kind, double& value) {
  if (kind == ColumnKind::Number) return TryStrToFloat(cell, value);
  QDateTime when;
  if (!TryStrToDateTime(cell, when)) return false;
  // Days and milliseconds as the text reads them, so that no time zone rule shifts one against another.
  constexpr std::int64_t kMsPerDay = 86'400'000;
  value = static_cast<double>(when.date().toJulianDay() * kMsPerDay + when.time().msecsSinceStartOfDay());
  return true;
}

bool less(const Key& a, const Key& b) {
  if (a.read != b.read) return b.read;
  return a.read ? a.value < b.value : a.text < b.text;
}

}  // namespace

std::vector<int> SortedRows(const TextColumns& table, int col, ColumnKind kind, Qt::SortOrder order) {
  const int n = table.rowCount();
  std::vector<Key> keys(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    Key& key = keys[static_cast<std::size_t>(i)];
    const QString cell = table.cell(i, col).toString();
    key.read = kind != ColumnKind::Text && readValue(cell, kind, key.value);
    if (!key.read) key.text = cell.toCaseFolded();
  }
  std::vector<int> rows(static_cast<std::size_t>(n));
  std::iota(rows.begin(), rows.end(), 0);
  std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
    const Key& ka = keys[static_cast<std::size_t>(a)];
    const Key& kb = keys[static_cast<std::size_t>(b)];
    return order == Qt::AscendingOrder ? less(ka, kb) : less(kb, ka);
  });
  return rows;
}
