// Filtering the entry grid as the main window does at each keystroke: make every row visible again,
// replace the items, apply them, and let the grid repaint. 100,000 and 1,000,000 rows of the entry
// list's eleven columns.
//   FilterAndPaint/<rows>   the whole keystroke, repaint included;
//   FilterOnly/<rows>       the rows passing the items (RowsPassing), against a plain loop over the
//                           same contiguous UTF-16 texts in the same iteration: x_plain is the ratio;
//   Typing8Characters       eight keystrokes at 100,000 rows, each filtered and painted.
//
//   cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DKM_TESTS=OFF
//   cmake --build build-rel --target bench_filter
//   build-rel/bench/bench_filter --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QStringList>
#include <chrono>
#include <map>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "platform/forms/FilterMatch.h"
#include "platform/forms/Grid.h"
#include "service/EntryListRow.h"
#include "support/Timing.h"

namespace {

using namespace EntryListRow;

constexpr int kRows = 100000;

TextColumns entryColumns(int rows) {
  const QStringList words{"Bank",   "bank account", "Banner", "Mail",  "Shop",    "Abba",   "Forum",
                          "Travel", "Insurance",    "Cloud",  "Bonus", "Library", "Ticket", "Game"};
  const QStringList groups{"All", "Personal", "Work"};
  const std::int32_t codes[] = {kGroupAll, kGroupPersonal, kGroupWork};
  std::mt19937 random(7);
  TextColumns content({"piDate", "piTitle", "piLogin", "piPW", "piURL", "piNote", "piFav", "grpName",
                       "grpCode", "piPWenc", "piID"});
  content.reserveRows(static_cast<std::size_t>(rows));
  const QString password(96, u'7');
  QStringList row;
  for (int i = 0; i < rows; ++i) {
    const int group = static_cast<int>(random() % 3);
    const QString title = words[random() % words.size()] + u' ' + QString::number(random() % 1000);
    row = {QStringLiteral("3/5/2024 10:%1:00 AM").arg(i % 60, 2, 10, QLatin1Char('0')),
           title,
           QStringLiteral("user%1@example.test").arg(i),
           QStringLiteral("-"),
           QStringLiteral("https://www.example.test/%1").arg(i),
           QStringLiteral("note %1").arg(i),
           random() % 4 == 0 ? QStringLiteral("Yes") : QStringLiteral("No"),
           groups[group],
           QString::number(codes[group]),
           password,
           QString::number(i + 1)};
    content.appendRow(std::as_const(row));
  }
  return content;
}

// The rows of each size, made once; the grids share their texts.
const TextColumns& columns(int rows) {
  static std::map<int, TextColumns> made;
  auto it = made.find(rows);
  if (it == made.end()) it = made.emplace(rows, entryColumns(rows)).first;
  return it->second;
}

std::map<int, std::unique_ptr<TTMSFMXGrid>>& grids() {
  static std::map<int, std::unique_ptr<TTMSFMXGrid>> made;
  return made;
}

TTMSFMXGrid& grid(int rows) {
  std::map<int, std::unique_ptr<TTMSFMXGrid>>& made = grids();
  // The widgets go while the application still stands, not after it at the program's exit.
  if (made.empty()) qAddPostRoutine([] { grids().clear(); });
  std::unique_ptr<TTMSFMXGrid>& g = made[rows];
  if (!g) {
    g = std::make_unique<TTMSFMXGrid>();
    g->SetContent(columns(rows));
    g->SetColumnWidths(kColumnWidths);
    g->resize(1000, 700);
    g->show();
    QCoreApplication::processEvents();
  }
  return *g;
}

// What ApplyGridFilter does at each change of the search text or group, then the repaint.
void keystroke(TTMSFMXGrid& g, const QList<TFilterItem>& items) {
  g.UnHideRowsAll();
  g.Filter() = items;
  g.ApplyFilter();
  QCoreApplication::processEvents();
}

void filterAndPaint(benchmark::State& state, const QList<TFilterItem>& items) {
  TTMSFMXGrid& g = grid(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    keystroke(g, items);
    benchmark::DoNotOptimize(g.RowCount());
  }
  state.counters["shown"] = g.RowCount() - 1;
}

// The search box's conditions, as the window builds them.
const QList<TFilterItem> kEmpty{{kAccountTitle, "*"}};
const QList<TFilterItem> kPrefix{{kAccountTitle, "ban*"}};
const QList<TFilterItem> kInfix{{kAccountTitle, "*ank*"}};
const QList<TFilterItem> kPrefixAndGroup{{kAccountTitle, "b*"},
                                         {kGroupCode, QString::number(kGroupPersonal)}};

void BM_FilterAndPaint_Empty(benchmark::State& state) {
  filterAndPaint(state, kEmpty);
}
void BM_FilterAndPaint_Prefix(benchmark::State& state) {
  filterAndPaint(state, kPrefix);
}
void BM_FilterAndPaint_Infix(benchmark::State& state) {
  filterAndPaint(state, kInfix);
}
void BM_FilterAndPaint_PrefixAndGroup(benchmark::State& state) {
  filterAndPaint(state, kPrefixAndGroup);
}

// The limit of a filter pass: a loop over the same column buffers with Qt's own case-blind tests,
// knowing the pattern's shape in advance.
using PlainLoop = int (*)(const TextColumns&);
int plainPrefix(const TextColumns& t) {
  const TextColumns::Column& title = *t.column(kAccountTitle);
  int kept = 0;
  for (int r = 0; r < t.rowCount(); ++r) kept += title.at(r).startsWith(u"ban", Qt::CaseInsensitive);
  return kept;
}
int plainInfix(const TextColumns& t) {
  const TextColumns::Column& title = *t.column(kAccountTitle);
  int kept = 0;
  for (int r = 0; r < t.rowCount(); ++r) kept += title.at(r).contains(u"ank", Qt::CaseInsensitive);
  return kept;
}
int plainPrefixAndGroup(const TextColumns& t) {
  const TextColumns::Column& title = *t.column(kAccountTitle);
  const TextColumns::Column& group = *t.column(kGroupCode);
  int kept = 0;
  for (int r = 0; r < t.rowCount(); ++r)
    kept += title.at(r).startsWith(u"b", Qt::CaseInsensitive) && group.at(r) == u"101";
  return kept;
}

// Each iteration runs the filter, timed, then the plain loop, so that both share the machine's state.
void filterOnly(benchmark::State& state, const QList<TFilterItem>& items, PlainLoop plain) {
  const TextColumns& table = columns(static_cast<int>(state.range(0)));
  double plainSeconds = 0;
  double filterSeconds = 0;
  std::size_t kept = 0;
  std::vector<int> rows;
  for (auto _ : state) {
    const double s = secondsOf([&] {
      std::vector<ColumnCondition> conditions;
      for (const TFilterItem& item : items)
        conditions.push_back({item.Column, FilterCondition(item.Condition, item.CaseSensitive)});
      RowsPassing(table, conditions, rows);
      kept = rows.size();
    });
    state.SetIterationTime(s);
    filterSeconds += s;
    int plainKept = 0;
    plainSeconds += secondsOf([&] { plainKept = plain(table); });
    if (static_cast<std::size_t>(plainKept) != kept) state.SkipWithError("the plain loop keeps other rows");
  }
  state.counters["shown"] = static_cast<double>(kept);
  state.counters["plain_ms"] = plainSeconds * 1e3 / static_cast<double>(state.iterations());
  state.counters["x_plain"] = filterSeconds / plainSeconds;
}

void BM_FilterOnly_Prefix(benchmark::State& state) {
  filterOnly(state, kPrefix, plainPrefix);
}
void BM_FilterOnly_Infix(benchmark::State& state) {
  filterOnly(state, kInfix, plainInfix);
}
void BM_FilterOnly_PrefixAndGroup(benchmark::State& state) {
  filterOnly(state, kPrefixAndGroup, plainPrefixAndGroup);
}

// Eight keystrokes into the search box, each filtered and painted before the next.
void BM_Typing8Characters(benchmark::State& state) {
  TTMSFMXGrid& g = grid(static_cast<int>(state.range(0)));
  const QString typed = QStringLiteral("banner 1");
  for (auto _ : state) {
    for (qsizetype n = 1; n <= typed.size(); ++n) keystroke(g, {{kAccountTitle, typed.left(n) + u'*'}});
    benchmark::DoNotOptimize(g.RowCount());
  }
  keystroke(g, kEmpty);
}

void sizes(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->Arg(kRows)->Arg(10 * kRows);
}

BENCHMARK(BM_FilterAndPaint_Empty)->Apply(sizes);
BENCHMARK(BM_FilterAndPaint_Prefix)->Apply(sizes);
BENCHMARK(BM_FilterAndPaint_Infix)->Apply(sizes);
BENCHMARK(BM_FilterAndPaint_PrefixAndGroup)->Apply(sizes);
BENCHMARK(BM_FilterOnly_Prefix)->Apply(sizes)->UseManualTime();
BENCHMARK(BM_FilterOnly_Infix)->Apply(sizes)->UseManualTime();
BENCHMARK(BM_FilterOnly_PrefixAndGroup)->Apply(sizes)->UseManualTime();
BENCHMARK(BM_Typing8Characters)->Unit(benchmark::kMillisecond)->Arg(kRows);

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

BENCHMARK(BM_Unclosed100kParentheses)->Unit(benchmark::kMillisecond)->Arg(kRows);
BENCHMARK(BM_Closed100kParentheses)->Unit(benchmark::kMillisecond)->Arg(kRows);
BENCHMARK(BM_MegabyteOfParentheses)->Unit(benchmark::kMillisecond)->Arg(kRows);
BENCHMARK(BM_MegabyteOfText)->Unit(benchmark::kMillisecond)->Arg(kRows);
BENCHMARK(BM_FlatAlternatives)->Unit(benchmark::kMillisecond)->Arg(kRows);
BENCHMARK(BM_NestedAlternatives)->Unit(benchmark::kMillisecond)->Arg(kRows);

}  // namespace
