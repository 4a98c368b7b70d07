#pragma once
// Read-only grid of text cells: row 0 is the header row; rows from 1 on hold the data. Filter items
// hide rows; RowCount, Cells and Selected then speak of the rows shown, in their order.
#include <QList>
#include <QString>
#include <QStringList>
#include <QTableView>
#include <vector>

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

  int RowCount() const;     // header row + rows shown
  int ColumnCount() const;
  QString Cells(int col, int row) const;  // row 0: header text
  int Selected() const;                   // selected row among rows shown; 0 for header or none
  void SetSelected(int row);

  // Replaces columns, header and rows (the dataset binding's fill).
  void SetContent(const QStringList& header, std::vector<QStringList> rows);
  void RemoveRows(int fromRow, int count);  // rows among the rows shown, row >= 1
  void Clear();                             // empties every cell, header included
  void SetColumnWidths(const QList<int>& widths);

  void UnHideRowsAll();
  QList<TFilterItem>& Filter() { return filter_; }
  void ApplyFilter();

  bool SaveDataSetData = false;

 signals:
  void DblClick();

 private:
  GridModel* model_;
  QList<TFilterItem> filter_;
};
