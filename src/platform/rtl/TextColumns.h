#pragma once
// A table of texts kept column by column: the texts of one column lie end to end in one buffer, so
// filling it appends each cell's text without a list per row, and a pass over a column reads memory
// in order. The grid holds its cells this way; a dataset fills one without a window.
#include <QString>
#include <QStringList>
#include <QStringView>
#include <algorithm>
#include <cstddef>
#include <vector>

class TextColumns {
 public:
  struct Column {
    QString text;
    std::vector<qsizetype> start{0};  // cell r is text[start[r], start[r + 1])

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

  // Appends a row whose cell c is what write(c, buffer) appends to column c's buffer.
  template <class WriteCell>
  void appendRowInPlace(WriteCell&& write) {
    for (int col = 0; col < columnCount(); ++col) {
      Column& c = columns_[static_cast<std::size_t>(col)];
      write(col, c.text);
      c.start.push_back(c.text.size());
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
    }
    return kept;
  }

  // Empties every cell, the header's included; the rows stay.
  void clearCells() {
    for (QString& text : header_) text = QString();
    for (Column& c : columns_) {
      c.text = QString();
      std::fill(c.start.begin(), c.start.end(), 0);
    }
  }

  // The bytes the cells' texts take.
  std::size_t textBytes() const {
    std::size_t bytes = 0;
    for (const Column& c : columns_) bytes += static_cast<std::size_t>(c.text.size()) * sizeof(QChar);
    return bytes;
  }

 private:
  QStringList header_;
  std::vector<Column> columns_;
  int rows_ = 0;
};
