/*
 * Carries typed command parameters and runs server-method commands over a TDBXConnection. Prepare
 * sends a describe request for the method in Text and builds one TDBXParameter per described
 * entry, its ordinal being its position. ExecuteUpdate sends the values of the non-result
 * parameters in ordinal order, reads an answer that may span several frames, and stores each
 * returned ordinal and value in the matching parameter. TDBXValue checks types both ways: a setter
 * rejects a non-null value whose type differs from the parameter's declared one, and a getter
 * rejects a held value of another type than it reads.
 */
#include "platform/datasnap/DSProxy.h"

#include "platform/datasnap/SqlExpr.h"
#include "platform/rtl/SysUtils.h"

namespace {

QString typeWords(wire::ValueType type) {
  switch (type) {
    case wire::ValueType::Text:
      return QStringLiteral("text");
    case wire::ValueType::Int32:
      return QStringLiteral("a 32-bit integer");
    case wire::ValueType::Boolean:
      return QStringLiteral("a Boolean");
    case wire::ValueType::DateTime:
      return QStringLiteral("a date-time");
    case wire::ValueType::Json:
      return QStringLiteral("a JSON object");
    case wire::ValueType::DataSet:
      return QStringLiteral("a dataset");
    case wire::ValueType::Null:
      break;
  }
  return QStringLiteral("null");
}

}  // namespace

// --- TDBXValue -----------------------------------------------------------------------------------

void TDBXValue::set(wire::Value value) {
  // A null passes for any declared type.
  if (!value.isNull() && value.type() != owner_.DataType()) {
    throw EInvalidOperation(
        QStringLiteral("%1 takes %2, not %3")
            .arg(owner_.Describe(), typeWords(owner_.DataType()), typeWords(value.type())));
  }
  value_ = std::move(value);
}

void TDBXValue::expect(wire::ValueType type) const {
  // A null passes for any getter, which then answers its default.
  if (!value_.isNull() && value_.type() != type) {
    throw EInvalidOperation(QStringLiteral("%1 holds %2, not %3")
                                .arg(owner_.Describe(), typeWords(value_.type()), typeWords(type)));
  }
}

void TDBXValue::SetWideString(const QString& value) {
  set(wire::Value::text(value));
}
void TDBXValue::SetInt32(std::int32_t value) {
  set(wire::Value::int32(value));
}
void TDBXValue::SetBoolean(bool value) {
  set(wire::Value::boolean(value));
}
void TDBXValue::SetAsDateTime(const QDateTime& value) {
  set(wire::Value::dateTime(value));
}
void TDBXValue::SetNull() {
  set(wire::Value());
}
void TDBXValue::SetJSONValue(const QJsonObject& value) {
  set(wire::Value::json(value));
}

QString TDBXValue::GetWideString() const {
  expect(wire::ValueType::Text);
  return value_.isNull() ? QString() : value_.asText();
}

std::int32_t TDBXValue::GetInt32() const {
  expect(wire::ValueType::Int32);
  return value_.isNull() ? 0 : value_.asInt32();
}

bool TDBXValue::GetBoolean() const {
  expect(wire::ValueType::Boolean);
  return !value_.isNull() && value_.asBoolean();
}

std::unique_ptr<TDBXReader> TDBXValue::GetDBXReader() const {
  expect(wire::ValueType::DataSet);
  // Unlike TakeDataSet, the held value stays in place after the reader is built.
  return std::make_unique<TDBXReader>(value_.isNull() ? DataTable{} : value_.asDataSet());
}

DataTable TDBXValue::TakeDataSet() {
  expect(wire::ValueType::DataSet);
  if (value_.isNull()) return {};
  DataTable table = value_.takeDataSet();
  // Reset to null so a later read sees no rows rather than a moved-from table.
  value_ = wire::Value();
  return table;
}

QString TDBXParameter::Describe() const {
  // The ordinal is the 0-based position Prepare gave the parameter.
  return QStringLiteral("Parameter %1 (%2) of %3").arg(ordinal_).arg(desc_.name, method_);
}

// --- TDBXCommand ---------------------------------------------------------------------------------

TDBXCommand::~TDBXCommand() = default;

void TDBXCommand::Prepare() {
  if (CommandType != TDBXCommandTypes::DSServerMethod) {
    throw EInvalidOperation(QStringLiteral("Unsupported command type '%1'").arg(CommandType));
  }
  std::vector<wire::ParamDesc> described =
      wire::decodeDescribeAnswer(connection_.Exchange(wire::encodeDescribe(Text)));
  // Preparing again replaces every parameter: values set earlier are dropped and references to the
  // old parameters no longer point to live objects.
  params_.clear();
  for (std::size_t i = 0; i < described.size(); ++i) {
    params_.push_back(std::make_unique<TDBXParameter>(Text, static_cast<int>(i), std::move(described[i])));
  }
  prepared_ = true;
}

TDBXParameter& TDBXCommand::Parameters(int ordinal) {
  if (!prepared_) throw EInvalidOperation(QStringLiteral("Command %1 is not prepared").arg(Text));
  if (ordinal < 0 || ordinal >= ParameterCount()) {
    throw EInvalidOperation(
        QStringLiteral("%1 has no parameter %2 (it has %3)").arg(Text).arg(ordinal).arg(ParameterCount()));
  }
  return *params_[static_cast<std::size_t>(ordinal)];
}

void TDBXCommand::ExecuteUpdate() {
  // An unprepared command is prepared here, costing one describe exchange.
  if (!prepared_) Prepare();
  // Datasets handed over by FreeOnExecute for the previous run are freed before the new call.
  owned_.clear();
  std::vector<wire::Value> args;
  for (const auto& p : params_) {
    if (p->ParameterDirection() == wire::Direction::Result) continue;
    // Arguments are positional over the non-result parameters: for (In a, Result r, Out b) the
    // call sends [a, null].
    args.push_back(p->ParameterDirection() == wire::Direction::Out ? wire::Value() : p->Value().value_);
  }
  const QByteArray first = connection_.Exchange(wire::encodeCall(Text, args));
  std::vector<std::pair<int, wire::Value>> answer;
  try {
    // Later frames of the same answer are pulled through NextFrame until the decoder has the whole
    // answer.
    answer = wire::decodeCallAnswer(first, [this] { return connection_.NextFrame(); });
  } catch (const wire::ServiceError&) {
    throw;  // the service's error text ends its answer: the connection goes on
  } catch (...) {
    // Any other failure leaves an unknown part of the answer in the stream, so the connection is
    // closed; later calls raise "Connection is closed" until it is opened again.
    connection_.Abandon();
    throw;
  }
  for (auto& [ordinal, value] : answer) {
    // An ordinal outside the prepared parameters raises here.
    TDBXParameter& p = Parameters(ordinal);
    if (p.ParameterDirection() == wire::Direction::In) {
      throw wire::WireError(QStringLiteral("The answer sets the input %1").arg(p.Describe()));
    }
    // set checks the type, so a mismatched value raises partway, with the values before it already
    // stored.
    p.Value().set(std::move(value));
  }
}

void TDBXCommand::FreeOnExecute(std::unique_ptr<TDataSet> dataSet) {
  owned_.push_back(std::move(dataSet));
}

void TDBXCommand::Close() {
  owned_.clear();
}

// --- TDSAdminClient ------------------------------------------------------------------------------

TDSAdminClient::TDSAdminClient(TDBXConnection* ADBXConnection, bool AInstanceOwner)
    : FDBXConnection(ADBXConnection), FInstanceOwner(AInstanceOwner) {
  // A closed TSQLConnection answers a null DBXConnection, which lands here.
  if (ADBXConnection == nullptr) {
    throw EInvalidOperation(
        QStringLiteral("Connection cannot be nil.  Make sure the connection has been opened."));
  }
}
