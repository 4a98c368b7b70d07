// Filtering the entry grid as the main window does at each keystroke: make every row visible again,
// replace the items, apply them, and let the grid repaint. 100,000 rows of the entry list's eleven
// columns.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKM_TESTS=OFF
//   cmake --build build-bench --target bench_filter
//   build-bench/bench/bench_filter --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QStringList>
#include <random>
#include <vector>

#include "platform/forms/Grid.h"
#include "service/EntryListRow.h"

namespace {

using namespace EntryListRow;

constexpr int kRows = 100000;

std::vector<QStringList> entryRows() {
  const QStringList words{"Bank",   "bank account", "Banner", "Mail",  "Shop",    "Abba",   "Forum",
                          "Travel", "Insurance",    "Cloud",  "Bonus", "Library", "Ticket", "Game"};
  const QStringList groups{"All", "Personal", "Work"};
  const std::int32_t codes[] = {kGroupAll, kGroupPersonal, kGroupWork};
  std::mt19937 random(7);
  std::vector<QStringList> rows;
  rows.reserve(kRows);
  for (int i = 0; i < kRows; ++i) {
    const int group = static_cast<int>(random() % 3);
    const QString title = words[random() % words.size()] + u' ' + QString::number(random() % 1000);
    rows.push_back({QStringLiteral("3/5/2024 10:%1:00 AM").arg(i % 60, 2, 10, QLatin1Char('0')), title,
                    QStringLiteral("user%1@example.test").arg(i), QStringLiteral("-"),
                    QStringLiteral("https://www.example.test/%1").arg(i), QStringLiteral("note %1").arg(i),
                    random() % 4 == 0 ? QStringLiteral("Yes") : QStringLiteral("No"), groups[group],
                    QString::number(codes[group]), QString(96, u'7'), QString::number(i + 1)});
  }
  return rows;
}

TTMSFMXGrid& grid() {
  static TTMSFMXGrid* g = [] {
    auto* created = new TTMSFMXGrid;
    created->SetContent({"piDate", "piTitle", "piLogin", "piPW", "piURL", "piNote", "piFav", "grpName",
                         "grpCode", "piPWenc", "piID"},
                        entryRows());
    created->resize(1000, 700);
    created->show();
    QCoreApplication::processEvents();
    return created;
  }();
  return *g;
}

void filterAndPaint(benchmark::State& state, std::initializer_list<TFilterItem> items) {
  TTMSFMXGrid& g = grid();
  for (auto _ : state) {
    g.UnHideRowsAll();
    g.Filter().clear();
    for (const TFilterItem& item : items) g.Filter().append(item);
    g.ApplyFilter();
    QCoreApplication::processEvents();
    benchmark::DoNotOptimize(g.RowCount());
  }
  state.counters["shown"] = g.RowCount() - 1;
}

// Baseline: the empty search box, whose condition "*" lets every row through.
void BM_EmptySearch(benchmark::State& state) {
  filterAndPaint(state, {{kAccountTitle, "*"}});
}
void BM_SearchPrefix(benchmark::State& state) {
  filterAndPaint(state, {{kAccountTitle, "ban*"}});
}
void BM_SearchContains(benchmark::State& state) {
  filterAndPaint(state, {{kAccountTitle, "*ank*"}});
}
void BM_SearchAndGroup(benchmark::State& state) {
  filterAndPaint(state, {{kAccountTitle, "b*"}, {kGroupCode, QString::number(kGroupPersonal)}});
}

// Conditions pasted rather than typed; the search box adds its "*" to each.
QString nested(const QString& open, int levels, const QString& inner) {
  return open.repeated(levels) + inner + u'*';
}
constexpr int kMegabyte = 1 << 20;  // in code units

void BM_Unclosed100kParentheses(benchmark::State& state) {
  filterAndPaint(state, {{kAccountTitle, nested("(", 100000, "ban")}});
}
void BM_Closed100kParentheses(benchmark::State& state) {
  filterAndPaint(state, {{kAccountTitle, nested("(", 100000, "ban") + QString(100000, u')')}});
}
void BM_MegabyteOfParentheses(benchmark::State& state) {
  filterAndPaint(state, {{kAccountTitle, nested("(", kMegabyte, "ban")}});
}
void BM_MegabyteOfText(benchmark::State& state) {
  QString text;
  while (text.size() < kMegabyte) text += QStringLiteral("lorem ipsum dolor sit amet ");
  filterAndPaint(state, {{kAccountTitle, text + u'*'}});
}
// Every part is tried on every row, so the time grows with rows times parts; nesting adds little.
// (A megabyte of "zq|" takes minutes, flat or nested.)
constexpr int kAlternatives = 2000;
void BM_FlatAlternatives(benchmark::State& state) {
  filterAndPaint(state,
                 {{kAccountTitle, QStringLiteral("zq|").repeated(kAlternatives) + QStringLiteral("ban*")}});
}
void BM_NestedAlternatives(benchmark::State& state) {
  filterAndPaint(state, {{kAccountTitle, nested("(zq|", kAlternatives, "ban")}});
}

BENCHMARK(BM_EmptySearch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchPrefix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchContains)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchAndGroup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Unclosed100kParentheses)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Closed100kParentheses)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MegabyteOfParentheses)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MegabyteOfText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlatAlternatives)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NestedAlternatives)->Unit(benchmark::kMillisecond);

}  // namespace
