/*
 * Orders a table's rows by one column. Each cell of a number or date-time column gets a double
 * key, NaN when its text reads as no value. The key comes from the table's own keys when it holds
 * them, or else is read through SortKeys and CellSortKey. Cells with NaN keys, and every cell of a
 * text column, are compared by case-folded text instead. The two groups are sorted stably apart
 * and then joined, text first when ascending and last when descending.
 */
#include "platform/rtl/ColumnSort.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>

#include "platform/rtl/DateUtils.h"
#include "platform/rtl/NumberConvert.h"

namespace {

// Marks a cell with no value; it is tested with std::isnan, since NaN equals nothing, itself
// included.
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

struct Valued {
  double value;
  int row;
};
struct Texted {
  QString text;  // case folded
  int row;
};

// Sorted by the key's order, equal keys keeping their order whichever the direction.
template <class Entry, class Key>
void sortStably(std::vector<Entry>& entries, Qt::SortOrder order, Key key) {
  if (order == Qt::AscendingOrder)
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const Entry& a, const Entry& b) { return key(a) < key(b); });
  else
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const Entry& a, const Entry& b) { return key(b) < key(a); });
}

}  // namespace

double DateTimeSortKey(const QDateTime& value) {
  if (!value.isValid()) return kNone;
  constexpr std::int64_t kMsPerDay = 86'400'000;
  // Days are scaled before the time is added, so each day's keys sort below the next day's: Julian
  // day 2451545 at 12:00 gives 2451545 × 86400000 + 43200000, about 2.1e14, well under 2^53, so
  // the double holds it exactly.
  return static_cast<double>(value.date().toJulianDay() * kMsPerDay + value.time().msecsSinceStartOfDay());
}

double CellSortKey(const QString& cell, ColumnKind kind) {
  if (kind == ColumnKind::Number) {
    double value = 0;
    // A text that reads as NaN counts as no value and joins the cells sorted by text.
    return TryStrToFloat(cell, value) && !std::isnan(value) ? value : kNone;
  }
  QDateTime when;
  if (kind != ColumnKind::DateTime || !TryStrToDateTime(cell, when)) return kNone;
  return DateTimeSortKey(when);
}

std::vector<double> SortKeys(const TextColumns& table, int col, ColumnKind kind) {
  if (kind == ColumnKind::Text || !table.column(col)) return {};
  std::vector<double> keys(static_cast<std::size_t>(table.rowCount()));
  for (int i = 0; i < table.rowCount(); ++i)
    keys[static_cast<std::size_t>(i)] = CellSortKey(table.cell(i, col).toString(), kind);
  return keys;
}

std::vector<int> SortedRows(const TextColumns& table, int col, ColumnKind kind, Qt::SortOrder order) {
  const int n = table.rowCount();
  std::vector<double> read;
  const std::vector<double>* keys = nullptr;
  if (kind != ColumnKind::Text) {
    keys = table.keys(col, kind);
    // read outlives every use of the pointer, so keys stays valid for the whole call.
    if (!keys) {
      read = SortKeys(table, col, kind);
      keys = &read;
    }
  }
  // The cells that read as a value, by value; the others, by text, before them (after, descending).
  std::vector<Valued> valued;
  std::vector<Texted> texted;
  // Empty keys, as SortKeys gives for a column the table lacks, send every cell to the text path
  // below.
  if (keys && !keys->empty()) {
    valued.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      const double value = (*keys)[static_cast<std::size_t>(i)];
      if (std::isnan(value))
        texted.push_back({table.cell(i, col).toString().toCaseFolded(), i});
      else
        valued.push_back({value, i});
    }
  } else {
    texted.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) texted.push_back({table.cell(i, col).toString().toCaseFolded(), i});
  }
  sortStably(valued, order, [](const Valued& v) { return v.value; });
  sortStably(texted, order, [](const Texted& t) -> const QString& { return t.text; });

  std::vector<int> rows;
  rows.reserve(static_cast<std::size_t>(n));
  const auto appendTexted = [&] {
    for (const Texted& t : texted) rows.push_back(t.row);
  };
  const auto appendValued = [&] {
    for (const Valued& v : valued) rows.push_back(v.row);
  };
  if (order == Qt::AscendingOrder) {
    appendTexted();
    appendValued();
  } else {
    appendValued();
    appendTexted();
  }
  return rows;
}
