// Sorting 100,000 rows of the entry grid by one column. The title column, read as text, is the
// baseline of each figure.
//   Sort<Column><How>     the sort alone (SortedRows): each cell's key, then a stable sort. A list
//                         load brings the date-times' and numbers' keys with the rows (ByKey); content
//                         without them has each cell read from its text (ByText, what the grid does
//                         once per column until the content changes);
//   HeaderClick/<column>  a real click on a column's header in a shown grid of the entry list's eleven
//                         columns, filled as a list load fills it, with the repaint that follows; each
//                         iteration first clicks Title, timed apart: x_title is the ratio to it.
//
//   cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DKM_TESTS=OFF
//   cmake --build build-rel --target bench_sort
//   build-rel/bench/bench_sort --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <memory>
#include <random>

#include "platform/forms/Grid.h"
#include "platform/rtl/ColumnSort.h"
#include "platform/rtl/DateUtils.h"
#include "service/EntryListRow.h"
#include "support/Timing.h"

namespace {

using namespace EntryListRow;

constexpr int kRows = 100000;

// The entry list's eleven columns, as a list load writes them: texts, and the keys of the entry date
// and the numbers (the service's user id, the group code, the entry id).
TextColumns entryColumns(bool keys) {
  const QStringList words{"Bank", "bank account", "Banner", "Mail", "Shop", "Abba", "Forum", "Travel"};
  const QStringList groups{"All", "Personal", "Work"};
  std::mt19937 random(7);
  const QDateTime start(QDate(2015, 1, 1), QTime(8, 0));
  TextColumns t({"piDate", "piTitle", "piLogin", "piUserID", "piURL", "piNote", "piFav", "grpName", "grpCode",
                 "piPWenc", "piID"});
  t.reserveRows(kRows);
  std::vector<double> dates, users, codes, ids;
  const QString password(96, u'7');
  for (int i = 0; i < kRows; ++i) {
    const QDateTime date = start.addSecs(static_cast<qint64>(random() % 300'000'000));
    const int group = static_cast<int>(random() % 3);
    const int id = static_cast<int>(random() % 1'000'000);
    const QStringList row{DateTimeToStr(date),
                          words[random() % words.size()] + u' ' + QString::number(random() % 1000),
                          QStringLiteral("user%1@example.test").arg(i),
                          QStringLiteral("7"),
                          QStringLiteral("https://www.example.test/%1").arg(i),
                          QStringLiteral("note %1").arg(i),
                          random() % 4 == 0 ? QStringLiteral("Yes") : QStringLiteral("No"),
                          groups[group],
                          QString::number(kGroupAll + group),
                          password,
                          QString::number(id)};
    t.appendRow(row);
    dates.push_back(DateTimeSortKey(date));
    users.push_back(7);
    codes.push_back(kGroupAll + group);
    ids.push_back(id);
  }
  if (keys) {
    t.setKeys(kEntryDate, ColumnKind::DateTime, std::move(dates));
    t.setKeys(3, ColumnKind::Number, std::move(users));
    t.setKeys(kGroupCode, ColumnKind::Number, std::move(codes));
    t.setKeys(kEntryId, ColumnKind::Number, std::move(ids));
  }
  return t;
}

const TextColumns& table(bool keys) {
  static const TextColumns withKeys = entryColumns(true);
  static const TextColumns withoutKeys = entryColumns(false);
  return keys ? withKeys : withoutKeys;
}

void sortBy(benchmark::State& state, int col, ColumnKind kind, bool keys) {
  const TextColumns& t = table(keys);
  for (auto _ : state) benchmark::DoNotOptimize(SortedRows(t, col, kind, Qt::AscendingOrder));
}

void BM_SortTitleAsText(benchmark::State& state) {
  sortBy(state, kAccountTitle, ColumnKind::Text, true);
}
void BM_SortEntryDateByKey(benchmark::State& state) {
  sortBy(state, kEntryDate, ColumnKind::DateTime, true);
}
void BM_SortEntryDateByText(benchmark::State& state) {
  sortBy(state, kEntryDate, ColumnKind::DateTime, false);
}
void BM_SortEntryDateAsText(benchmark::State& state) {
  sortBy(state, kEntryDate, ColumnKind::Text, true);
}
void BM_SortEntryIdByKey(benchmark::State& state) {
  sortBy(state, kEntryId, ColumnKind::Number, true);
}
void BM_SortEntryIdByText(benchmark::State& state) {
  sortBy(state, kEntryId, ColumnKind::Number, false);
}

std::unique_ptr<TTMSFMXGrid>& shownGrid() {
  static std::unique_ptr<TTMSFMXGrid> g;
  return g;
}

TTMSFMXGrid& grid() {
  std::unique_ptr<TTMSFMXGrid>& g = shownGrid();
  if (!g) {
    g = std::make_unique<TTMSFMXGrid>();
    // The widget goes while the application still stands, not after it at the program's exit.
    qAddPostRoutine([] { shownGrid().reset(); });
    g->SetColumnWidths(kColumnWidths);
    g->SetColumnKinds(kColumnKinds);
    g->SetContent(entryColumns(true));
    g->resize(1300, 700);  // every column in sight
    g->show();
    QCoreApplication::processEvents();
  }
  return *g;
}

// A left click in the middle of a column's header, as the mouse sends it (press and release), and the
// repaint that follows.
double click(TTMSFMXGrid& g, int col) {
  QHeaderView* header = g.horizontalHeader();
  const QPointF at(header->sectionViewportPosition(col) + header->sectionSize(col) / 2,
                   header->viewport()->height() / 2);
  const QPointF global = header->viewport()->mapToGlobal(at);
  return secondsOf([&] {
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(header->viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(header->viewport(), &release);
    QCoreApplication::processEvents();
  });
}

void BM_HeaderClick(benchmark::State& state) {
  TTMSFMXGrid& g = grid();
  const int col = static_cast<int>(state.range(0));
  double title = 0, clicked = 0;
  for (auto _ : state) {
    title += click(g, kAccountTitle);
    const double s = click(g, col);
    clicked += s;
    state.SetIterationTime(s);
    if (g.horizontalHeader()->sortIndicatorSection() != col) state.SkipWithError("the click did not sort");
  }
  state.counters["title_ms"] = title * 1e3 / static_cast<double>(state.iterations());
  state.counters["x_title"] = clicked / title;
}

}  // namespace

BENCHMARK(BM_SortTitleAsText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortEntryDateByKey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortEntryDateByText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortEntryDateAsText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortEntryIdByKey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortEntryIdByText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeaderClick)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->ArgName("column")
    ->Arg(kAccountTitle)
    ->Arg(kEntryDate)
    ->Arg(kEntryId);
