// The order of rows sorted by one column: text with case ignored, numbers by value, date-times by
// date and time under the regional settings; equal keys keep their order either way.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <random>

#include "ConversionHelpers.h"
#include "platform/rtl/ColumnSort.h"
#include "platform/rtl/DateUtils.h"

namespace {

// The cells of column 1 in sorted order; column 0 holds each row's first position, so that the order
// of equal keys shows.
std::vector<std::string> sorted(const QStringList& cells, ColumnKind kind, Qt::SortOrder order) {
  TextColumns table({QStringLiteral("at"), QStringLiteral("cell")});
  for (int i = 0; i < cells.size(); ++i) {
    const QStringList row{QString::number(i), cells[i]};
    table.appendRow(row);
  }
  std::vector<std::string> out;
  for (int row : SortedRows(table, 1, kind, order))
    out.push_back((table.cell(row, 1).toString() + u'#' + table.cell(row, 0).toString()).toStdString());
  return out;
}

QString at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return DateTimeToStr(QDateTime(QDate(y, mo, d), QTime(h, mi, s)));
}

}  // namespace

TEST(ColumnSort, EachKindSortsByItsValueAndEqualKeysKeepTheirOrder) {
  struct Case {
    const char* what;
    const char* locale;
    ColumnKind kind;
    std::function<QStringList()> cells;  // made under the locale
    std::vector<int> ascending;          // positions in `cells`
    std::vector<int> descending;
  };
  const Case cases[] = {
      {"text, case ignored",
       "C",
       ColumnKind::Text,
       [] { return QStringList{"b", "A", "a", "B", "", "10", "9"}; },
       {4, 5, 6, 1, 2, 0, 3},
       {0, 3, 1, 2, 6, 5, 4}},
      {"numbers by value; what is no number first, by text",
       "C",
       ColumnKind::Number,
       [] { return QStringList{"10", "9", "x", "-3", "010", "", "100", "1e1", "X"}; },
       {5, 2, 8, 3, 1, 0, 4, 7, 6},
       {6, 0, 4, 7, 1, 3, 2, 8, 5}},
      {"date-times of the C locale, which sort wrong as text",
       "C",
       ColumnKind::DateTime,
       [] {
         return QStringList{at(2024, 12, 12, 9, 30),
                            at(2026, 12, 12, 8),
                            at(2021, 12, 3, 23, 59, 59),
                            "not a date",
                            at(2024, 12, 12),
                            at(2024, 12, 12, 9, 30),
                            ""};
       },
       {6, 3, 2, 4, 0, 5, 1},
       {1, 0, 5, 4, 2, 3, 6}},
      {"date-times of en_US, afternoon after morning",
       "en_US",
       ColumnKind::DateTime,
       [] {
         return QStringList{at(2024, 3, 5, 14, 7, 9), at(2024, 3, 5, 9, 7, 9), at(2023, 11, 30, 23)};
       },
       {2, 1, 0},
       {0, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LocaleScope scope(QString::fromLatin1(c.locale));
    const QStringList cells = c.cells();
    const auto expect = [&](const std::vector<int>& positions) {
      std::vector<std::string> out;
      for (int i : positions) out.push_back((cells[i] + u'#' + QString::number(i)).toStdString());
      return out;
    };
    EXPECT_EQ(sorted(cells, c.kind, Qt::AscendingOrder), expect(c.ascending));
    EXPECT_EQ(sorted(cells, c.kind, Qt::DescendingOrder), expect(c.descending));
  }
}

// Many rows with few values, where an unstable sort reorders equal ones (the standard library's sorts
// keep them by chance up to 16 rows). Each kind's cells, with and without the keys a list load gives.
TEST(ColumnSort, EqualKeysKeepTheirOrderInManyRowsEitherWayWithOrWithoutGivenKeys) {
  LocaleScope scope(QStringLiteral("en_US"));
  const QDateTime day(QDate(2024, 3, 5), QTime(9, 0));
  struct Case {
    const char* what;
    ColumnKind kind;
    std::function<QString(int)> cell;  // the text of value v; v < 0: a text that reads as no value
  };
  const Case cases[] = {
      {"text", ColumnKind::Text,
       [](int v) {
         return (v % 2 ? QStringLiteral("Bank ") : QStringLiteral("bank ")) + QString::number(v / 2);
       }},
      {"numbers", ColumnKind::Number,
       [](int v) { return v < 0 ? QStringLiteral("n/a") : QString::number(v * 10); }},
      {"date-times", ColumnKind::DateTime,
       [&](int v) { return v < 0 ? QStringLiteral("soon") : DateTimeToStr(day.addSecs(v * 3600)); }},
  };
  constexpr int kRowCount = 60;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Values 0 to 2 scattered over the rows, and for numbers and dates some cells that read as none.
    std::vector<int> values;
    std::mt19937 random(11);
    for (int i = 0; i < kRowCount; ++i)
      values.push_back(c.kind == ColumnKind::Text ? static_cast<int>(random() % 6)  // two spellings each
                                                  : static_cast<int>(random() % 4) - 1);
    TextColumns table({QStringLiteral("cell")});
    for (const int v : values) table.appendRow({c.cell(v)});
    // A stable sort by value, the cells of no value first ascending and last descending.
    const auto rank = [&](int v) { return c.kind == ColumnKind::Text ? v / 2 : v; };
    std::vector<int> ascending(kRowCount), descending(kRowCount);
    std::iota(ascending.begin(), ascending.end(), 0);
    std::iota(descending.begin(), descending.end(), 0);
    std::stable_sort(ascending.begin(), ascending.end(),
                     [&](int a, int b) { return rank(values[a]) < rank(values[b]); });
    std::stable_sort(descending.begin(), descending.end(),
                     [&](int a, int b) { return rank(values[b]) < rank(values[a]); });
    ASSERT_NE(ascending, std::vector<int>(descending.rbegin(), descending.rend())) << "no equal keys";

    for (const bool given : {false, true}) {
      SCOPED_TRACE(given ? "keys given" : "keys read");
      TextColumns t = table;
      if (given) {
        t.setKeys(0, c.kind, SortKeys(table, 0, c.kind));
        ASSERT_EQ(t.keys(0, c.kind) != nullptr, c.kind != ColumnKind::Text);
      }
      EXPECT_EQ(SortedRows(t, 0, c.kind, Qt::AscendingOrder), ascending);
      EXPECT_EQ(SortedRows(t, 0, c.kind, Qt::DescendingOrder), descending);
    }
  }
}

// Keys stand for the texts' values: they go with their rows and any other change drops them.
TEST(ColumnSort, GivenKeysAreUsedGoWithTheirRowsAndAreDroppedByAChange) {
  TextColumns table({QStringLiteral("n")});
  for (const char* cell : {"3", "1", "2"}) table.appendRow({QString::fromLatin1(cell)});
  // Keys that disagree with the texts show which of the two a sort read.
  table.setKeys(0, ColumnKind::Number, {1, 3, 2});
  EXPECT_EQ(SortedRows(table, 0, ColumnKind::Number, Qt::AscendingOrder), (std::vector<int>{0, 2, 1}));
  EXPECT_EQ(table.keys(0, ColumnKind::DateTime), nullptr);
  EXPECT_EQ(SortedRows(table, 0, ColumnKind::DateTime, Qt::AscendingOrder), (std::vector<int>{1, 2, 0}));

  const TextColumns kept = table.rowsOf({2, 0});
  ASSERT_NE(kept.keys(0, ColumnKind::Number), nullptr);
  EXPECT_EQ(*kept.keys(0, ColumnKind::Number), (std::vector<double>{2, 1}));

  TextColumns grown = table;
  grown.appendRow({QStringLiteral("0")});
  EXPECT_EQ(grown.keys(0, ColumnKind::Number), nullptr);
  EXPECT_EQ(SortedRows(grown, 0, ColumnKind::Number, Qt::AscendingOrder), (std::vector<int>{3, 1, 2, 0}));
  table.clearCells();
  EXPECT_EQ(table.keys(0, ColumnKind::Number), nullptr);

  // Keys of the wrong count are not taken.
  table.setKeys(0, ColumnKind::Number, {1, 2});
  EXPECT_EQ(table.keys(0, ColumnKind::Number), nullptr);
}

TEST(ColumnSort, NoRowsAndAMissingColumn) {
  EXPECT_TRUE(
      SortedRows(TextColumns({QStringLiteral("a")}), 0, ColumnKind::DateTime, Qt::AscendingOrder).empty());
  TextColumns table({QStringLiteral("a")});
  for (const char* cell : {"b", "a"}) {
    const QStringList row{QString::fromLatin1(cell)};
    table.appendRow(row);
  }
  EXPECT_EQ(SortedRows(table, 3, ColumnKind::Number, Qt::DescendingOrder), (std::vector<int>{0, 1}));
}
