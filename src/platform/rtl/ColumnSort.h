#pragma once
// The order of a table's rows sorted by one of its columns, read as its kind says: text with letter
// case ignored, numbers by value, date-times (as DateUtils.h writes them) by date and time.
#include <Qt>
#include <vector>

#include "platform/rtl/TextColumns.h"

enum class ColumnKind { Text, Number, DateTime };

// The rows' numbers in their sorted order. Equal keys keep their order, in either direction. A
// number or date-time cell that does not read as one sorts before every one that does (after, in
// descending order), among its like by text.
std::vector<int> SortedRows(const TextColumns& table, int col, ColumnKind kind, Qt::SortOrder order);
