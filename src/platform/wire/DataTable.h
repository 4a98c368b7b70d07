#pragma once
// The rows a dataset value carries over the wire: named, typed fields and their cells. The client's
// datasets and the service's answers share it.
#include <QString>
#include <QVariant>
#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <span>
#include <stdexcept>
#include <vector>

// ftDataSet types only a parameter that carries a whole dataset (a server method's result).
enum class TFieldType { ftUnknown, ftString, ftInteger, ftBoolean, ftDateTime, ftDataSet };

struct TFieldDef {
  QString Name;
  TFieldType DataType = TFieldType::ftString;
};

// Rows of cells of one width, held in blocks of many rows each: a list of a million entries costs a
// few thousand allocations, not one per row, and growing never moves the rows already read. The first
// row added sets the width; a shorter row is filled with nulls, a longer one is refused. A row reads
// as a span of its cells.
class DataRows {
 public:
  using Row = std::span<QVariant>;
  using ConstRow = std::span<const QVariant>;
  static constexpr std::size_t kBlockRows = 512;

  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = ConstRow;
    using difference_type = std::ptrdiff_t;
    Iterator() = default;
    Iterator(const DataRows* rows, std::size_t row) : rows_(rows), row_(row) {}
    ConstRow operator*() const { return (*rows_)[row_]; }
    Iterator& operator++() {
      ++row_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++row_;
      return before;
    }
    bool operator==(const Iterator& other) const { return row_ == other.row_; }

   private:
    const DataRows* rows_ = nullptr;
    std::size_t row_ = 0;
  };

  DataRows() = default;
  DataRows(std::initializer_list<std::initializer_list<QVariant>> rows) {
    for (const auto& row : rows) push_back(row);
  }

  std::size_t size() const { return rows_; }
  bool empty() const { return rows_ == 0; }
  std::size_t width() const { return width_; }

  Row operator[](std::size_t row) {
    return Row(blocks_[row / kBlockRows].data() + (row % kBlockRows) * width_, width_);
  }
  ConstRow operator[](std::size_t row) const {
    return ConstRow(blocks_[row / kBlockRows].data() + (row % kBlockRows) * width_, width_);
  }
  Row front() { return (*this)[0]; }
  ConstRow front() const { return (*this)[0]; }
  Row back() { return (*this)[rows_ - 1]; }
  ConstRow back() const { return (*this)[rows_ - 1]; }
  Iterator begin() const { return {this, 0}; }
  Iterator end() const { return {this, rows_}; }

  // Adds a row and answers it, its cells null, for the caller to fill in place.
  Row appendRow(std::size_t width) {
    if (empty()) {
      width_ = width;
    } else if (width > width_) {
      throw std::length_error("a dataset row has more cells than the rows before it");
    }
    if (rows_ == blocks_.size() * kBlockRows) {
      blocks_.emplace_back();
      // Only the first block grows as it fills, so a short table stays small.
      if (blocks_.size() > 1) blocks_.back().reserve(kBlockRows * width_);
    }
    std::vector<QVariant>& block = blocks_.back();
    block.resize(block.size() + width_);
    ++rows_;
    return back();
  }
  void push_back(std::span<const QVariant> row) {
    // The row may lie in this table: copy it before the cells can move.
    const std::vector<QVariant> copy(row.begin(), row.end());
    const Row added = appendRow(copy.size());
    std::copy(copy.begin(), copy.end(), added.begin());
  }
  void push_back(std::initializer_list<QVariant> row) { push_back(std::span<const QVariant>(row)); }

  // Room for `rows` rows in all, as far as the first block goes; `width` is for a table without rows.
  void reserve(std::size_t rows, std::size_t width = 0) {
    if (blocks_.empty()) blocks_.emplace_back();
    if (blocks_.size() == 1) blocks_[0].reserve(std::min(rows, kBlockRows) * (empty() ? width : width_));
  }
  // Keeps the first `rows` rows.
  void resize(std::size_t rows) {
    if (rows >= rows_) return;
    rows_ = rows;
    blocks_.resize((rows + kBlockRows - 1) / kBlockRows);
    if (!blocks_.empty()) blocks_.back().resize((rows - (blocks_.size() - 1) * kBlockRows) * width_);
  }
  void shrink_to_fit() {
    if (!blocks_.empty()) blocks_.back().shrink_to_fit();
  }
  void clear() { resize(0); }

 private:
  std::vector<std::vector<QVariant>> blocks_;
  std::size_t width_ = 0;
  std::size_t rows_ = 0;
};

// A table of rows held in memory; values are null (invalid QVariant), QString, int32, bool or QDateTime.
// A date-time that came over the wire is a wall-clock value held as Qt::UTC; TField::AsDateTime
// answers it as local time.
struct DataTable {
  std::vector<TFieldDef> fields;
  DataRows rows;
};
