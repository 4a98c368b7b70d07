#pragma once
// Read-only grid of text cells: row 0 is the header row; rows from 1 on hold the data. Filter items
// hide rows; RowCount, Cells and Selected then speak of the rows shown, in their order.
#include <QList>
#include <QString>
#include <QStringList>
#include <QTableView>
#include <vector>

#include "platform/rtl/ColumnSort.h"
#include "platform/rtl/TextColumns.h"

struct TFilterItem {
  int Column = 0;
  QString Condition;
  bool CaseSensitive = false;
};

class GridModel;

class TTMSFMXGrid : public QTableView {
  Q_OBJECT
 public:
  explicit TTMSFMXGrid(QWidget* parent = nullptr);
  ~TTMSFMXGrid() override;

  int RowCount() const;  // header row + rows shown
  int ColumnCount() const;
  QString Cells(int col, int row) const;  // row 0: header text; empty outside the grid
  int Selected() const;                   // selected row among rows shown; 0 for header or none
  void SetSelected(int row);              // 0 (or a row outside the grid) clears the selection

  // Replaces columns, header and rows (the dataset binding's fill); every row is shown. The header
  // gives the columns: a row's missing cells read empty, cells past the last column are dropped.
  void SetContent(const QStringList& header, const std::vector<QStringList>& rows);
  void SetContent(TextColumns content);
  void RemoveRows(int fromRow, int count);  // rows among the rows shown, row >= 1
  void Clear();                             // empties every cell, header included
  // Widths of the first columns, kept for the columns every later SetContent brings.
  void SetColumnWidths(const QList<int>& widths);
  // Between these the cells and the header are not painted; the last EndUpdate paints them once.
  // Calls nest.
  void BeginUpdate();
  void EndUpdate();

  void UnHideRowsAll();
  QList<TFilterItem>& Filter() { return filter_; }
  // Hides the rows below the header that fail an item (items tested in order, the first failure
  // decides); the selected row stays selected while it is shown.
  void ApplyFilter();

  // Sorts the rows by a column as its kind reads it; equal cells keep their order. A click on a
  // column's header sorts it ascending, a click on it again reverses the order. A number or date-time
  // column's cells are read once, or not at all when the content came with their keys
  // (TextColumns.h), and the keys are kept until the content changes.
  void SortByColumn(int col, Qt::SortOrder order);
  // The kind of each column, from the first on, kept for every later SetContent; the others are text.
  void SetColumnKinds(const QList<ColumnKind>& kinds) { kinds_ = kinds; }

  bool SaveDataSetData = false;

 signals:
  void DblClick();

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  // Lays out header and scroll bars only when what that reads has changed since the last time (the
  // grid's size, the viewport's, the scroll bars shown, the counts, the sections' sizes): the scroll
  // area repaints both scroll bars at every layout, changed or not.
  void updateGeometries() override;

 private:
  // A change of the rows shown alone tells the view without a reset, keeping the selected row.
  template <class Change>
  void showKeepingView(Change change);
  void syncView();  // tells the view of rows shown again, if it has not been told yet

  // Model resets forget the header's section sizes; these keep them, and the selected row.
  template <class Change>
  void resetKeepingView(Change change);
  void headerClicked(int col);
  std::vector<int> layoutInputs() const;

  GridModel* model_;
  QList<TFilterItem> filter_;
  QList<int> widths_;
  QList<ColumnKind> kinds_;
  int sortColumn_ = -1;  // none since the last SetContent
  Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
  std::vector<int> laidOut_;  // the layout inputs of the last layout
  int updating_ = 0;          // BeginUpdate calls not yet ended
  bool cellsPainted_ = true;  // whether viewport and header were painted before the first BeginUpdate
  bool headerPainted_ = true;
};
