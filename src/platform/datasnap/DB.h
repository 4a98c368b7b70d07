#pragma once
// Datasets: named, typed fields over rows of values, with a cursor.
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <vector>

#include "platform/rtl/TextColumns.h"
#include "platform/wire/DataTable.h"

class TDataSet;

class TField {
 public:
  TField(const TDataSet* owner, int index) : owner_(owner), index_(index) {}
  QString FieldName() const;
  TFieldType DataType() const;
  bool IsNull() const;
  QString AsString() const;                  // date-times as FormatDateTime("c")
  void AppendAsString(QString& text) const;  // AsString appended, without a text of its own for most kinds
  bool AsBoolean() const;                    // raises EConvertError when the value does not convert
  std::int32_t AsInteger() const;            // raises EConvertError when the value does not convert
  QDateTime AsDateTime() const;              // local time
  // The sort key (ColumnSort.h) of the value that `text` was written from: a date-time's or an
  // integer's own, without reading the text back; any other value's read from `text`.
  double SortKey(ColumnKind kind, QStringView text) const;

 private:
  const TDataSet* owner_;
  int index_;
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

// The records as a grid binding shows them: the field names as header, each record a row of its
// fields' AsString, in the dataset's order. The columns of date-time and integer fields also hold
// their values as sort keys. Walks from the first record; the cursor ends past the last.
TextColumns recordTexts(TDataSet& dataSet);
