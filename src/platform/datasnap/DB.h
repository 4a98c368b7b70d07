#pragma once
// Datasets: named, typed fields over rows of values, with a cursor.
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <vector>

// ftDataSet types only a parameter that carries a whole dataset (a server method's result).
enum class TFieldType { ftUnknown, ftString, ftInteger, ftBoolean, ftDateTime, ftDataSet };

class TDataSet;

class TField {
 public:
  TField(const TDataSet* owner, int index) : owner_(owner), index_(index) {}
  QString FieldName() const;
  TFieldType DataType() const;
  bool IsNull() const;
  QString AsString() const;        // date-times as FormatDateTime("c")
  bool AsBoolean() const;          // raises EConvertError when the value does not convert
  std::int32_t AsInteger() const;  // raises EConvertError when the value does not convert
  QDateTime AsDateTime() const;    // local time

 private:
  const TDataSet* owner_;
  int index_;
};

struct TFieldDef {
  QString Name;
  TFieldType DataType = TFieldType::ftString;
};

// A table of rows held in memory; values are null (invalid QVariant), QString, int32, bool or QDateTime.
// A date-time that came over the wire is a wall-clock value held as Qt::UTC; TField::AsDateTime
// answers it as local time.
struct DataTable {
  std::vector<TFieldDef> fields;
  std::vector<std::vector<QVariant>> rows;
};

class TDataSet {
 public:
  virtual ~TDataSet() = default;
  bool Active() const { return active_; }
  void Open();
  void Close();
  int FieldCount() const { return static_cast<int>(table_.fields.size()); }
  TField Fields(int index) const;
  TField FieldByName(const QString& name) const;  // raises Exception "Field 'x' not found"
  int RecordCount() const { return active_ ? static_cast<int>(table_.rows.size()) : 0; }
  void First() { cursor_ = 0; }
  void Next() { ++cursor_; }
  bool Eof() const { return !active_ || cursor_ >= static_cast<int>(table_.rows.size()); }
  int RecNo() const { return cursor_; }
  const DataTable& Table() const { return table_; }
  // Closes the dataset and hands its rows over without copying them.
  DataTable ReleaseTable();

 protected:
  // Fills the table when the dataset opens.
  virtual DataTable Fetch() = 0;
  virtual void AfterClose() {}

 private:
  friend class TField;
  const TFieldDef& def(int index) const;  // raises when out of range
  const QVariant* current(int index) const;
  DataTable table_;
  bool active_ = false;
  int cursor_ = 0;
};
