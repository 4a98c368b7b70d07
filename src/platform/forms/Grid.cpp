#include "platform/forms/Grid.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <algorithm>
#include <numeric>

#include "platform/forms/Dispatch.h"
#include "platform/forms/FilterMatch.h"

// Rows are numbered 0.. in their current order, hidden or not; the view sees only `shown`, the
// numbers of the rows shown, ascending. Filtering rebuilds `shown` and never touches the view row by
// row, so 100,000 rows stay fast.
class GridModel : public QAbstractTableModel {
 public:
  using QAbstractTableModel::QAbstractTableModel;

  TextColumns content;
  std::vector<char> hidden;  // by row
  std::vector<int> shown;    // rows shown, ascending

  int rowsHeld() const { return content.rowCount(); }
  QStringView cell(int row, int col) const { return content.cell(row, col); }

  void assign(TextColumns newContent) {
    content = std::move(newContent);
    showAll(content.rowCount());
  }

  // Keeps the rows listed, in that order, with their hidden marks; returns where `row` went, or -1.
  int keep(const std::vector<int>& rows, int row) {
    content = content.rowsOf(rows);
    std::vector<char> keptHidden;
    keptHidden.reserve(rows.size());
    int moved = -1;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      keptHidden.push_back(hidden[rows[i]]);
      if (rows[i] == row) moved = static_cast<int>(i);
    }
    hidden = std::move(keptHidden);
    rebuildShown();
    return moved;
  }

  void showAll(int rows) {
    hidden.assign(rows, 0);
    shown.resize(rows);
    std::iota(shown.begin(), shown.end(), 0);
  }
  void rebuildShown() {
    shown.clear();
    for (int i = 0; i < rowsHeld(); ++i)
      if (!hidden[i]) shown.push_back(i);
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
    return parent.isValid() ? 0 : content.columnCount();
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount()) return {};
    return cell(shown[index.row()], index.column()).toString();
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Vertical) return section + 1;
    return content.header().value(section);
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
  return model_->content.columnCount();
}

QString TTMSFMXGrid::Cells(int col, int row) const {
  if (row == 0) return model_->content.header().value(col);
  if (row < 1 || row >= RowCount()) return {};
  return model_->cell(model_->shown[row - 1], col).toString();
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

void TTMSFMXGrid::SetContent(const QStringList& header, const std::vector<QStringList>& rows) {
  TextColumns content(header);
  content.reserveRows(rows.size());
  for (const QStringList& row : rows) content.appendRow(row);
  SetContent(std::move(content));
}

void TTMSFMXGrid::SetContent(TextColumns content) {
  model_->beginReset();
  model_->assign(std::move(content));
  model_->endReset();
  horizontalHeader()->setSortIndicatorShown(false);
  sortColumn_ = -1;
  SetColumnWidths(widths_);
}

void TTMSFMXGrid::RemoveRows(int fromRow, int count) {
  const int first = std::max(fromRow, 1);
  const int last = static_cast<int>(std::min<long long>(static_cast<long long>(fromRow) + count, RowCount()));
  if (first >= last) return;
  resetKeepingView([&](int kept) {
    std::vector<char> removed(model_->rowsHeld(), 0);
    for (int r = first; r < last; ++r) removed[model_->shown[r - 1]] = 1;
    std::vector<int> rest;
    rest.reserve(model_->rowsHeld());
    for (int i = 0; i < model_->rowsHeld(); ++i)
      if (!removed[i]) rest.push_back(i);
    return model_->keep(rest, kept);
  });
}

void TTMSFMXGrid::Clear() {
  resetKeepingView([&](int kept) {
    model_->content.clearCells();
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
    model_->showAll(model_->rowsHeld());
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
    for (int i = 0; i < model_->rowsHeld(); ++i) {
      bool hide = false;
      for (const Test& test : tests) {
        try {
          hide = !test.condition.Matches(model_->cell(i, test.column));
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
  const ColumnKind kind = kinds_.value(col, ColumnKind::Text);
  resetKeepingView(
      [&](int kept) { return model_->keep(SortedRows(model_->content, col, kind, order), kept); });
  sortColumn_ = col;
  sortOrder_ = order;
  horizontalHeader()->setSortIndicator(col, order);
  horizontalHeader()->setSortIndicatorShown(true);
}

void TTMSFMXGrid::headerClicked(int col) {
  // A click turns the header's own indicator before it is reported, so the order the rows show is
  // read from the grid, not from the header.
  const bool reverse = col == sortColumn_ && sortOrder_ == Qt::AscendingOrder;
  SortByColumn(col, reverse ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void TTMSFMXGrid::mouseDoubleClickEvent(QMouseEvent* event) {
  QTableView::mouseDoubleClickEvent(event);
  RunGuarded([this] { emit DblClick(); });
}
