/*
 * Encodes and decodes the JSON messages of a small remote-call protocol. The client sends hello,
 * describe or call requests and decodes the answers; the service side parses requests and encodes
 * answers or an error object. Writing goes through JsonOut, which appends JSON text straight into
 * one QByteArray, while writeValue and writeDataSet lay out typed values and tables as type/value
 * members. Reading parses with QJsonDocument and walks the tree with read helpers that throw
 * WireError on any shape or range mismatch, so a caller gets either a complete result or an
 * exception. Date-times travel as fixed 23-character text.
 */
#include "platform/datasnap/WireCodec.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

namespace wire {
namespace {

// Indexed by ValueType's numeric value: typeName and typeFromName convert by position, so this
// order must match the enum's declaration order.
constexpr std::array<const char*, 7> kTypeNames = {"null",     "text", "int32",  "boolean",
                                                   "datetime", "json", "dataset"};
// Indexed by Direction the same way, both when a description is decoded and when one is encoded.
constexpr std::array<const char*, 4> kDirectionNames = {"in", "inout", "out", "result"};

// Writes JSON text directly: list answers are large and a tree of QJsonValues would double the work.
class JsonOut {
 public:
  // Moves the buffer out; each encode function calls it once, as its last step.
  QByteArray take() { return std::move(out_); }
  void raw(const char* text) { out_.append(text); }
  void raw(char c) { out_.append(c); }
  // Appends the name without escaping, so it suits only fixed key literals; text known only at run
  // time goes through string().
  void key(const char* name) { out_.append('"').append(name).append("\":"); }
  void number(std::int64_t v) { out_.append(QByteArray::number(v)); }
  void boolean(bool v) { out_.append(v ? "true" : "false"); }
  void string(QStringView text);
  // Compact output keeps the object on one line with no added whitespace, so it can sit inside the
  // hand-written text.
  void jsonObject(const QJsonObject& object) {
    out_.append(QJsonDocument(object).toJson(QJsonDocument::Compact));
  }

 private:
  void codePoint(char32_t cp);
  QByteArray out_;
};

// Appends one Unicode code point as UTF-8: 1 byte below 0x80, 2 below 0x800, 3 below 0x10000, else
// 4. For example U+00E9 gives 0xC0|(0xE9>>6) = 0xC3, then 0x80|(0xE9&0x3F) = 0xA9.
void JsonOut::codePoint(char32_t cp) {
  if (cp < 0x80) {
    out_.append(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out_.append(static_cast<char>(0xC0 | (cp >> 6)));
    out_.append(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out_.append(static_cast<char>(0xE0 | (cp >> 12)));
    out_.append(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out_.append(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out_.append(static_cast<char>(0xF0 | (cp >> 18)));
    out_.append(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out_.append(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out_.append(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

void JsonOut::string(QStringView text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out_.append('"');
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t u = text[i].unicode();
    if (u == u'"' || u == u'\\') {
      out_.append('\\').append(static_cast<char>(u));
    } else if (u < 0x20) {
      out_.append("\\u00").append(kHex[u >> 4]).append(kHex[u & 0xF]);
    } else if (u < 0x80) {
      out_.append(static_cast<char>(u));
    } else if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) {
      codePoint(QChar::surrogateToUcs4(u, text[i + 1].unicode()));
      ++i;
    } else if (QChar::isSurrogate(u)) {
      codePoint(0xFFFD);  // a lone surrogate has no UTF-8 form
    } else {
      codePoint(u);
    }
  }
  out_.append('"');
}

// Only integer, boolean and date-time fields keep their type on the wire; every other field type
// goes out as text.
const char* fieldTypeName(TFieldType type) {
  switch (type) {
    case TFieldType::ftInteger:
      return "int32";
    case TFieldType::ftBoolean:
      return "boolean";
    case TFieldType::ftDateTime:
      return "datetime";
    default:
      return "text";
  }
}

// Inverse of fieldTypeName for the four names it produces; "text" reads back as ftString, so a
// field of any other type returns as a string field.
std::optional<TFieldType> fieldTypeFromName(const QString& name) {
  if (name == u"text") return TFieldType::ftString;
  if (name == u"int32") return TFieldType::ftInteger;
  if (name == u"boolean") return TFieldType::ftBoolean;
  if (name == u"datetime") return TFieldType::ftDateTime;
  return std::nullopt;
}

// A null or invalid cell, or a date-time cell that does not convert to a valid QDateTime, is
// written as JSON null.
void writeCell(JsonOut& out, TFieldType type, const QVariant& cell) {
  if (!cell.isValid() || cell.isNull()) {
    out.raw("null");
    return;
  }
  switch (type) {
    case TFieldType::ftInteger:
      out.number(cell.toInt());
      break;
    case TFieldType::ftBoolean:
      out.boolean(cell.toBool());
      break;
    case TFieldType::ftDateTime: {
      const QDateTime dt = cell.toDateTime();
      if (dt.isValid()) {
        out.string(dateTimeToWire(dt));
      } else {
        out.raw("null");
      }
      break;
    }
    default:
      out.string(cell.toString());
  }
}

// Writes a fields array of name/type objects, then a rows array of arrays, one cell per field in
// field order.
void writeDataSet(JsonOut& out, const DataTable& table) {
  out.raw('{');
  out.key("fields");
  out.raw('[');
  for (std::size_t f = 0; f < table.fields.size(); ++f) {
    if (f > 0) out.raw(',');
    out.raw('{');
    out.key("name");
    out.string(table.fields[f].Name);
    out.raw(',');
    out.key("type");
    out.string(QString::fromLatin1(fieldTypeName(table.fields[f].DataType)));
    out.raw('}');
  }
  out.raw("],");
  out.key("rows");
  out.raw('[');
  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    if (r > 0) out.raw(',');
    out.raw('[');
    const auto& row = table.rows[r];
    for (std::size_t f = 0; f < table.fields.size(); ++f) {
      if (f > 0) out.raw(',');
      // A row shorter than the field list is padded with an invalid QVariant, which writeCell
      // writes as null; cells beyond the field count are not written.
      writeCell(out, table.fields[f].DataType, f < row.size() ? row[f] : QVariant());
    }
    out.raw(']');
  }
  out.raw("]}");
}

// Writes the members of a value object without its braces, so callers can add others, as
// encodeCallAnswer adds index. A null value carries only its type member.
void writeValue(JsonOut& out, const Value& value) {
  out.key("type");
  out.string(typeName(value.type()));
  if (value.isNull()) return;
  out.raw(',');
  out.key("value");
  switch (value.type()) {
    case ValueType::Text:
      out.string(value.asText());
      break;
    case ValueType::Int32:
      out.number(value.asInt32());
      break;
    case ValueType::Boolean:
      out.boolean(value.asBoolean());
      break;
    case ValueType::DateTime:
      out.string(dateTimeToWire(value.asDateTime()));
      break;
    case ValueType::Json:
      out.jsonObject(value.asJson());
      break;
    case ValueType::DataSet:
      writeDataSet(out, value.asDataSet());
      break;
    case ValueType::Null:
      break;
  }
}

// --- reading --------------------------------------------------------------------------------------

[[noreturn]] void malformed(const QString& what) {
  // Every read failure ends here, so callers see one exception type with a common prefix naming
  // the part that failed.
  throw WireError(QStringLiteral("Malformed message: ") + what);
}

// Accepts only JSON numbers with no fractional part that fit in int32: 3.0 passes, while 3.5 and
// 2147483648 throw.
std::int32_t readInt32(const QJsonValue& v, const QString& what) {
  if (!v.isDouble()) malformed(what + QStringLiteral(" is not a number"));
  const double d = v.toDouble();
  if (d != std::floor(d) || d < std::numeric_limits<std::int32_t>::min() ||
      d > std::numeric_limits<std::int32_t>::max()) {
    malformed(what + QStringLiteral(" is not a 32-bit integer"));
  }
  return static_cast<std::int32_t>(d);
}

QString readString(const QJsonValue& v, const QString& what) {
  if (!v.isString()) malformed(what + QStringLiteral(" is not text"));
  return v.toString();
}

QDateTime readDateTime(const QJsonValue& v, const QString& what) {
  const auto dt = dateTimeFromWire(readString(v, what));
  if (!dt) malformed(what + QStringLiteral(" is not a date-time"));
  return *dt;
}

// A JSON null reads as an invalid QVariant, the counterpart of writeCell's null, whatever the
// field type.
QVariant readCell(const QJsonValue& v, TFieldType type, const QString& what) {
  if (v.isNull()) return {};
  switch (type) {
    case TFieldType::ftInteger:
      return readInt32(v, what);
    case TFieldType::ftBoolean:
      if (!v.isBool()) malformed(what + QStringLiteral(" is not a Boolean"));
      return v.toBool();
    case TFieldType::ftDateTime:
      return readDateTime(v, what);
    default:
      return readString(v, what);
  }
}

// Field names and types must be valid, and each row must be an array with exactly one cell per
// field; each cell is read by its field's type, with the field name used in error messages.
DataTable readDataSet(const QJsonValue& v) {
  if (!v.isObject()) malformed(QStringLiteral("dataset is not an object"));
  const QJsonObject o = v.toObject();
  const QJsonValue fieldsValue = o.value(u"fields");
  const QJsonValue rowsValue = o.value(u"rows");
  if (!fieldsValue.isArray() || !rowsValue.isArray())
    malformed(QStringLiteral("dataset lacks fields or rows"));
  DataTable table;
  for (const QJsonValue& f : fieldsValue.toArray()) {
    const QJsonObject field = f.toObject();
    const auto type = fieldTypeFromName(field.value(u"type").toString());
    if (!field.value(u"name").isString() || !type) malformed(QStringLiteral("bad dataset field"));
    table.fields.push_back({field.value(u"name").toString(), *type});
  }
  const QJsonArray rows = rowsValue.toArray();
  const std::size_t width = table.fields.size();
  // Rows are counted up front, so the table reserves room once.
  table.rows.reserve(static_cast<std::size_t>(rows.size()));
  for (const QJsonValue& r : rows) {
    const QJsonArray cells = r.toArray();
    // toArray() gives an empty array for a non-array value, so the isArray test is what rejects a
    // non-array row of a zero-field table, where the empty size would otherwise match.
    if (!r.isArray() || static_cast<std::size_t>(cells.size()) != width) {
      malformed(QStringLiteral("dataset row %1 does not have %2 cells").arg(table.rows.size()).arg(width));
    }
    std::vector<QVariant> row;
    row.reserve(width);
    for (std::size_t f = 0; f < width; ++f) {
      row.push_back(
          readCell(cells[static_cast<qsizetype>(f)], table.fields[f].DataType, table.fields[f].Name));
    }
    table.rows.push_back(std::move(row));
  }
  return table;
}

// The type member chooses how the value member is read; for null the value member is not looked
// at.
Value readValue(const QJsonValue& v, const QString& what) {
  if (!v.isObject()) malformed(what + QStringLiteral(" is not a value"));
  const QJsonObject o = v.toObject();
  const auto type = typeFromName(o.value(u"type").toString());
  if (!type) malformed(what + QStringLiteral(" has an unknown type"));
  const QJsonValue payload = o.value(u"value");
  switch (*type) {
    case ValueType::Null:
      return {};
    case ValueType::Text:
      return Value::text(readString(payload, what));
    case ValueType::Int32:
      return Value::int32(readInt32(payload, what));
    case ValueType::Boolean:
      if (!payload.isBool()) malformed(what + QStringLiteral(" is not a Boolean"));
      return Value::boolean(payload.toBool());
    case ValueType::DateTime:
      return Value::dateTime(readDateTime(payload, what));
    case ValueType::Json:
      if (!payload.isObject()) malformed(what + QStringLiteral(" is not a JSON object"));
      return Value::json(payload.toObject());
    case ValueType::DataSet:
      return Value::dataSet(readDataSet(payload));
  }
  return {};
}

// Parses an answer; an error answer raises the service's own text.
QJsonObject readAnswer(const QByteArray& body) {
  // An error member takes precedence over any other content: its text, or empty text if it is not
  // a string, is thrown as ServiceError.
  const auto object = parseObject(body);
  if (!object) malformed(QStringLiteral("the answer is not a JSON object"));
  const QJsonValue error = object->value(u"error");
  if (!error.isUndefined()) throw ServiceError(error.toString());
  return *object;
}

// Reads count decimal digits starting at from; a non-digit clears ok but the loop keeps going, so
// the caller checks ok once after all groups are parsed. The caller must ensure the range lies
// inside the text.
int parseDigits(QStringView text, qsizetype from, qsizetype count, bool& ok) {
  int v = 0;
  for (qsizetype i = from; i < from + count; ++i) {
    const char16_t c = text[i].unicode();
    if (c < u'0' || c > u'9') ok = false;
    v = v * 10 + (c - u'0');
  }
  return v;
}

}  // namespace

QString typeName(ValueType type) {
  return QString::fromLatin1(kTypeNames[static_cast<std::size_t>(type)]);
}

std::optional<ValueType> typeFromName(const QString& name) {
  for (std::size_t i = 0; i < kTypeNames.size(); ++i) {
    if (name == QLatin1String(kTypeNames[i])) return static_cast<ValueType>(i);
  }
  return std::nullopt;
}

// Writes year, month, day, hour, minute, second and milliseconds zero-padded with no time zone;
// for example 5 ms is written as ".005".
QString dateTimeToWire(const QDateTime& value) {
  const QDate d = value.date();
  const QTime t = value.time();
  char buf[32];
  const int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", d.year(), d.month(),
                              d.day(), t.hour(), t.minute(), t.second(), t.msec());
  return QString::fromLatin1(buf, n);
}

// Accepts only exactly 23 characters with separators at fixed positions; a wrong separator, a
// non-digit, or an out-of-range part such as month 13 gives nullopt.
std::optional<QDateTime> dateTimeFromWire(const QString& text) {
  // yyyy-MM-ddTHH:mm:ss.zzz, parsed by hand: a list load reads thousands of them.
  if (text.size() != 23 || text[4] != u'-' || text[7] != u'-' || text[10] != u'T' || text[13] != u':' ||
      text[16] != u':' || text[19] != u'.') {
    return std::nullopt;
  }
  bool ok = true;
  // All seven groups are parsed before ok is checked; a group with a non-digit yields a
  // meaningless number, but ok is then false.
  const QDate date(parseDigits(text, 0, 4, ok), parseDigits(text, 5, 2, ok), parseDigits(text, 8, 2, ok));
  const QTime time(parseDigits(text, 11, 2, ok), parseDigits(text, 14, 2, ok), parseDigits(text, 17, 2, ok),
                   parseDigits(text, 20, 3, ok));
  if (!ok || !date.isValid() || !time.isValid()) return std::nullopt;
  return QDateTime(date, time);
}

// --- client side ---------------------------------------------------------------------------------

QByteArray encodeHello() {
  // Sends the client's protocol number; the service answers with its own, which decodeHelloAnswer
  // compares.
  JsonOut out;
  out.raw("{\"op\":\"hello\",");
  out.key("protocol");
  out.number(kProtocolVersion);
  out.raw('}');
  return out.take();
}

QByteArray encodeDescribe(const QString& method) {
  JsonOut out;
  out.raw("{\"op\":\"describe\",");
  out.key("method");
  out.string(method);
  out.raw('}');
  return out.take();
}

// Each argument becomes one type/value object in order; decodeRequest reads them back in the same
// order.
QByteArray encodeCall(const QString& method, const std::vector<Value>& args) {
  JsonOut out;
  out.raw("{\"op\":\"call\",");
  out.key("method");
  out.string(method);
  out.raw(',');
  out.key("args");
  out.raw('[');
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out.raw(',');
    out.raw('{');
    writeValue(out, args[i]);
    out.raw('}');
  }
  out.raw("]}");
  return out.take();
}

// Throws WireError unless the service reports exactly kProtocolVersion; on success nothing is
// returned.
void decodeHelloAnswer(const QByteArray& body) {
  const QJsonObject answer = readAnswer(body);
  const int protocol = readInt32(answer.value(u"protocol"), QStringLiteral("protocol"));
  if (protocol != kProtocolVersion) {
    throw WireError(
        QStringLiteral("The server speaks protocol %1, not %2").arg(protocol).arg(kProtocolVersion));
  }
}

// Each parameter needs a text name, a non-null type and one of the four direction names; anything
// else throws.
std::vector<ParamDesc> decodeDescribeAnswer(const QByteArray& body) {
  const QJsonObject answer = readAnswer(body);
  const QJsonValue params = answer.value(u"params");
  if (!params.isArray()) malformed(QStringLiteral("the description lacks its parameters"));
  std::vector<ParamDesc> result;
  for (const QJsonValue& p : params.toArray()) {
    const QJsonObject o = p.toObject();
    ParamDesc desc;
    desc.name = readString(o.value(u"name"), QStringLiteral("parameter name"));
    const auto type = typeFromName(o.value(u"type").toString());
    if (!type || *type == ValueType::Null)
      malformed(QStringLiteral("parameter %1 has a bad type").arg(desc.name));
    desc.type = *type;
    const QString direction = o.value(u"direction").toString();
    bool known = false;
    for (std::size_t i = 0; i < kDirectionNames.size(); ++i) {
      if (direction == QLatin1String(kDirectionNames[i])) {
        desc.direction = static_cast<Direction>(i);
        known = true;
      }
    }
    if (!known) malformed(QStringLiteral("parameter %1 has a bad direction").arg(desc.name));
    result.push_back(std::move(desc));
  }
  return result;
}

// Each entry pairs an index with a value; readValue reads the same object and ignores the index
// member.
std::vector<std::pair<int, Value>> decodeCallAnswer(const QByteArray& body) {
  const QJsonObject answer = readAnswer(body);
  const QJsonValue out = answer.value(u"out");
  if (!out.isArray()) malformed(QStringLiteral("the answer lacks its values"));
  std::vector<std::pair<int, Value>> result;
  for (const QJsonValue& v : out.toArray()) {
    const int index = readInt32(v.toObject().value(u"index"), QStringLiteral("value index"));
    result.emplace_back(index, readValue(v, QStringLiteral("value %1").arg(index)));
  }
  return result;
}

// --- service side --------------------------------------------------------------------------------

std::optional<QJsonObject> parseObject(const QByteArray& body) {
  // Returns nullopt both for text that does not parse and for valid JSON whose top level is not an
  // object.
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  return doc.object();
}

// Hello needs only a protocol number; describe and call need a method name, and call also needs an
// args array whose elements are read as values in order. Any other op throws.
Request decodeRequest(const QJsonObject& message) {
  Request request;
  const QString op = message.value(u"op").toString();
  if (op == u"hello") {
    request.kind = Request::Kind::Hello;
    request.protocol = readInt32(message.value(u"protocol"), QStringLiteral("protocol"));
    return request;
  }
  if (op != u"describe" && op != u"call") malformed(QStringLiteral("unknown operation '%1'").arg(op));
  request.kind = op == u"call" ? Request::Kind::Call : Request::Kind::Describe;
  request.method = readString(message.value(u"method"), QStringLiteral("method"));
  if (request.kind == Request::Kind::Call) {
    const QJsonValue args = message.value(u"args");
    if (!args.isArray()) malformed(QStringLiteral("the call lacks its arguments"));
    const QJsonArray array = args.toArray();
    for (qsizetype i = 0; i < array.size(); ++i) {
      request.args.push_back(readValue(array[i], QStringLiteral("argument %1").arg(i)));
    }
  }
  return request;
}

QByteArray encodeHelloAnswer() {
  JsonOut out;
  out.raw('{');
  out.key("protocol");
  out.number(kProtocolVersion);
  out.raw('}');
  return out.take();
}

// Each direction is written by its position in kDirectionNames, the same table
// decodeDescribeAnswer matches against.
QByteArray encodeDescribeAnswer(const std::vector<ParamDesc>& params) {
  JsonOut out;
  out.raw('{');
  out.key("params");
  out.raw('[');
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (i > 0) out.raw(',');
    out.raw('{');
    out.key("name");
    out.string(params[i].name);
    out.raw(',');
    out.key("type");
    out.string(typeName(params[i].type));
    out.raw(',');
    out.key("direction");
    out.string(QString::fromLatin1(kDirectionNames[static_cast<std::size_t>(params[i].direction)]));
    out.raw('}');
  }
  out.raw("]}");
  return out.take();
}

// The index precedes the value members inside one object, the layout decodeCallAnswer reads.
QByteArray encodeCallAnswer(const std::vector<std::pair<int, Value>>& values) {
  JsonOut out;
  out.raw('{');
  out.key("out");
  out.raw('[');
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out.raw(',');
    out.raw('{');
    out.key("index");
    out.number(values[i].first);
    out.raw(',');
    writeValue(out, values[i].second);
    out.raw('}');
  }
  out.raw("]}");
  return out.take();
}

// The error member is what readAnswer looks for on the client side before it throws ServiceError.
QByteArray encodeError(const QString& message) {
  JsonOut out;
  out.raw('{');
  out.key("error");
  out.string(message);
  out.raw('}');
  return out.take();
}

}  // namespace wire
