// The rows of a dataset value, held in blocks of many rows: rows keep their cells across blocks,
// a short row is filled with nulls, a long one is refused.
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/wire/DataTable.h"

namespace {

// Rows 0..n-1 whose first cell is the row number and second its text.
DataRows numbered(std::size_t n) {
  DataRows rows;
  for (std::size_t i = 0; i < n; ++i) rows.push_back({static_cast<int>(i), QString::number(i)});
  return rows;
}

void expectNumbered(const DataRows& rows, std::size_t n) {
  ASSERT_EQ(rows.size(), n);
  std::size_t i = 0;
  for (const DataRows::ConstRow row : rows) {
    ASSERT_EQ(row.size(), 2u);
    EXPECT_EQ(row[0].toInt(), static_cast<int>(i));
    EXPECT_EQ(row[1].toString(), QString::number(i));
    ++i;
  }
  EXPECT_EQ(i, n);
}

}  // namespace

TEST(DataRows, RowsKeepTheirCellsAcrossBlocksAndCuts) {
  const std::size_t k = DataRows::kBlockRows;
  struct Case {
    std::size_t rows;
    std::size_t keep;
  };
  for (const Case c : {Case{0, 0}, Case{1, 1}, Case{k, k}, Case{k + 1, k}, Case{3 * k + 5, k + 1},
                       Case{3 * k + 5, 2}, Case{2 * k, 0}}) {
    SCOPED_TRACE(testing::Message() << c.rows << " rows, keep " << c.keep);
    DataRows rows = numbered(c.rows);
    expectNumbered(rows, c.rows);
    rows.resize(c.keep);
    rows.shrink_to_fit();
    expectNumbered(rows, c.keep);
    // Rows added after a cut follow on where it left off.
    rows.push_back({static_cast<int>(c.keep), QString::number(c.keep)});
    expectNumbered(rows, c.keep + 1);
  }
}

TEST(DataRows, ShortRowsAreFilledLongRowsRefused) {
  DataRows rows{{1, QStringLiteral("a"), true}};
  rows.push_back({2});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1][0].toInt(), 2);
  EXPECT_FALSE(rows[1][1].isValid());
  EXPECT_FALSE(rows[1][2].isValid());
  EXPECT_THROW(rows.push_back({1, 2, 3, 4}), std::length_error);
  EXPECT_EQ(rows.size(), 2u);
}

TEST(DataRows, ARowCopiedFromItsOwnTableSurvivesANewBlock) {
  DataRows rows = numbered(DataRows::kBlockRows);
  rows.push_back(rows.front());
  rows.back()[1] = QStringLiteral("copy");
  EXPECT_EQ(rows.back()[0].toInt(), 0);
  EXPECT_EQ(rows.front()[1].toString(), u"0");
  EXPECT_EQ(rows.back()[1].toString(), u"copy");
}

TEST(DataRows, RowsWithoutCellsAreCounted) {
  DataRows rows;
  rows.push_back({});
  rows.push_back({});
  EXPECT_EQ(rows.size(), 2u);
  EXPECT_THROW(rows.push_back({1}), std::length_error);
  rows.clear();
  rows.push_back({1});
  EXPECT_EQ(rows.width(), 1u);
}
