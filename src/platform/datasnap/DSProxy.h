#pragma once
// Server-method commands on an open connection, their typed parameters, and the base of the
// generated client proxies. Wire format: docs/protocol.md.
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/datasnap/DB.h"
#include "platform/wire/WireCodec.h"

class TSQLConnection;
class TDBXCommand;
class TDBXParameter;

// The live side of an open TSQLConnection. It lives as long as its TSQLConnection; while that is
// closed, commands on it raise "Connection is closed".
class TDBXConnection {
 public:
  explicit TDBXConnection(TSQLConnection& owner) : owner_(owner) {}
  TDBXConnection(const TDBXConnection&) = delete;
  TDBXConnection& operator=(const TDBXConnection&) = delete;

  std::unique_ptr<TDBXCommand> CreateCommand();
  // Sends one request and answers the service's reply body. A transport failure closes the
  // connection, since the stream can no longer be trusted, and raises.
  QByteArray Exchange(const QByteArray& request);
  // The next frame of the answer in progress; raises as Exchange does.
  QByteArray NextFrame();
  // Closes the connection when an answer cannot be read to its end, so that its remaining frames
  // are never taken for the next answer.
  void Abandon();

 private:
  TSQLConnection& owner_;
};

// The rows of a dataset result, handed to the dataset that reads them.
class TDBXReader {
 public:
  explicit TDBXReader(DataTable table) : table_(std::move(table)) {}
  const DataTable& Table() const { return table_; }

 private:
  DataTable table_;
};

// The value of one command parameter. Setters check the parameter's declared type; getters read
// what the service sent back (a null reads as empty text, 0 or false).
class TDBXValue {
 public:
  void SetWideString(const QString& value);
  void SetInt32(std::int32_t value);
  void SetBoolean(bool value);
  void SetAsDateTime(const QDateTime& value);
  void SetNull();
  void SetJSONValue(const QJsonObject& value);

  QString GetWideString() const;
  std::int32_t GetInt32() const;
  bool GetBoolean() const;
  std::unique_ptr<TDBXReader> GetDBXReader() const;
  // Hands a dataset result over without copying its rows; the value is null afterwards.
  DataTable TakeDataSet();
  bool IsNull() const { return value_.isNull(); }

 private:
  friend class TDBXParameter;
  friend class TDBXCommand;
  explicit TDBXValue(const TDBXParameter& owner) : owner_(owner) {}
  void set(wire::Value value);
  void expect(wire::ValueType type) const;

  const TDBXParameter& owner_;
  wire::Value value_;
};

class TDBXParameter {
 public:
  TDBXParameter(QString method, int ordinal, wire::ParamDesc desc)
      : method_(std::move(method)), ordinal_(ordinal), desc_(std::move(desc)), value_(*this) {}
  TDBXParameter(const TDBXParameter&) = delete;
  TDBXParameter& operator=(const TDBXParameter&) = delete;

  const QString& Name() const { return desc_.name; }
  wire::ValueType DataType() const { return desc_.type; }
  wire::Direction ParameterDirection() const { return desc_.direction; }
  TDBXValue& Value() { return value_; }
  const TDBXValue& Value() const { return value_; }
  // "parameter 3 (Title) of TServerMethodsKM.piEdit", for messages.
  QString Describe() const;

 private:
  QString method_;
  int ordinal_;
  wire::ParamDesc desc_;
  TDBXValue value_;
};

struct TDBXCommandTypes {
  static inline const QString DSServerMethod = QStringLiteral("DataSnap.ServerMethod");
};

// One server method: Prepare fetches its parameters from the service; ExecuteUpdate sends the
// values of the input parameters and stores the in-out, out and result values of the answer.
class TDBXCommand {
 public:
  explicit TDBXCommand(TDBXConnection& connection) : connection_(connection) {}
  ~TDBXCommand();
  TDBXCommand(const TDBXCommand&) = delete;
  TDBXCommand& operator=(const TDBXCommand&) = delete;

  QString CommandType;
  QString Text;  // "TServerMethodsKM.<name>"

  void Prepare();
  bool Prepared() const { return prepared_; }
  int ParameterCount() const { return static_cast<int>(params_.size()); }
  // By ordinal; raises when the command is not prepared or the ordinal is out of range.
  TDBXParameter& Parameters(int ordinal);
  void ExecuteUpdate();
  // The command takes the dataset and frees it before its next execution, on Close and when freed.
  void FreeOnExecute(std::unique_ptr<TDataSet> dataSet);
  void Close();

 private:
  TDBXConnection& connection_;
  bool prepared_ = false;
  std::vector<std::unique_ptr<TDBXParameter>> params_;
  std::vector<std::unique_ptr<TDataSet>> owned_;
};

// A dataset over the rows of a reader.
class TCustomSQLDataSet : public TDataSet {
 public:
  explicit TCustomSQLDataSet(std::unique_ptr<TDBXReader> reader) : reader_(std::move(reader)) {}

 protected:
  DataTable Fetch() override { return reader_ ? reader_->Table() : DataTable{}; }

 private:
  std::unique_ptr<TDBXReader> reader_;
};

// Base of the client proxies: holds the connection and whether datasets and objects that pass
// through the proxy belong to it.
class TDSAdminClient {
 public:
  // Raises EInvalidOperation on a null connection (the connection of a closed TSQLConnection).
  explicit TDSAdminClient(TDBXConnection* ADBXConnection, bool AInstanceOwner = true);
  virtual ~TDSAdminClient() = default;
  TDSAdminClient(const TDSAdminClient&) = delete;
  TDSAdminClient& operator=(const TDSAdminClient&) = delete;

 protected:
  TDBXConnection* FDBXConnection;
  bool FInstanceOwner;
};
