#pragma once
// One row of the entry list as the service's list method answers it and the main window's grid shows
// it: the column of each value, the group codes, the grid's designed column widths and how each
// column sorts.
#include <QList>
#include <cstdint>

#include "platform/rtl/ColumnSort.h"

namespace EntryListRow {

// Columns, in the order of the list's fields.
constexpr int kEntryDate = 0;
constexpr int kAccountTitle = 1;
constexpr int kLoginName = 2;
constexpr int kNotUsed = 3;
constexpr int kWebsiteUrl = 4;
constexpr int kNote = 5;
constexpr int kFavourite = 6;  // "Yes" or "No"
constexpr int kGroupName = 7;
constexpr int kGroupCode = 8;
constexpr int kCipherPassword = 9;
constexpr int kEntryId = 10;
constexpr int kColumnCount = 11;

// Group codes, as stored and as shown in the group code column.
constexpr std::int32_t kGroupAll = 100;
constexpr std::int32_t kGroupPersonal = 101;
constexpr std::int32_t kGroupWork = 102;

// The grid's designed widths, one per column, kept over every load.
inline const QList<int> kColumnWidths = {120, 130, 180, 90, 180, 180, 50, 70, 70, 70, 68};

// How a click on each column's header sorts the rows: the entry date by its date and time, the codes
// and ids by value (the unused column holds the service's user id), the rest as text.
inline const QList<ColumnKind> kColumnKinds = {ColumnKind::DateTime, ColumnKind::Text,  ColumnKind::Text,
                                               ColumnKind::Number,   ColumnKind::Text,  ColumnKind::Text,
                                               ColumnKind::Text,     ColumnKind::Text,  ColumnKind::Number,
                                               ColumnKind::Text,     ColumnKind::Number};

}  // namespace EntryListRow
