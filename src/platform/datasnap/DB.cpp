/*
 * Turns a fetched table into readable cells and then into grid columns. A TDataSet holds the table
 * and a cursor on one row. Open fetches the table and Close drops it, calling AfterClose only if
 * the set was open. A TField is a column index plus a pointer back to its dataset, so each read
 * goes through def and current and sees whichever row the cursor is on. recordTexts walks every
 * record and writes each cell's text, plus sort keys for date-time and integer columns.
 */
#include "platform/datasnap/DB.h"

#include <cstdint>

#include "platform/rtl/ColumnSort.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/NumberConvert.h"
#include "platform/rtl/SysUtils.h"

namespace {

// Used only to name the requested type in conversion errors; any type other than integer, Boolean
// or date-time reads as "text".
QString typeWord(TFieldType type) {
  switch (type) {
    case TFieldType::ftInteger:
      return QStringLiteral("integer");
    case TFieldType::ftBoolean:
      return QStringLiteral("Boolean");
    case TFieldType::ftDateTime:
      return QStringLiteral("date-time");
    default:
      return QStringLiteral("text");
  }
}

// The decimal text of an integer, as QString::number writes it, without its locale machinery: a
// list load writes three per entry.
struct Decimal {
  char16_t digits[12];
  // Digits fill the array from its end backwards, and first ends on the leading character. Twelve
  // units fit the longest value, "-2147483648" at eleven. For -305 the loop writes 5, 0, 3, then
  // the sign, giving "-305".
  char16_t* first = digits + 12;
  explicit Decimal(std::int32_t value) {
    // Negating as unsigned keeps INT32_MIN from overflowing: -2147483648 gives 2147483648u.
    auto magnitude = value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    do {
      *--first = static_cast<char16_t>(u'0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) *--first = u'-';
  }
  // The view points into this object's own array, so it is valid only while the Decimal lives.
  QStringView text() const { return QStringView(first, digits + 12 - first); }
};

[[noreturn]] void cannotRead(const TField& field, TFieldType as) {
  throw EConvertError(QStringLiteral("Field '%1' cannot be read as %2").arg(field.FieldName(), typeWord(as)));
}

}  // namespace

// --- TField --------------------------------------------------------------------------------------

QString TField::FieldName() const {
  return owner_->def(index_).Name;
}

TFieldType TField::DataType() const {
  return owner_->def(index_).DataType;
}

bool TField::IsNull() const {
  // A cell is null at Eof, past the end of a short row, or when its variant is invalid.
  const QVariant* v = owner_->current(index_);
  return v == nullptr || !v->isValid();
}

QString TField::AsString() const {
  const QVariant* v = owner_->current(index_);
  if (v == nullptr || !v->isValid()) return {};
  switch (v->typeId()) {
    case QMetaType::QString:  // read in place: a list load reads every cell
      return *static_cast<const QString*>(v->constData());
    case QMetaType::Int:
      return Decimal(*static_cast<const int*>(v->constData())).text().toString();
    case QMetaType::Bool:
      return v->toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QDateTime:
      return DateTimeToStr(*static_cast<const QDateTime*>(v->constData()));
    default:
      return v->toString();
  }
}

// Appends a string or integer cell without building a temporary string; a null cell appends
// nothing.
void TField::AppendAsString(QString& text) const {
  const QVariant* v = owner_->current(index_);
  if (v == nullptr || !v->isValid()) return;
  switch (v->typeId()) {
    case QMetaType::QString:
      text.append(*static_cast<const QString*>(v->constData()));
      return;
    case QMetaType::Int:
      text.append(Decimal(*static_cast<const int*>(v->constData())).text());
      return;
    default:
      text.append(AsString());
  }
}

bool TField::AsBoolean() const {
  const QVariant* v = owner_->current(index_);
  if (v == nullptr || !v->isValid()) return false;
  switch (v->typeId()) {
    case QMetaType::Bool:
      return v->toBool();
    case QMetaType::Int:
      return v->toInt() != 0;
    case QMetaType::QString: {
      // Text is trimmed and compared case-insensitively, so " Yes " is true and an empty cell is
      // false; any other word raises.
      const QString text = v->toString().trimmed();
      for (const char* yes : {"true", "yes", "1"}) {
        if (text.compare(QLatin1String(yes), Qt::CaseInsensitive) == 0) return true;
      }
      for (const char* no : {"false", "no", "0", ""}) {
        if (text.compare(QLatin1String(no), Qt::CaseInsensitive) == 0) return false;
      }
      throw EConvertError(QStringLiteral("'%1' is not a valid boolean value").arg(v->toString()));
    }
    default:
      // Any other stored type raises, e.g. a date-time read as Boolean gives "Field 'X' cannot be
      // read as Boolean".
      cannotRead(*this, TFieldType::ftBoolean);
  }
}

std::int32_t TField::AsInteger() const {
  const QVariant* v = owner_->current(index_);
  if (v == nullptr || !v->isValid()) return 0;
  switch (v->typeId()) {
    case QMetaType::Int:
      return v->toInt();
    case QMetaType::Bool:
      return v->toBool() ? 1 : 0;
    case QMetaType::QString:
      return StrToInt(v->toString());
    default:
      cannotRead(*this, TFieldType::ftInteger);
  }
}

QDateTime TField::AsDateTime() const {
  const QVariant* v = owner_->current(index_);
  if (v == nullptr || !v->isValid()) return {};
  switch (v->typeId()) {
    case QMetaType::QDateTime: {
      // Keeps the wall-clock date and time and drops the stored zone or offset; the new value is
      // in local time.
      const QDateTime wallClock = v->toDateTime();
      return QDateTime(wallClock.date(), wallClock.time());
    }
    case QMetaType::QString:
      return StrToDateTime(v->toString());
    default:
      cannotRead(*this, TFieldType::ftDateTime);
  }
}

// Takes the key straight from the stored value when the column kind matches its type. Otherwise it
// reads the cell's text through CellSortKey.
double TField::SortKey(ColumnKind kind, QStringView text) const {
  const QVariant* v = owner_->current(index_);
  if (v != nullptr && kind == ColumnKind::DateTime && v->typeId() == QMetaType::QDateTime)
    return DateTimeSortKey(*static_cast<const QDateTime*>(v->constData()));
  if (v != nullptr && kind == ColumnKind::Number && v->typeId() == QMetaType::Int)
    return *static_cast<const int*>(v->constData());
  return CellSortKey(text.toString(), kind);
}

// --- TDataSet ------------------------------------------------------------------------------------

void TDataSet::Open() {
  // Opening an open set does nothing, so Fetch runs once per open.
  if (active_) return;
  table_ = Fetch();
  active_ = true;
  cursor_ = 0;
}

void TDataSet::Close() {
  if (!active_) return;
  active_ = false;
  table_ = {};
  cursor_ = 0;
  AfterClose();
}

DataTable TDataSet::ReleaseTable() {
  // table_ is reset after the move, so its moved-from state never matters. Close still runs
  // AfterClose if the set was open.
  DataTable table = std::move(table_);
  table_ = {};
  Close();
  return table;
}

TField TDataSet::Fields(int index) const {
  // Called only for its range check: a bad index raises before any field handle exists.
  def(index);
  return TField(this, index);
}

TField TDataSet::FieldByName(const QString& name) const {
  for (int i = 0; i < FieldCount(); ++i) {
    // Names match case-insensitively; with duplicate names the first column wins.
    if (table_.fields[static_cast<std::size_t>(i)].Name.compare(name, Qt::CaseInsensitive) == 0) {
      return TField(this, i);
    }
  }
  throw Exception(QStringLiteral("Field '%1' not found").arg(name));
}

const TFieldDef& TDataSet::def(int index) const {
  // A field kept past the closing of its dataset must not read freed definitions.
  if (index < 0 || index >= FieldCount()) {
    throw Exception(QStringLiteral("Field index %1 out of range (%2 fields)").arg(index).arg(FieldCount()));
  }
  return table_.fields[static_cast<std::size_t>(index)];
}

const QVariant* TDataSet::current(int index) const {
  if (Eof()) return nullptr;
  const auto& row = table_.rows[static_cast<std::size_t>(cursor_)];
  return static_cast<std::size_t>(index) < row.size() ? &row[static_cast<std::size_t>(index)] : nullptr;
}

TextColumns recordTexts(TDataSet& dataSet) {
  std::vector<TField> fields;
  QStringList header;
  for (int i = 0; i < dataSet.FieldCount(); ++i) {
    fields.push_back(dataSet.Fields(i));
    header.append(fields.back().FieldName());
  }
  TextColumns texts(std::move(header));
  // The record count only sizes the reservations; the loop below stops at Eof.
  const auto rows = static_cast<std::size_t>(dataSet.RecordCount());
  texts.reserveRows(rows);
  // The values of date-time and integer fields, kept as their columns' sort keys: a sort then need
  // not read them back from the texts.
  std::vector<ColumnKind> kinds;
  // One key vector per column; text columns leave theirs empty.
  std::vector<std::vector<double>> keys(fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const TFieldType type = fields[i].DataType();
    kinds.push_back(type == TFieldType::ftDateTime  ? ColumnKind::DateTime
                    : type == TFieldType::ftInteger ? ColumnKind::Number
                                                    : ColumnKind::Text);
    if (kinds[i] != ColumnKind::Text) keys[i].reserve(rows);
  }
  // Leaves the cursor at Eof, so a caller that reads fields afterwards gets null cells.
  for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) {
    texts.appendRowInPlace([&](int col, QString& text) {
      const auto i = static_cast<std::size_t>(col);
      // The length before appending marks where this cell's text begins, so the slice passed to
      // SortKey holds only that cell.
      const qsizetype from = text.size();
      fields[i].AppendAsString(text);
      if (kinds[i] != ColumnKind::Text)
        keys[i].push_back(fields[i].SortKey(kinds[i], QStringView(text).sliced(from)));
    });
  }
  // Keys are handed over once all rows are read, so each vector holds one key per row in row
  // order.
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (kinds[i] != ColumnKind::Text) texts.setKeys(static_cast<int>(i), kinds[i], std::move(keys[i]));
  return texts;
}
