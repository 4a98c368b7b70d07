#pragma once
// The dataset chain that runs a server method answering a dataset: TSqlServerMethod runs it,
// TDataSetProvider hands its rows on, TClientDataSet holds them.
#include <QString>
#include <QVariant>
#include <cstdint>
#include <vector>

#include "platform/datasnap/DB.h"

class TSQLConnection;

enum class TParamType { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

class TParam {
 public:
  TParam(QString name, TFieldType dataType, TParamType paramType)
      : Name(std::move(name)), DataType(dataType), ParamType(paramType) {}

  QString Name;
  TFieldType DataType;
  TParamType ParamType;

  void SetAsInteger(std::int32_t value) { value_ = value; }
  void SetAsString(const QString& value) { value_ = value; }
  void SetAsBoolean(bool value) { value_ = value; }
  void SetAsDateTime(const QDateTime& value) { value_ = value; }
  void Clear() { value_ = QVariant(); }
  bool IsNull() const { return !value_.isValid(); }
  const QVariant& Value() const { return value_; }
  void SetValue(const QVariant& value) { value_ = value; }

 private:
  QVariant value_;
};

class TParams {
 public:
  TParam& Add(const QString& name, TFieldType dataType, TParamType paramType);
  // Names match without regard to letter case; raises "Parameter 'x' not found".
  TParam& ParamByName(const QString& name);
  TParam* FindParam(const QString& name);
  int Count() const { return static_cast<int>(items_.size()); }
  TParam& Items(int index) { return items_.at(static_cast<std::size_t>(index)); }
  void Clear() { items_.clear(); }

 private:
  std::vector<TParam> items_;
};

class TSqlServerMethod : public TDataSet {
 public:
  TSQLConnection* SQLConnection = nullptr;
  // Input values by name; after a run the in-out and out values the service sent back.
  TParams Params;

  const QString& ServerMethodName() const { return serverMethodName_; }
  // On an open connection, also takes the method's parameters from the service.
  void SetServerMethodName(const QString& name);

 protected:
  // Opens SQLConnection when it is closed, then runs the method and answers its dataset result.
  DataTable Fetch() override;

 private:
  QString serverMethodName_;
};

class TDataSetProvider {
 public:
  explicit TDataSetProvider(TDataSet* dataSet = nullptr) : DataSet(dataSet) {}
  TDataSet* DataSet;
  QString Name;
  bool Constraints = true;
  // Opens DataSet when it is closed and hands over its rows, closing it again; an open DataSet
  // stays open and its rows are copied.
  DataTable GetRecords();
};

class TClientDataSet : public TDataSet {
 public:
  explicit TClientDataSet(TDataSetProvider* provider = nullptr) : Provider(provider) {}
  TDataSetProvider* Provider;
  QString ProviderName;

 protected:
  DataTable Fetch() override;
};
