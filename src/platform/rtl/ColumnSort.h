#pragma once
// The order of a table's rows sorted by one of its columns, read as its kind says: text with letter
// case ignored, numbers by value, date-times (as DateUtils.h writes them) by date and time.
#include <QDateTime>
#include <Qt>
#include <vector>

#include "platform/rtl/TextColumns.h"

// The rows' numbers in their sorted order. Equal keys keep their order, in either direction. A
// number or date-time cell that does not read as one sorts before every one that does (after, in
// descending order), among its like by text. A column's keys of that kind (TextColumns.h) stand for
// its texts' values; without them each cell is read.
std::vector<int> SortedRows(const TextColumns& table, int col, ColumnKind kind, Qt::SortOrder order);

// Each cell's value as a number or date-time column's key, read from its text: NaN where it reads as
// none. Empty for text and outside the columns.
std::vector<double> SortKeys(const TextColumns& table, int col, ColumnKind kind);

// A cell's key as a number or date-time column reads its text: NaN where it reads as none.
double CellSortKey(const QString& cell, ColumnKind kind);

// The key of a date-time: its days and milliseconds as its text reads them, so that no time zone rule
// shifts one against another. NaN for an invalid one.
double DateTimeSortKey(const QDateTime& value);
