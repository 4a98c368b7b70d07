/*
 * Checks TDataSet and its helpers against fixed tables: field conversions and the errors they
 * raise, the cursor, a provider feeding a client dataset, parameters looked up by name, and
 * recordTexts, which fills a grid's text columns and keeps sort keys. TableDataSet serves a
 * DataTable through Fetch, so each test builds the table it needs and then opens the dataset. A
 * dataset that is not open behaves as empty.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/datasnap/DBClient.h"
#include "platform/rtl/ColumnSort.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/wire/WireCodec.h"

namespace {

// Fetch returns a copy of the stored table on each call, so reopening starts again from the same
// rows.
class TableDataSet : public TDataSet {
 public:
  explicit TableDataSet(DataTable table) : table_(std::move(table)) {}

 protected:
  DataTable Fetch() override { return table_; }

 private:
  DataTable table_;
};

// Built from a date and a time, this value is in local time, the spec the fields hand back.
const QDateTime kWhen(QDate(2024, 3, 5), QTime(14, 2, 9));

// Seven fields in one row: Digits and Yes hold numeric and yes-no text in string fields for the
// conversion tests, and Nothing holds a null.
DataTable oneRow() {
  DataTable t;
  t.fields = {{"Text", TFieldType::ftString},   {"Digits", TFieldType::ftString},
              {"Yes", TFieldType::ftString},    {"Int", TFieldType::ftInteger},
              {"Bool", TFieldType::ftBoolean},  {"When", TFieldType::ftDateTime},
              {"Nothing", TFieldType::ftString}};
  t.rows = {
      {QStringLiteral("abc"), QStringLiteral("42"), QStringLiteral("Yes"), -7, true, kWhen, QVariant()}};
  return t;
}

}  // namespace

TEST(DataSet, FieldsConvertOrRaise) {
  TableDataSet ds(oneRow());
  ds.Open();
  struct Case {
    const char* field;
    const char* text;
  };
  const Case texts[] = {{"Text", "abc"}, {"Int", "-7"}, {"Bool", "True"}, {"Nothing", ""}};
  for (const Case& c : texts)
    EXPECT_EQ(ds.FieldByName(c.field).AsString(), QString::fromUtf8(c.text)) << c.field;
  EXPECT_EQ(ds.FieldByName("When").AsString(), DateTimeToStr(kWhen));
  EXPECT_EQ(ds.FieldByName("when").AsDateTime(), kWhen);  // names match without regard to case

  // A string field converts when its text is a number, a boolean reads as 1 and a null as 0.
  EXPECT_EQ(ds.FieldByName("Digits").AsInteger(), 42);
  EXPECT_EQ(ds.FieldByName("Int").AsInteger(), -7);
  EXPECT_EQ(ds.FieldByName("Bool").AsInteger(), 1);
  EXPECT_EQ(ds.FieldByName("Nothing").AsInteger(), 0);
  // The text "Yes" and a non-zero integer both read as true; a null reads as false.
  EXPECT_TRUE(ds.FieldByName("Yes").AsBoolean());
  EXPECT_TRUE(ds.FieldByName("Int").AsBoolean());
  EXPECT_FALSE(ds.FieldByName("Nothing").AsBoolean());

  // Text that is no number, a date read as an integer and an integer read as a date all raise
  // EConvertError.
  EXPECT_THROW(ds.FieldByName("Text").AsInteger(), EConvertError);
  EXPECT_THROW(ds.FieldByName("Text").AsBoolean(), EConvertError);
  EXPECT_THROW(ds.FieldByName("When").AsInteger(), EConvertError);
  EXPECT_THROW(ds.FieldByName("Int").AsDateTime(), EConvertError);
  EXPECT_THROW(ds.FieldByName("Missing"), Exception);
  // Index 7 is one past the seven fields.
  EXPECT_THROW(ds.Fields(7), Exception);
}

TEST(DataSet, DateTimeFromTheWireReadsAsLocalTime) {
  const auto fromWire = wire::dateTimeFromWire(wire::dateTimeToWire(kWhen));
  ASSERT_TRUE(fromWire.has_value()) << wire::dateTimeToWire(kWhen).toStdString();
  DataTable t;
  t.fields = {{"When", TFieldType::ftDateTime}};
  t.rows = {{*fromWire}};
  TableDataSet ds(t);
  ds.Open();
  EXPECT_EQ(ds.Fields(0).AsDateTime(), kWhen);
  // The wire text carries no zone, yet the field hands back local time.
  EXPECT_EQ(ds.Fields(0).AsDateTime().timeSpec(), Qt::LocalTime);
  EXPECT_EQ(ds.Fields(0).AsString(), DateTimeToStr(kWhen));
}

TEST(DataSet, CursorWalksRowsAndClosedDataSetIsEmpty) {
  DataTable t = oneRow();
  t.rows.push_back(t.rows.front());
  t.rows.back()[0] = QStringLiteral("second");
  TableDataSet ds(t);
  // Before Open there is no row, so Eof is already true.
  EXPECT_TRUE(ds.Eof());
  ds.Open();
  EXPECT_EQ(ds.RecordCount(), 2);
  QStringList seen;
  for (ds.First(); !ds.Eof(); ds.Next()) seen << ds.Fields(0).AsString();
  EXPECT_EQ(seen, QStringList({"abc", "second"}));
  EXPECT_EQ(ds.Fields(0).AsString(), QString());  // past the end: no current row
  // A field copy kept past Close loses its name but still reads an empty text instead of raising.
  const TField kept = ds.Fields(0);
  ds.Close();
  EXPECT_EQ(ds.RecordCount(), 0);
  EXPECT_EQ(ds.FieldCount(), 0);
  EXPECT_THROW(kept.FieldName(), Exception);
  EXPECT_EQ(kept.AsString(), QString());
}

TEST(DataSet, ProviderHandsRowsToTheClientDataSet) {
  TableDataSet source(oneRow());
  TDataSetProvider provider(&source);
  TClientDataSet client(&provider);
  client.Open();
  // The provider opens the source only for the hand-over and leaves it closed again.
  EXPECT_FALSE(source.Active());  // opened for the hand-over only
  EXPECT_EQ(client.RecordCount(), 1);
  EXPECT_EQ(client.Fields(0).FieldName(), QStringLiteral("Text"));

  TClientDataSet orphan;
  // With no provider there is nothing to fetch, so Open raises and the client stays inactive.
  EXPECT_THROW(orphan.Open(), Exception);
  EXPECT_FALSE(orphan.Active());
}

TEST(DataSet, ParamsByNameIgnoreCase) {
  TParams params;
  params.Add("UserID", TFieldType::ftInteger, TParamType::ptInput).SetAsInteger(5);
  // The lowercase name reaches the parameter added as UserID, so 7 replaces 5.
  params.ParamByName("userid").SetAsInteger(7);
  EXPECT_EQ(params.ParamByName("USERID").Value().toInt(), 7);
  try {
    params.ParamByName("uid");
    FAIL() << "an unknown parameter must raise";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Parameter 'uid' not found"));
  }
}

TEST(DataSet, IntegersReadAsTheirDecimalText) {
  DataTable t;
  t.fields = {{"Int", TFieldType::ftInteger}};
  // Zero, both signs, two-digit values and both int32 extremes, each in its own row.
  const std::int32_t values[] = {0,
                                 7,
                                 -7,
                                 10,
                                 -10,
                                 1999999999,
                                 std::numeric_limits<std::int32_t>::max(),
                                 std::numeric_limits<std::int32_t>::min()};
  for (const std::int32_t v : values) t.rows.push_back({v});
  TableDataSet ds(std::move(t));
  ds.Open();
  for (const std::int32_t v : values) {
    EXPECT_EQ(ds.Fields(0).AsString(), QString::number(v));
    ds.Next();
  }
}

// The grid's fill: every cell is its field's AsString, in the dataset's order, nulls empty.
TEST(DataSet, RecordTextsAreTheFieldsAsStringColumnByColumn) {
  DataTable t = oneRow();
  // The second row holds nulls in Digits, Yes and When, false in Bool and a text in Nothing.
  t.rows.push_back({QStringLiteral("second"), QVariant(), QVariant(), 12, false, QVariant(), u"x"_qs});
  TableDataSet ds(t);
  ds.Open();
  std::vector<QStringList> expected;
  // The expected grid is read with the dataset's own cursor and AsString, so the fill is held to
  // exactly those texts.
  for (ds.First(); !ds.Eof(); ds.Next()) {
    QStringList& row = expected.emplace_back();
    for (int c = 0; c < ds.FieldCount(); ++c) row << ds.Fields(c).AsString();
  }

  const TextColumns texts = recordTexts(ds);
  // Filling walks the cursor and leaves it at the end.
  EXPECT_TRUE(ds.Eof());
  EXPECT_EQ(texts.header(), (QStringList{"Text", "Digits", "Yes", "Int", "Bool", "When", "Nothing"}));
  ASSERT_EQ(texts.rowCount(), 2);
  for (int r = 0; r < texts.rowCount(); ++r) {
    for (int c = 0; c < texts.columnCount(); ++c)
      EXPECT_EQ(texts.cell(r, c), expected[r][c]) << r << "," << c;
  }
  // A false boolean shows as "False", and the null date as an empty text.
  EXPECT_EQ(texts.cell(1, 4), u"False");
  EXPECT_EQ(texts.cell(1, 5), u"");
  EXPECT_EQ(texts.cell(0, 7), u"");  // past the last column

  TableDataSet closed(t);
  // A dataset never opened yields no rows.
  EXPECT_EQ(recordTexts(closed).rowCount(), 0);
}

// The fill keeps the values of date-time and integer fields as their columns' sort keys: the keys a
// sort would read from the texts, without reading them.
TEST(DataSet, RecordTextsKeepDateTimeAndIntegerValuesAsSortKeys) {
  DataTable t;
  t.fields = {
      {"Int", TFieldType::ftInteger}, {"When", TFieldType::ftDateTime}, {"Text", TFieldType::ftString}};
  const QDateTime when(QDate(2024, 3, 5), QTime(14, 30, 15));
  // The integer column mixes an int, a null, the text "12", which yields the key 12, and "n/a",
  // which yields none; the date column mixes a date-time, a null, DateTimeToStr text, unparsable
  // text and a 1999 date.
  t.rows = {
      {-7, when, QStringLiteral("12")},
      {QVariant(), QVariant(), QStringLiteral("x")},
      {QStringLiteral("12"), DateTimeToStr(when.addDays(-1)), QVariant()},
      {QStringLiteral("n/a"), QStringLiteral("soon"), QVariant()},
      {std::numeric_limits<std::int32_t>::min(), QDateTime(QDate(1999, 12, 31), QTime(0, 0)), QVariant()}};
  TableDataSet ds(t);
  ds.Open();
  const TextColumns texts = recordTexts(ds);
  ASSERT_EQ(texts.rowCount(), 5);
  // NaN, a cell of no value, as text.
  const auto shown = [](const std::vector<double>& keys) {
    // Keys are printed with no decimals, so they are compared only to whole units.
    QStringList out;
    for (const double k : keys) out << (std::isnan(k) ? QStringLiteral("none") : QString::number(k, 'f', 0));
    return out;
  };
  for (const auto& [col, kind] : {std::pair{0, ColumnKind::Number}, {1, ColumnKind::DateTime}}) {
    SCOPED_TRACE(col);
    const std::vector<double>* keys = texts.keys(col, kind);
    ASSERT_NE(keys, nullptr);
    // The kept keys must match what SortKeys reads back from the texts for the same column and
    // kind.
    EXPECT_EQ(shown(*keys), shown(SortKeys(texts, col, kind)));
  }
  EXPECT_EQ(shown(*texts.keys(0, ColumnKind::Number)),
            (QStringList{"-7", "none", "12", "none", "-2147483648"}));
  // An integer column keeps only Number keys, and a text column keeps none.
  EXPECT_EQ(texts.keys(0, ColumnKind::DateTime), nullptr);
  EXPECT_EQ(texts.keys(2, ColumnKind::Number), nullptr);  // text fields have none
}
