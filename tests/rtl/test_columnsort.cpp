// The order of rows sorted by one column: text with case ignored, numbers by value, date-times by
// date and time under the regional settings; equal keys keep their order either way.
#include <gtest/gtest.h>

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
