// The grid as the main window uses it: filter items over the rows below the header, and RowCount,
// Cells and Selected speaking of the rows shown.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QImage>

#include "platform/forms/Grid.h"
#include "platform/rtl/DateUtils.h"
#include "support/Clicks.h"
#include "support/QtPrinters.h"

namespace {

class GridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    grid.SetContent({"title", "group", "fav"}, {{"Bank", "101", "Yes"},
                                                {"abba", "102", "No"},
                                                {"bonkers", "101", "yes"},
                                                {"Mail", "100", "No"},
                                                {"bank account", "102", "No"}});
  }
  void filter(std::initializer_list<TFilterItem> items) {
    grid.Filter().clear();
    for (const TFilterItem& item : items) grid.Filter().append(item);
    grid.ApplyFilter();
  }
  QStringList column(int col) const {
    QStringList out;
    for (int row = 1; row < grid.RowCount(); ++row) out << grid.Cells(col, row);
    return out;
  }

  // A column as the view reads it from its model: what the screen shows.
  QStringList viewColumn(int col) const {
    const QAbstractItemModel* model = grid.model();
    QStringList out;
    for (int row = 0; row < model->rowCount(); ++row) out << model->index(row, col).data().toString();
    return out;
  }

  TTMSFMXGrid grid;
};

TEST_F(GridTest, FilterShowsRowsPassingEveryItemInTheirOrder) {
  filter({{0, "b*"}, {1, "101"}});
  EXPECT_EQ(grid.RowCount(), 3);
  EXPECT_EQ(column(0), (QStringList{"Bank", "bonkers"}));
  EXPECT_EQ(grid.Cells(0, 0), "title");  // the header is never tested or hidden

  filter({{0, "*"}, {2, "Yes"}});
  EXPECT_EQ(column(0), (QStringList{"Bank", "bonkers"}));

  filter({{0, "zzz*"}});
  EXPECT_EQ(grid.RowCount(), 1);
  EXPECT_EQ(grid.Cells(0, 1), "");

  grid.UnHideRowsAll();
  EXPECT_EQ(grid.RowCount(), 6);
  filter({});
  EXPECT_EQ(grid.RowCount(), 6);
}

TEST_F(GridTest, ItemOnAMissingColumnReadsEmptyCells) {
  filter({{7, ""}});
  EXPECT_EQ(grid.RowCount(), 6);
  filter({{-1, "x"}});
  EXPECT_EQ(grid.RowCount(), 1);
}

TEST_F(GridTest, CellsOutsideTheGridAreEmpty) {
  for (auto [col, row] : {std::pair{-1, 1}, {3, 1}, {0, -1}, {0, 6}, {99, 99}})
    EXPECT_EQ(grid.Cells(col, row), "") << col << "," << row;
}

TEST_F(GridTest, SelectedCountsAmongRowsShownAndFollowsItsRow) {
  EXPECT_EQ(grid.Selected(), 0);
  grid.SetSelected(3);
  EXPECT_EQ(grid.Selected(), 3);
  EXPECT_EQ(grid.Cells(0, grid.Selected()), "bonkers");

  filter({{0, "b*"}});  // Bank, bonkers, bank account
  EXPECT_EQ(grid.Selected(), 2);
  EXPECT_EQ(grid.Cells(0, grid.Selected()), "bonkers");

  filter({{0, "a*"}});  // the selected row is hidden
  EXPECT_EQ(grid.Selected(), 0);

  grid.SetSelected(1);
  grid.SetSelected(0);
  EXPECT_EQ(grid.Selected(), 0);
  grid.SetSelected(1);
  grid.SetSelected(42);
  EXPECT_EQ(grid.Selected(), 0);
}

TEST_F(GridTest, TheViewFollowsTheRowsShown) {
  grid.SetSelected(3);  // bonkers
  filter({{0, "b*"}});
  EXPECT_EQ(viewColumn(0), column(0));

  // Rows shown again: the grid's own reads see them at once, the view once the event loop has run;
  // the selection follows its row either way.
  grid.UnHideRowsAll();
  EXPECT_EQ(grid.RowCount(), 6);
  EXPECT_EQ(grid.Cells(0, grid.Selected()), "bonkers");
  QApplication::processEvents();
  EXPECT_EQ(viewColumn(0), column(0));
  EXPECT_EQ(grid.Selected(), 3);

  // A filter straight after, as at every keystroke: the view goes from the old rows to the new.
  filter({{0, "b*"}});
  grid.UnHideRowsAll();
  filter({{0, "*n*"}});  // Bank, bonkers, bank account
  EXPECT_EQ(viewColumn(0), column(0));
  EXPECT_EQ(grid.Selected(), 2);
  EXPECT_EQ(grid.selectionModel()->currentIndex().row(), 1);
  QApplication::processEvents();
  EXPECT_EQ(viewColumn(0), column(0));
}

TEST_F(GridTest, HeaderClicksSortByEachColumnsKindAndAClickAgainReverses) {
  const auto at = [](int y, int mo, int d, int h = 0, int mi = 0) {
    return DateTimeToStr(QDateTime(QDate(y, mo, d), QTime(h, mi)));
  };
  grid.SetColumnKinds({ColumnKind::Text, ColumnKind::Number, ColumnKind::DateTime});
  grid.SetContent({"title", "size", "date"}, {{"Bank", "10", at(2024, 12, 12, 9, 30)},
                                              {"abba", "9", at(2026, 12, 12, 8)},
                                              {"bonkers", "10", at(2021, 12, 3, 23, 59)},
                                              {"Mail", "100", at(2024, 12, 12)},
                                              {"bank account", "9", at(2024, 1, 5)}});
  grid.resize(600, 300);
  grid.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
  filter({{0, "!m*"}});  // hides Mail
  grid.SetSelected(1);   // Bank
  QHeaderView* header = grid.horizontalHeader();
  struct Click {
    int column;
    QStringList titles;  // the rows shown afterwards
    Qt::SortOrder order;
  };
  const Click clicks[] = {
      {0, {"abba", "Bank", "bank account", "bonkers"}, Qt::AscendingOrder},
      {0, {"bonkers", "bank account", "Bank", "abba"}, Qt::DescendingOrder},
      {0, {"abba", "Bank", "bank account", "bonkers"}, Qt::AscendingOrder},
      {0, {"bonkers", "bank account", "Bank", "abba"}, Qt::DescendingOrder},
      // By value, 9 before 10; equal sizes keep the order they had.
      {1, {"bank account", "abba", "bonkers", "Bank"}, Qt::AscendingOrder},
      {2, {"bonkers", "bank account", "Bank", "abba"}, Qt::AscendingOrder},
      {2, {"abba", "Bank", "bank account", "bonkers"}, Qt::DescendingOrder},
  };
  for (std::size_t i = 0; i < std::size(clicks); ++i) {
    SCOPED_TRACE(i);
    clickHeader(header, clicks[i].column);
    EXPECT_EQ(column(0), clicks[i].titles);
    EXPECT_TRUE(header->isSortIndicatorShown());
    EXPECT_EQ(header->sortIndicatorSection(), clicks[i].column);
    EXPECT_EQ(header->sortIndicatorOrder(), clicks[i].order);
    EXPECT_EQ(grid.Cells(0, grid.Selected()), "Bank");
  }
  grid.UnHideRowsAll();
  EXPECT_EQ(column(0), (QStringList{"abba", "Bank", "Mail", "bank account", "bonkers"}));

  // New content comes in its own order, and a first click on any column sorts it ascending.
  grid.SetContent({"title", "size", "date"}, {{"b"}, {"a"}});
  EXPECT_FALSE(header->isSortIndicatorShown());
  clickHeader(header, 0);
  EXPECT_EQ(column(0), (QStringList{"a", "b"}));
}

TEST_F(GridTest, AfterNewContentTheFirstClickOnTheColumnSortedBeforeSortsItAscending) {
  grid.resize(600, 300);
  grid.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
  QHeaderView* header = grid.horizontalHeader();
  clickHeader(header, 0);
  ASSERT_EQ(column(0), (QStringList{"abba", "Bank", "bank account", "bonkers", "Mail"}));
  grid.SetContent({"title", "group", "fav"}, {{"b"}, {"c"}, {"a"}});
  clickHeader(header, 0);
  EXPECT_EQ(column(0), (QStringList{"a", "b", "c"}));
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
  clickHeader(header, 0);
  EXPECT_EQ(column(0), (QStringList{"c", "b", "a"}));
}

// Many equal dates, as real clicks sort them: each order keeps the rows of one date as they came.
TEST_F(GridTest, HeaderClicksKeepTheOrderOfEqualDatesInManyRows) {
  const QDateTime day(QDate(2024, 3, 5), QTime(9, 0));
  std::vector<QStringList> rows;
  for (int i = 0; i < 40; ++i) rows.push_back({QString::number(i), DateTimeToStr(day.addDays(i * 7 % 3))});
  grid.SetColumnKinds({ColumnKind::Text, ColumnKind::DateTime});
  grid.SetContent({"n", "date"}, rows);
  grid.resize(600, 300);
  grid.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
  // Row i's date is day + (i * 7 % 3) = day + i % 3.
  QStringList byDay[3];
  for (int i = 0; i < 40; ++i) byDay[i % 3] << QString::number(i);
  clickHeader(grid.horizontalHeader(), 1);
  EXPECT_EQ(column(0), byDay[0] + byDay[1] + byDay[2]);
  clickHeader(grid.horizontalHeader(), 1);
  EXPECT_EQ(column(0), byDay[2] + byDay[1] + byDay[0]);
}

TEST_F(GridTest, RemoveRowsTakesRowsShownOnly) {
  filter({{1, "102"}});  // abba, bank account
  grid.RemoveRows(1, 1);
  EXPECT_EQ(column(0), (QStringList{"bank account"}));
  grid.UnHideRowsAll();
  EXPECT_EQ(column(0), (QStringList{"Bank", "bonkers", "Mail", "bank account"}));

  grid.RemoveRows(0, 0);
  grid.RemoveRows(3, 1000);
  grid.RemoveRows(-5, 2);
  EXPECT_EQ(column(0), (QStringList{"Bank", "bonkers"}));
  grid.RemoveRows(1, grid.RowCount() - 1);
  EXPECT_EQ(grid.RowCount(), 1);
  EXPECT_EQ(grid.Cells(0, 0), "title");
}

TEST_F(GridTest, ClearEmptiesEveryCellAndKeepsRows) {
  grid.Clear();
  EXPECT_EQ(grid.RowCount(), 6);
  EXPECT_EQ(grid.ColumnCount(), 3);
  for (int row = 0; row < grid.RowCount(); ++row)
    for (int col = 0; col < grid.ColumnCount(); ++col) EXPECT_EQ(grid.Cells(col, row), "");
}

TEST_F(GridTest, WidthsAndRowHeightSurviveNewContentAndFilters) {
  grid.SetColumnWidths({120, 130});
  grid.SetContent({"a", "b", "c"}, {{"1", "2", "3"}});
  EXPECT_EQ(grid.columnWidth(0), 120);
  EXPECT_EQ(grid.columnWidth(1), 130);
  grid.horizontalHeader()->resizeSection(2, 77);  // the user drags a border
  filter({{0, "*"}});
  EXPECT_EQ(grid.columnWidth(2), 77);
  EXPECT_EQ(grid.rowHeight(0), 24);
}

TEST_F(GridTest, DoubleClickOnARowOrBelowTheRowsSignals) {
  int signals_ = 0;
  QObject::connect(&grid, &TTMSFMXGrid::DblClick, [&] { ++signals_; });
  grid.resize(400, 300);
  grid.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
  doubleClickRow(&grid, 2);
  EXPECT_EQ(signals_, 1);
  EXPECT_EQ(grid.Selected(), 3);
  doubleClickRow(&grid, 99);
  EXPECT_EQ(signals_, 2);
}

// What a fresh grid of three columns shows at its first paint, in that font and at those widths.
QImage firstPaint(const std::vector<QStringList>& rows, const QList<int>& widths, const QFont& font = {}) {
  TTMSFMXGrid fresh;
  fresh.setFont(font);
  fresh.resize(500, 200);
  fresh.SetContent({"a", "b", "c"}, rows);
  fresh.SetColumnWidths(widths);
  return fresh.grab().toImage();
}

// The grid keeps the shaped text of cells it paints again: a repaint, and a repaint after a column
// changes width, must show what a first paint at that width shows.
TEST(Grid, RepaintsShowWhatAFirstPaintShows) {
  const std::vector<QStringList> rows = {
      {"Bank", "ada.lovelace@example.com", "https://example.com/a/long/path"},
      {"\u00dcn\u00efc\u00f6d\u00e9 stra\u00dfe", "a  b", "\u05e9\u05dc\u05d5\u05dd 123"},
      {"WWWWWWWWWWWW", "iiiiiiiiiiiiiiiiiii", "x"}};
  TTMSFMXGrid grid;
  grid.resize(500, 200);
  grid.SetContent({"a", "b", "c"}, rows);
  for (const QList<int>& widths : {QList<int>{200, 60, 90}, QList<int>{50, 180, 150}}) {
    grid.SetColumnWidths(widths);
    const QImage expected = firstPaint(rows, widths);
    for (int paint = 1; paint <= 3; ++paint) EXPECT_EQ(grid.grab().toImage(), expected) << "paint " << paint;
  }
}

// The grid keeps the shaped text of cells it paints again, in the font it was shaped in: repaints
// after a font change must show what a first paint in that font shows.
TEST(Grid, RepaintsAfterAFontChangeShowWhatAFirstPaintInThatFontShows) {
  const std::vector<QStringList> rows = {
      {"Bank", "ada.lovelace@example.com", "https://example.com/a/long/path"},
      {"WWWWWWWWWWWW", "iiiiiiiiiiiiiiiiiii", "x"}};
  const QList<int> widths{150, 200, 120};
  TTMSFMXGrid grid;
  grid.resize(500, 200);
  grid.SetContent({"a", "b", "c"}, rows);
  grid.SetColumnWidths(widths);
  QFont larger = grid.font();
  larger.setPointSizeF(larger.pointSizeF() * 1.5);
  QFont bold = grid.font();
  bold.setBold(true);
  for (const QFont& font : {grid.font(), larger, bold, grid.font()}) {
    SCOPED_TRACE(font.toString().toStdString());
    for (int paint = 0; paint < 3; ++paint) grid.grab();  // the texts shaped and kept in the font before
    grid.setFont(font);
    const QImage expected = firstPaint(rows, widths, font);
    for (int paint = 1; paint <= 3; ++paint) EXPECT_EQ(grid.grab().toImage(), expected) << "paint " << paint;
  }
}

TEST(Grid, StartsWithTheHeaderRowOnly) {
  TTMSFMXGrid grid;
  EXPECT_EQ(grid.RowCount(), 1);
  EXPECT_EQ(grid.ColumnCount(), 0);
  EXPECT_EQ(grid.Selected(), 0);
  grid.ApplyFilter();
  grid.Clear();
  grid.RemoveRows(1, 1);
  EXPECT_EQ(grid.RowCount(), 1);
}

}  // namespace
