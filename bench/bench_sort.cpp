// Sorting 100,000 rows of the entry grid by one column, as a header click does: each cell read once
// by the column's kind, then a stable sort. The title column, read as text, is the baseline.
//
//   cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DKM_TESTS=OFF
//   cmake --build build-rel --target bench_sort
//   build-rel/bench/bench_sort --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <random>

#include "platform/rtl/ColumnSort.h"
#include "platform/rtl/DateUtils.h"

namespace {

constexpr int kRows = 100000;

const TextColumns& table() {
  static const TextColumns rows = [] {
    const QStringList words{"Bank", "bank account", "Banner", "Mail", "Shop", "Abba", "Forum", "Travel"};
    std::mt19937 random(7);
    const QDateTime start(QDate(2015, 1, 1), QTime(8, 0));
    TextColumns t({QStringLiteral("EntryDate"), QStringLiteral("Title"), QStringLiteral("ItemID")});
    t.reserveRows(kRows);
    for (int i = 0; i < kRows; ++i) {
      const QStringList row{DateTimeToStr(start.addSecs(static_cast<qint64>(random() % 300'000'000))),
                            words[random() % words.size()] + u' ' + QString::number(random() % 1000),
                            QString::number(random() % 1'000'000)};
      t.appendRow(row);
    }
    return t;
  }();
  return rows;
}

void sortBy(benchmark::State& state, int col, ColumnKind kind) {
  const TextColumns& t = table();
  for (auto _ : state) benchmark::DoNotOptimize(SortedRows(t, col, kind, Qt::AscendingOrder));
}

void BM_SortTitleAsText(benchmark::State& state) {
  sortBy(state, 1, ColumnKind::Text);
}
void BM_SortEntryDateByTime(benchmark::State& state) {
  sortBy(state, 0, ColumnKind::DateTime);
}
void BM_SortEntryDateAsText(benchmark::State& state) {
  sortBy(state, 0, ColumnKind::Text);
}
void BM_SortItemIdByValue(benchmark::State& state) {
  sortBy(state, 2, ColumnKind::Number);
}

}  // namespace

BENCHMARK(BM_SortTitleAsText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortEntryDateByTime)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortEntryDateAsText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortItemIdByValue)->Unit(benchmark::kMillisecond);
