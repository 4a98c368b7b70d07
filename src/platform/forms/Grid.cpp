#include "platform/forms/Grid.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <algorithm>
#include <numeric>

#include "platform/forms/Dispatch.h"
#include "platform/forms/FilterMatch.h"

// The rows live in `rows`, in their current order, hidden or not; the view sees only `shown`, the
// indexes of the rows shown, in that order. Filtering rebuilds `shown` and never touches the view
// row by row, so 100,000 rows stay fast.
class GridModel : public QAbstractTableModel {
 public:
  using QAbstractTableModel::QAbstractTableModel;

  QStringList header;
  std::vector<QStringList> rows;
  std::vector<char> hidden;  // parallel to rows
  std::vector<int> shown;    // indexes into rows, ascending

  void showAll() {
    hidden.assign(rows.size(), 0);
    shown.resize(rows.size());
    std::iota(shown.begin(), shown.end(), 0);
  }
  void rebuildShown() {
    shown.clear();
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (!hidden[i]) shown.push_back(static_cast<int>(i));
  }
  static QStringView cell(const QStringList& row, int col) {
    return col >= 0 && col < row.size() ? QStringView(row[col]) : QStringView();
  }
  // The position among the rows shown of a row, or -1.
  int shownPosition(int row) const {
    const auto it = std::lower_bound(shown.begin(), shown.end(), row);
    return it != shown.end() && *it == row ? static_cast<int>(it - shown.begin()) : -1;
  }

  void beginReset() { beginResetModel(); }
  void endReset() { endResetModel(); }

  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(shown.size());
  }
  int columnCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(header.size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount()) return {};
    return cell(rows[shown[index.row()]], index.column()).toString();
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Vertical) return section + 1;
    return header.value(section);
  }
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
  }
};

namespace {
constexpr int kRowHeight = 24;
}

TTMSFMXGrid::TTMSFMXGrid(QWidget* parent) : QTableView(parent), model_(new GridModel(this)) {
  setModel(model_);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setAlternatingRowColors(true);
  setWordWrap(false);
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setMinimumSectionSize(1);
  verticalHeader()->setDefaultSectionSize(kRowHeight);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  horizontalHeader()->setSectionsClickable(true);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setStretchLastSection(false);
  horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  connect(horizontalHeader(), &QHeaderView::sectionClicked, this,
          guarded([this](int col) { headerClicked(col); }));
}

TTMSFMXGrid::~TTMSFMXGrid() = default;

int TTMSFMXGrid::RowCount() const {
  return 1 + static_cast<int>(model_->shown.size());
}

int TTMSFMXGrid::ColumnCount() const {
  return static_cast<int>(model_->header.size());
}

QString TTMSFMXGrid::Cells(int col, int row) const {
  if (row == 0) return model_->header.value(col);
  if (row < 1 || row >= RowCount()) return {};
  return GridModel::cell(model_->rows[model_->shown[row - 1]], col).toString();
}

int TTMSFMXGrid::Selected() const {
  const QModelIndex current = selectionModel()->currentIndex();
  if (!current.isValid() || !selectionModel()->isSelected(current)) return 0;
  return current.row() + 1;
}

void TTMSFMXGrid::SetSelected(int row) {
  if (row < 1 || row >= RowCount()) {
    selectionModel()->clear();
    return;
  }
  const QModelIndex index = model_->index(row - 1, std::max(0, currentIndex().column()));
  selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  scrollTo(index);
}

template <class Change>
void TTMSFMXGrid::resetKeepingView(Change change) {
  const QModelIndex current = Selected() > 0 ? selectionModel()->currentIndex() : QModelIndex();
  const int keptRow = current.isValid() ? model_->shown[current.row()] : -1;
  const int keptColumn = current.isValid() ? current.column() : 0;
  QList<int> sizes;
  for (int col = 0; col < ColumnCount(); ++col) sizes << horizontalHeader()->sectionSize(col);

  model_->beginReset();
  const int newRow = change(keptRow);
  model_->endReset();

  for (int col = 0; col < ColumnCount(); ++col)
    horizontalHeader()->resizeSection(col, col < sizes.size() ? sizes[col] : widths_.value(col, 100));
  const int position = newRow >= 0 ? model_->shownPosition(newRow) : -1;
  if (position >= 0) SetSelected(position + 1);
  if (position >= 0 && keptColumn > 0)
    selectionModel()->setCurrentIndex(model_->index(position, keptColumn), QItemSelectionModel::NoUpdate);
}

void TTMSFMXGrid::SetContent(const QStringList& header, std::vector<QStringList> rows) {
  model_->beginReset();
  model_->header = header;
  model_->rows = std::move(rows);
  model_->showAll();
  model_->endReset();
  horizontalHeader()->setSortIndicatorShown(false);
  SetColumnWidths(widths_);
}

void TTMSFMXGrid::RemoveRows(int fromRow, int count) {
  const int first = std::max(fromRow, 1);
  const int last = static_cast<int>(std::min<long long>(static_cast<long long>(fromRow) + count, RowCount()));
  if (first >= last) return;
  resetKeepingView([&](int kept) {
    std::vector<char> removed(model_->rows.size(), 0);
    for (int r = first; r < last; ++r) removed[model_->shown[r - 1]] = 1;
    int newKept = -1;
    std::size_t out = 0;
    for (std::size_t i = 0; i < model_->rows.size(); ++i) {
      if (removed[i]) continue;
      if (static_cast<int>(i) == kept) newKept = static_cast<int>(out);
      model_->rows[out] = std::move(model_->rows[i]);
      model_->hidden[out] = model_->hidden[i];
      ++out;
    }
    model_->rows.resize(out);
    model_->hidden.resize(out);
    model_->rebuildShown();
    return newKept;
  });
}

void TTMSFMXGrid::Clear() {
  resetKeepingView([&](int kept) {
    for (QString& text : model_->header) text.clear();
    for (QStringList& row : model_->rows)
      for (QString& text : row) text.clear();
    return kept;
  });
}

void TTMSFMXGrid::SetColumnWidths(const QList<int>& widths) {
  widths_ = widths;
  for (int col = 0; col < std::min<int>(widths.size(), ColumnCount()); ++col)
    if (widths[col] > 0) horizontalHeader()->resizeSection(col, widths[col]);
}

void TTMSFMXGrid::UnHideRowsAll() {
  resetKeepingView([&](int kept) {
    model_->showAll();
    return kept;
  });
}

void TTMSFMXGrid::ApplyFilter() {
  struct Test {
    int column;
    FilterCondition condition;
  };
  std::vector<Test> tests;
  tests.reserve(filter_.size());
  for (const TFilterItem& item : filter_)
    tests.push_back({item.Column, FilterCondition(item.Condition, item.CaseSensitive)});

  resetKeepingView([&](int kept) {
    for (std::size_t i = 0; i < model_->rows.size(); ++i) {
      bool hide = false;
      for (const Test& test : tests) {
        try {
          hide = !test.condition.Matches(GridModel::cell(model_->rows[i], test.column));
        } catch (...) {
          hide = true;  // an item that cannot be evaluated does not match
        }
        if (hide) break;
      }
      model_->hidden[i] = hide;
    }
    model_->rebuildShown();
    return kept;
  });
}

void TTMSFMXGrid::SortByColumn(int col, Qt::SortOrder order) {
  if (col < 0 || col >= ColumnCount()) return;
  resetKeepingView([&](int kept) {
    const std::size_t n = model_->rows.size();
    std::vector<QString> keys(n);
    for (std::size_t i = 0; i < n; ++i)
      keys[i] = GridModel::cell(model_->rows[i], col).toString().toCaseFolded();
    std::vector<int> order_(n);
    std::iota(order_.begin(), order_.end(), 0);
    std::stable_sort(order_.begin(), order_.end(), [&](int a, int b) {
      return order == Qt::AscendingOrder ? keys[a] < keys[b] : keys[b] < keys[a];
    });
    std::vector<QStringList> rows(n);
    std::vector<char> hidden(n);
    int newKept = -1;
    for (std::size_t i = 0; i < n; ++i) {
      rows[i] = std::move(model_->rows[order_[i]]);
      hidden[i] = model_->hidden[order_[i]];
      if (order_[i] == kept) newKept = static_cast<int>(i);
    }
    model_->rows = std::move(rows);
    model_->hidden = std::move(hidden);
    model_->rebuildShown();
    return newKept;
  });
  horizontalHeader()->setSortIndicator(col, order);
  horizontalHeader()->setSortIndicatorShown(true);
}

void TTMSFMXGrid::headerClicked(int col) {
  const QHeaderView* header = horizontalHeader();
  const bool again = header->isSortIndicatorShown() && header->sortIndicatorSection() == col;
  const bool reverse = again && header->sortIndicatorOrder() == Qt::AscendingOrder;
  SortByColumn(col, reverse ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void TTMSFMXGrid::mouseDoubleClickEvent(QMouseEvent* event) {
  QTableView::mouseDoubleClickEvent(event);
  RunGuarded([this] { emit DblClick(); });
}
