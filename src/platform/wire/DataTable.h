#pragma once
// The rows a dataset value carries over the wire: named, typed fields and their cells. The client's
// datasets and the service's answers share it.
#include <QString>
#include <QVariant>
#include <vector>

// ftDataSet types only a parameter that carries a whole dataset (a server method's result).
enum class TFieldType { ftUnknown, ftString, ftInteger, ftBoolean, ftDateTime, ftDataSet };

struct TFieldDef {
  QString Name;
  TFieldType DataType = TFieldType::ftString;
};

// A table of rows held in memory; values are null (invalid QVariant), QString, int32, bool or QDateTime.
// A date-time that came over the wire is a wall-clock value held as Qt::UTC; TField::AsDateTime
// answers it as local time.
struct DataTable {
  std::vector<TFieldDef> fields;
  std::vector<std::vector<QVariant>> rows;
};
