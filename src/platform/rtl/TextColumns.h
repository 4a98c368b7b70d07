#pragma once
// A table of texts kept column by column: the texts of one column lie end to end in one buffer, so
// filling it appends each cell's text without a list per row, and a pass over a column reads memory
// in order. The grid holds its cells this way; a dataset fills one without a window.
//
// A column may also hold a sort key per cell: the value its text reads as, a number or a date-time
// (ColumnSort.h says how each is read). Whoever fills the table may give them, having had the values
// before writing them as text; a sort that reads the texts may keep what it read. Keys go with their
// rows and are dropped by any other change of the column.
#include <QString>
#include <QStringList>
#include <QStringView>
#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

// How a column's texts read: text, numbers, or date-times as DateUtils.h writes them.
enum class ColumnKind { Text, Number, DateTime };

class TextColumns {
 public:
  struct Column {
    QString text;
    std::vector<qsizetype> start{0};  // cell r is text[start[r], start[r + 1])
    // One key per row when there are keys: cell r's value as keyKind reads it, NaN where it reads as
    // none. Empty when there are none.
    ColumnKind keyKind = ColumnKind::Text;
    std::vector<double> keys;

    QStringView at(int r) const { return QStringView(text).sliced(start[r], start[r + 1] - start[r]); }
  };

  TextColumns() = default;
  // The header gives the columns.
  explicit TextColumns(QStringList header) : header_(std::move(header)), columns_(header_.size()) {}

  const QStringList& header() const { return header_; }
  int columnCount() const { return static_cast<int>(columns_.size()); }
  int rowCount() const { return rows_; }

  void reserveRows(std::size_t rows) {
    for (Column& c : columns_) c.start.reserve(rows + 1);
  }

  // Appends a row whose cell c is what write(c, buffer) appends to column c's buffer. Drops the keys.
  template <class WriteCell>
  void appendRowInPlace(WriteCell&& write) {
    for (int col = 0; col < columnCount(); ++col) {
      Column& c = columns_[static_cast<std::size_t>(col)];
      write(col, c.text);
      c.start.push_back(c.text.size());
      if (!c.keys.empty()) dropKeys(c);
    }
    ++rows_;
  }
  // A row's missing cells read empty; cells past the last column are dropped.
  void appendRow(const QStringList& cells) {
    appendRowInPlace([&](int col, QString& buffer) {
      if (col < cells.size()) buffer.append(cells[col]);
    });
  }

  // The column's buffer, read in place by a pass over every row; null outside the columns.
  const Column* column(int col) const {
    return col >= 0 && col < columnCount() ? &columns_[static_cast<std::size_t>(col)] : nullptr;
  }

  // The column's keys when it holds them for that kind; null otherwise.
  const std::vector<double>* keys(int col, ColumnKind kind) const {
    const Column* c = column(col);
    return c && kind != ColumnKind::Text && c->keyKind == kind && !c->keys.empty() &&
                   c->keys.size() == static_cast<std::size_t>(rows_)
               ? &c->keys
               : nullptr;
  }
  // Gives a column its keys, one per row (ignored otherwise, or outside the columns).
  void setKeys(int col, ColumnKind kind, std::vector<double> keys) {
    if (col < 0 || col >= columnCount() || kind == ColumnKind::Text ||
        keys.size() != static_cast<std::size_t>(rows_) || rows_ == 0)
      return;
    Column& c = columns_[static_cast<std::size_t>(col)];
    c.keyKind = kind;
    c.keys = std::move(keys);
  }

  // Empty outside the columns.
  QStringView cell(int row, int col) const {
    if (col < 0 || col >= columnCount()) return {};
    return columns_[static_cast<std::size_t>(col)].at(row);
  }

  // The same columns holding the rows listed, in that order.
  TextColumns rowsOf(const std::vector<int>& rows) const {
    TextColumns kept;
    kept.header_ = header_;
    kept.rows_ = static_cast<int>(rows.size());
    kept.columns_.reserve(columns_.size());
    for (const Column& c : columns_) {
      Column& k = kept.columns_.emplace_back();
      qsizetype length = 0;
      for (int r : rows) length += c.at(r).size();
      k.text.reserve(length);
      k.start.reserve(rows.size() + 1);
      for (int r : rows) {
        k.text.append(c.at(r));
        k.start.push_back(k.text.size());
      }
      if (keys(static_cast<int>(&c - columns_.data()), c.keyKind)) {
        k.keyKind = c.keyKind;
        k.keys.reserve(rows.size());
        for (int r : rows) k.keys.push_back(c.keys[static_cast<std::size_t>(r)]);
      }
    }
    return kept;
  }

  // Empties every cell, the header's included; the rows stay.
  void clearCells() {
    for (QString& text : header_) text = QString();
    for (Column& c : columns_) {
      c.text = QString();
      std::fill(c.start.begin(), c.start.end(), 0);
      dropKeys(c);
    }
  }

  // The bytes the cells' texts take.
  std::size_t textBytes() const {
    std::size_t bytes = 0;
    for (const Column& c : columns_) bytes += static_cast<std::size_t>(c.text.size()) * sizeof(QChar);
    return bytes;
  }

 private:
  static void dropKeys(Column& c) {
    c.keyKind = ColumnKind::Text;
    std::vector<double>().swap(c.keys);
  }

  QStringList header_;
  std::vector<Column> columns_;
  int rows_ = 0;
};
