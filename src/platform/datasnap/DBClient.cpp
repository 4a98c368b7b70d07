/*
 * Runs a server method from dataset parameters to a table of rows. TSqlServerMethod prepares a
 * command on its connection, copies each input value from Params into the command converted to the
 * declared wire type, executes it, copies in-out and out values back into Params by name, and
 * takes the dataset result. TDataSetProvider opens a dataset to hand its table on, and
 * TClientDataSet fetches through its provider. SetServerMethodName rebuilds Params from the
 * service only on an open connection, so it should follow setting and opening SQLConnection.
 */
#include "platform/datasnap/DBClient.h"

#include "platform/datasnap/DSProxy.h"
#include "platform/datasnap/SqlExpr.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/NumberConvert.h"
#include "platform/rtl/SysUtils.h"

namespace {

// Wire types with no field counterpart, such as Json and Null, become ftUnknown.
TFieldType fieldType(wire::ValueType type) {
  switch (type) {
    case wire::ValueType::Text:
      return TFieldType::ftString;
    case wire::ValueType::Int32:
      return TFieldType::ftInteger;
    case wire::ValueType::Boolean:
      return TFieldType::ftBoolean;
    case wire::ValueType::DateTime:
      return TFieldType::ftDateTime;
    case wire::ValueType::DataSet:
      return TFieldType::ftDataSet;
    default:
      return TFieldType::ftUnknown;
  }
}

// Result leaves the switch and ends on ptResult, as does any value not listed.
TParamType paramType(wire::Direction direction) {
  switch (direction) {
    case wire::Direction::In:
      return TParamType::ptInput;
    case wire::Direction::InOut:
      return TParamType::ptInputOutput;
    case wire::Direction::Out:
      return TParamType::ptOutput;
    case wire::Direction::Result:
      break;
  }
  return TParamType::ptResult;
}

// Puts a dataset parameter's value into the command parameter of the same name, converted to the
// type the service declares for it.
void assign(TDBXParameter& target, const QVariant& v) {
  TDBXValue& value = target.Value();
  // A cleared or never-set TParam holds an invalid QVariant and is sent as null whatever the
  // declared type.
  if (!v.isValid()) {
    value.SetNull();
    return;
  }
  switch (target.DataType()) {
    case wire::ValueType::Text:
      // Text given as a date-time goes through DateTimeToStr and integer given as text through
      // StrToInt ("42" becomes 42); other variants use Qt's own conversions, where toInt yields 0
      // for a value it cannot convert.
      value.SetWideString(v.typeId() == QMetaType::QDateTime ? DateTimeToStr(v.toDateTime()) : v.toString());
      return;
    case wire::ValueType::Int32:
      value.SetInt32(v.typeId() == QMetaType::QString ? StrToInt(v.toString()) : v.toInt());
      return;
    case wire::ValueType::Boolean:
      value.SetBoolean(v.toBool());
      return;
    case wire::ValueType::DateTime:
      value.SetAsDateTime(v.typeId() == QMetaType::QString ? StrToDateTime(v.toString()) : v.toDateTime());
      return;
    default:
      // Json and dataset parameters have no TParam form, so filling one raises.
      throw EInvalidOperation(
          QStringLiteral("%1 cannot be set from a dataset parameter").arg(target.Describe()));
  }
}

QVariant read(const TDBXParameter& source) {
  const TDBXValue& value = source.Value();
  // A null comes back as an invalid QVariant, so TParam::IsNull reports true for it.
  if (value.IsNull()) return {};
  switch (source.DataType()) {
    case wire::ValueType::Text:
      return value.GetWideString();
    case wire::ValueType::Int32:
      return value.GetInt32();
    case wire::ValueType::Boolean:
      return value.GetBoolean();
    default:
      return {};
  }
}

std::unique_ptr<TDBXCommand> prepareCommand(TSQLConnection& connection, const QString& method) {
  // Prepare asks the service for the method's parameter description, so every call through here
  // costs one describe exchange before any execution.
  if (!connection.Connected()) connection.Open();
  auto command = connection.DBXConnection()->CreateCommand();
  command->CommandType = TDBXCommandTypes::DSServerMethod;
  command->Text = method;
  command->Prepare();
  return command;
}

}  // namespace

// --- TParams -------------------------------------------------------------------------------------

TParam& TParams::Add(const QString& name, TFieldType dataType, TParamType paramType) {
  items_.emplace_back(name, dataType, paramType);
  return items_.back();
}

TParam* TParams::FindParam(const QString& name) {
  for (TParam& p : items_) {
    if (p.Name.compare(name, Qt::CaseInsensitive) == 0) return &p;
  }
  return nullptr;
}

TParam& TParams::ParamByName(const QString& name) {
  if (TParam* p = FindParam(name)) return *p;
  throw Exception(QStringLiteral("Parameter '%1' not found").arg(name));
}

// --- TSqlServerMethod ----------------------------------------------------------------------------

void TSqlServerMethod::SetServerMethodName(const QString& name) {
  serverMethodName_ = name;
  // Without an open connection the name is still stored and the old Params stay; Fetch prepares
  // the command afresh either way.
  if (SQLConnection == nullptr || !SQLConnection->Connected()) return;
  const auto command = prepareCommand(*SQLConnection, name);
  // Params is replaced wholesale, so values set before the name are lost; set the name first, then
  // the values.
  Params.Clear();
  for (int i = 0; i < command->ParameterCount(); ++i) {
    const TDBXParameter& p = command->Parameters(i);
    Params.Add(p.Name(), fieldType(p.DataType()), paramType(p.ParameterDirection()));
  }
}

DataTable TSqlServerMethod::Fetch() {
  if (SQLConnection == nullptr)
    throw EInvalidOperation(QStringLiteral("The server-method dataset has no connection"));
  const auto command = prepareCommand(*SQLConnection, serverMethodName_);
  int resultOrdinal = -1;
  for (int i = 0; i < command->ParameterCount(); ++i) {
    TDBXParameter& p = command->Parameters(i);
    switch (p.ParameterDirection()) {
      case wire::Direction::In:
      case wire::Direction::InOut:
        // ParamByName raises, before anything is sent, when the service declares an input that
        // Params lacks; names match without regard to case.
        assign(p, Params.ParamByName(p.Name()).Value());
        break;
      case wire::Direction::Result:
        // Only a result of dataset type counts; with several, the last one wins.
        if (p.DataType() == wire::ValueType::DataSet) resultOrdinal = i;
        break;
      case wire::Direction::Out:
        break;
    }
  }
  // Raising here, before ExecuteUpdate, means the method never runs on the service.
  if (resultOrdinal < 0)
    throw EInvalidOperation(QStringLiteral("%1 answers no dataset").arg(serverMethodName_));
  command->ExecuteUpdate();
  for (int i = 0; i < command->ParameterCount(); ++i) {
    const TDBXParameter& p = command->Parameters(i);
    const auto direction = p.ParameterDirection();
    if (direction != wire::Direction::InOut && direction != wire::Direction::Out) continue;
    // FindParam rather than ParamByName: an output the caller never declared is skipped, not an
    // error.
    if (TParam* target = Params.FindParam(p.Name())) target->SetValue(read(p));
  }
  // The rows are moved out of the command, which is destroyed on return.
  return command->Parameters(resultOrdinal).Value().TakeDataSet();
}

// --- TDataSetProvider, TClientDataSet ------------------------------------------------------------

DataTable TDataSetProvider::GetRecords() {
  if (DataSet == nullptr) throw EInvalidOperation(QStringLiteral("The provider has no dataset"));
  // An open dataset keeps its rows; Table() is returned by reference and copied into the result.
  if (DataSet->Active()) return DataSet->Table();
  DataSet->Open();
  // ReleaseTable closes the dataset and moves its rows out instead of copying them.
  return DataSet->ReleaseTable();
}

DataTable TClientDataSet::Fetch() {
  if (Provider == nullptr) throw EInvalidOperation(QStringLiteral("The client dataset has no provider"));
  // Open on the client dataset reaches here, so each opening runs the provider's dataset, and so
  // the server method, again.
  return Provider->GetRecords();
}
