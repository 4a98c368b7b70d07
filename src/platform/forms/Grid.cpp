#include "platform/forms/Grid.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QGlyphRun>
#include <QHash>
#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <algorithm>
#include <numeric>
#include <utility>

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
  std::vector<int> spare;    // the room of the list of rows shown before, for the next filter
  // The view learns of rows shown again only when the event loop next runs, or sooner when asked:
  // a filter that follows at once then costs the view one change, not two. Until then it shows `told`.
  bool stale = false;
  std::vector<int> told;
  int viewRows = 0;  // the rows the view has been told of

  const std::vector<int>& viewShown() const { return stale ? told : shown; }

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
  // Shows the rows in spare (ascending) and keeps the room of the list it replaces.
  void showSpare() {
    hidden.assign(rowsHeld(), 1);
    for (const int r : spare) hidden[r] = 0;
    shown.swap(spare);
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
  void endReset() {
    stale = false;
    viewRows = static_cast<int>(shown.size());
    endResetModel();
  }
  // Tells the view that other rows are shown without a reset: only the count's change at the end and
  // new texts in place, so the view's work follows the rows in sight, not every row it holds.
  void tellShown() {
    stale = false;
    const int now = static_cast<int>(shown.size());
    if (now < viewRows) {
      beginRemoveRows({}, now, viewRows - 1);
      viewRows = now;
      endRemoveRows();
    } else if (now > viewRows) {
      beginInsertRows({}, viewRows, now - 1);
      viewRows = now;
      endInsertRows();
    }
    if (now > 0 && columnCount() > 0) emit dataChanged(index(0, 0), index(now - 1, columnCount() - 1));
  }

  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : viewRows; }
  int columnCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : content.columnCount();
  }
  QVariant data(const QModelIndex& index, int role) const override {
    const std::vector<int>& rows = viewShown();
    if (role != Qt::DisplayRole || !index.isValid() ||
        index.row() >= std::min<qsizetype>(rowCount(), rows.size()))
      return {};
    return cell(rows[index.row()], index.column()).toString();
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

// Paints a cell as the style does, but lays its text out once instead of the three times the style's
// own text drawing takes (size, elision, drawing): the repaint after every keystroke is mostly text.
class CellDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // Left-aligned text on the screen, as every cell of this grid is; anything else as the style has it.
    const Qt::Alignment aligned = QStyle::visualAlignment(opt.direction, opt.displayAlignment);
    if ((aligned & (Qt::AlignHorizontal_Mask & ~Qt::AlignAbsolute)) != Qt::AlignLeft) {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
    QString text = std::exchange(opt.text, QString());
    opt.features &= ~QStyleOptionViewItem::HasDisplay;
    const QWidget* widget = opt.widget;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    // Background and selection; the style's whole item only where it also draws the focus frame.
    if (opt.state & QStyle::State_HasFocus)
      style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    else
      style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);
    if (text.isEmpty()) return;

    // The cells have neither check box nor icon: the text has the whole cell, less the style's margin.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect rect = opt.rect.adjusted(margin, 0, -margin, 0);
    const QFontMetrics& metrics = opt.fontMetrics;
    const QList<QGlyphRun>* runs = laidOut(painter, opt, text, rect.width());
    if (!runs) text = fitted(opt, text, rect.width());
    QPalette::ColorGroup group = opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(opt.state & QStyle::State_Active)) group = QPalette::Inactive;
    painter->save();
    painter->setFont(opt.font);
    painter->setPen(opt.palette.color(
        group, opt.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    painter->setClipRect(rect, Qt::IntersectClip);
    const int top = rect.top() + (rect.height() - metrics.height()) / 2;
    const QPoint baseline(rect.left(), top + metrics.ascent());
    if (runs)
      for (const QGlyphRun& run : *runs) painter->drawGlyphRun(baseline, run);
    else
      painter->drawText(baseline, text);
    painter->restore();
  }

 private:
  static QString fitted(const QStyleOptionViewItem& opt, const QString& text, int width) {
    // A text no wider than its characters at their widest needs no elision and no measuring.
    if (text.size() * qsizetype(opt.fontMetrics.maxWidth()) <= width) return text;
    return opt.fontMetrics.elidedText(text, opt.textElideMode, width);
  }

  // A cell's text elided to its width and shaped, with its glyphs placed from the baseline at 0. A text
  // is shaped for keeping only when it comes back: shaping to keep costs more than drawing once.
  struct Shaped {
    int width = 0;
    int elideMode = 0;
    bool kept = false;
    QList<QGlyphRun> runs;
  };
  // Enough for the cells of several screens; the texts of a screen mostly come back at the next repaint.
  static constexpr qsizetype kShapedHeld = 4096;

  // The text as the painter would shape it, when it was shaped before or comes back; null for a text
  // seen for the first time or drawn the painter's own way (control characters): it is drawn as is.
  const QList<QGlyphRun>* laidOut(QPainter* painter, const QStyleOptionViewItem& opt, const QString& text,
                                  int width) const {
    for (const QChar c : text)
      if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == QChar::LineSeparator ||
          c == QChar::ParagraphSeparator)
        return nullptr;
    const QFont font(opt.font, painter->device());
    if (font != shapedFont_ || painter->layoutDirection() != shapedDirection_) {
      shaped_.clear();
      shapedFont_ = font;
      shapedDirection_ = painter->layoutDirection();
    }
    auto it = shaped_.find(text);
    if (it == shaped_.end() || it->width != width || it->elideMode != opt.textElideMode) {
      if (it == shaped_.end() && shaped_.size() >= kShapedHeld) shaped_.clear();
      shaped_.insert(text, Shaped{width, int(opt.textElideMode), false, {}});
      return nullptr;
    }
    if (it->kept) return &it->runs;

    const QString shown = fitted(opt, text, width);
    if (!shown.isEmpty()) {
      QTextLayout layout(shown, font, painter->device());
      QTextOption option(Qt::AlignLeft | Qt::AlignAbsolute);
      option.setWrapMode(QTextOption::NoWrap);
      option.setTextDirection(painter->layoutDirection());
      layout.setTextOption(option);
      layout.beginLayout();
      QTextLine line = layout.createLine();
      line.setPosition({0, 0});
      layout.endLayout();
      it->runs = layout.glyphRuns();
      for (QGlyphRun& run : it->runs) {
        QList<QPointF> positions = run.positions();
        for (QPointF& at : positions) at.ry() -= line.ascent();
        run.setPositions(positions);
      }
    }
    it->kept = true;
    return &it->runs;
  }

  mutable QHash<QString, Shaped> shaped_;
  mutable QFont shapedFont_;
  mutable Qt::LayoutDirection shapedDirection_ = Qt::LayoutDirectionAuto;
};

}  // namespace

TTMSFMXGrid::TTMSFMXGrid(QWidget* parent) : QTableView(parent), model_(new GridModel(this)) {
  setModel(model_);
  setItemDelegate(new CellDelegate(this));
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
  if (!model_->stale) return current.row() + 1;
  return model_->shownPosition(model_->told[current.row()]) + 1;
}

void TTMSFMXGrid::SetSelected(int row) {
  syncView();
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
  const int keptRow = current.isValid() ? model_->viewShown()[current.row()] : -1;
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

template <class Change>
void TTMSFMXGrid::showKeepingView(Change change) {
  const QModelIndex current = Selected() > 0 ? selectionModel()->currentIndex() : QModelIndex();
  const int keptRow = current.isValid() ? model_->viewShown()[current.row()] : -1;
  const int keptColumn = current.isValid() ? current.column() : 0;
  change();
  model_->tellShown();
  const int position = keptRow >= 0 ? model_->shownPosition(keptRow) : -1;
  if (position < 0) {
    selectionModel()->clear();
    return;
  }
  SetSelected(position + 1);
  if (keptColumn > 0)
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

void TTMSFMXGrid::BeginUpdate() {
  if (updating_++ > 0) return;
  cellsPainted_ = viewport()->updatesEnabled();
  headerPainted_ = horizontalHeader()->updatesEnabled();
  viewport()->setUpdatesEnabled(false);
  horizontalHeader()->setUpdatesEnabled(false);
}

void TTMSFMXGrid::EndUpdate() {
  if (updating_ == 0 || --updating_ > 0) return;
  viewport()->setUpdatesEnabled(cellsPainted_);
  horizontalHeader()->setUpdatesEnabled(headerPainted_);
}

void TTMSFMXGrid::updateGeometries() {
  std::vector<int> inputs = layoutInputs();
  if (inputs == laidOut_) return;
  QTableView::updateGeometries();
  laidOut_ = std::move(inputs);
}

// The size, the viewport's place and size (which the scroll bars shown decide: the scroll area
// shows or hides them after a layout, and only the viewport changes then), which scroll bars are
// shown, the direction, the counts, every column's width, the rows' height and the header's.
std::vector<int> TTMSFMXGrid::layoutInputs() const {
  const QHeaderView* header = horizontalHeader();
  const QRect viewportAt = viewport()->geometry();
  std::vector<int> inputs{width(),
                          height(),
                          viewportAt.x(),
                          viewportAt.y(),
                          viewportAt.width(),
                          viewportAt.height(),
                          horizontalScrollBar()->isVisibleTo(this),
                          verticalScrollBar()->isVisibleTo(this),
                          isRightToLeft(),
                          model_->rowCount(),
                          verticalHeader()->length(),
                          header->isHidden() ? -1 : header->sizeHint().height()};
  for (int col = 0; col < header->count(); ++col) inputs.push_back(header->sectionSize(col));
  return inputs;
}

void TTMSFMXGrid::UnHideRowsAll() {
  if (static_cast<int>(model_->shown.size()) == model_->rowsHeld()) return;  // nothing hidden
  if (!model_->stale) {
    model_->told.swap(model_->shown);
    model_->stale = true;
    QMetaObject::invokeMethod(
        this, [this] { syncView(); }, Qt::QueuedConnection);
  }
  model_->showAll(model_->rowsHeld());
}

void TTMSFMXGrid::syncView() {
  if (model_->stale) showKeepingView([] {});
}

void TTMSFMXGrid::ApplyFilter() {
  std::vector<ColumnCondition> conditions;
  conditions.reserve(filter_.size());
  for (const TFilterItem& item : filter_)
    conditions.push_back({item.Column, FilterCondition(item.Condition, item.CaseSensitive)});

  showKeepingView([&] {
    RowsPassing(model_->content, conditions, model_->spare);
    model_->showSpare();
  });
}

void TTMSFMXGrid::SortByColumn(int col, Qt::SortOrder order) {
  if (col < 0 || col >= ColumnCount()) return;
  const ColumnKind kind = kinds_.value(col, ColumnKind::Text);
  // Each cell is read once: the keys stay with their rows until the content changes (a list load
  // brings its date-times' and numbers' keys with it).
  if (kind != ColumnKind::Text && !model_->content.keys(col, kind))
    model_->content.setKeys(col, kind, SortKeys(model_->content, col, kind));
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
