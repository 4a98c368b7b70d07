/*
 * Encodes and decodes the JSON messages of the wire protocol: hello, describe and call requests,
 * their answers and error answers, with values typed by name and datasets of typed rows. Writers
 * build text directly in a JsonOut byte buffer, and readers check a parsed QJsonObject field by
 * field, throwing WireError for malformed input and ServiceError for an answer that carries an
 * error. A call answer whose last value is a large dataset is split, by encodeCallAnswerFrames or
 * by RowFrameWriter, into a first frame marked "more", row frames of about frameBytes each, and an
 * end frame with the row count. decodeCallAnswer pulls those frames through NextFrame in the same
 * order. Each row frame goes through the hand-written RowFrameReader first, and through the
 * general decoder when that gives up.
 */
#include "platform/wire/WireCodec.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace wire {
namespace {

// typeName and typeFromName both index this by the ValueType enumerator value, so the order here
// must match the enum's order.
constexpr std::array<const char*, 7> kTypeNames = {"null",     "text", "int32",  "boolean",
                                                   "datetime", "json", "dataset"};
// As a row budget it never stops writeRows, because out.size() cannot reach it, so the whole
// dataset is written into one frame.
constexpr qsizetype kUnbounded = std::numeric_limits<qsizetype>::max();
// decodeDescribeAnswer and encodeDescribeAnswer index this by the Direction value, so its order
// must match that enum.
constexpr std::array<const char*, 4> kDirectionNames = {"in", "inout", "out", "result"};

// Writes JSON text directly into one growing buffer: list answers are large, and a tree of
// QJsonValues or an append per character would cost several times as much.
class JsonOut {
 public:
  qsizetype size() const { return size_; }
  // Cuts off the spare capacity past size_ and moves the buffer out. size_ is not reset, so a
  // caller that goes on writing must assign a fresh JsonOut, as RowFrameWriter::flush does.
  QByteArray take() {
    buffer_.truncate(size_);
    return std::move(buffer_);
  }
  // Grows only the buffer, not size_, so later writes totalling up to n bytes need no
  // reallocation. It never shrinks the buffer.
  void reserve(qsizetype n) { buffer_.resize(std::max(buffer_.size(), n)); }
  void raw(const char* text) { put(text, std::strlen(text)); }
  void raw(char c) {
    *room(1) = c;
    ++size_;
  }
  // Writes the name as it is, with no escaping; every caller passes a plain ASCII literal.
  void key(const char* name) {
    raw('"');
    raw(name);
    raw("\":");
  }
  void number(std::int64_t v) {
    // std::to_chars needs at most 20 characters for an int64 (19 digits and a sign), so 24 bytes
    // always suffice.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
    put(digits, static_cast<std::size_t>(end - digits));
  }
  void boolean(bool v) { raw(v ? "true" : "false"); }
  void string(QStringView text);
  void utf8String(QByteArrayView text);  // text that is UTF-8 already
  void jsonObject(const QJsonObject& object) {
    // Goes through QJsonDocument's compact text, so the object is written in one piece with no
    // spaces.
    const QByteArray json = QJsonDocument(object).toJson(QJsonDocument::Compact);
    put(json.constData(), static_cast<std::size_t>(json.size()));
  }

 private:
  // Room for n more bytes at the end; the caller moves size_ past what it wrote.
  char* room(qsizetype n) {
    // Doubling keeps appends amortised constant, and the added 256 gives headroom when the buffer
    // is small: an empty buffer asked for 10 bytes grows to 266. The returned pointer is valid
    // only until the next call that can grow the buffer.
    if (size_ + n > buffer_.size()) buffer_.resize(std::max(buffer_.size() * 2, size_ + n + 256));
    return buffer_.data() + size_;
  }
  void put(const char* data, std::size_t n) {
    // Copies first and then advances size_, which is the order room() expects of its callers.
    std::memcpy(room(static_cast<qsizetype>(n)), data, n);
    size_ += static_cast<qsizetype>(n);
  }

  QByteArray buffer_;
  qsizetype size_ = 0;
};

// Writes one code point as two to four UTF-8 bytes. Callers pass only values of U+0080 and above,
// since putAscii takes the rest. U+00E9 takes the first branch: 0xC0|(0xE9>>6) gives 0xC3, and the
// final line gives 0x80|(0xE9&0x3F), that is 0xA9.
char* putCodePoint(char* p, char32_t cp) {
  if (cp < 0x800) {
    *p++ = static_cast<char>(0xC0 | (cp >> 6));
  } else if (cp < 0x10000) {
    *p++ = static_cast<char>(0xE0 | (cp >> 12));
    *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  } else {
    *p++ = static_cast<char>(0xF0 | (cp >> 18));
    *p++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  }
  *p++ = static_cast<char>(0x80 | (cp & 0x3F));
  // Returns the position after the bytes written, so successive calls chain through p.
  return p;
}

// Writes one character below U+0080, escaped where JSON needs it.
char* putAscii(char* p, char16_t u) {
  static constexpr char kHex[] = "0123456789abcdef";
  // A quote or a backslash gets a backslash in front, then falls through to the plain write below,
  // two bytes in all.
  if (u == u'"' || u == u'\\') {
    *p++ = '\\';
  } else if (u < 0x20) {
    std::memcpy(p, "\\u00", 4);
    p[4] = kHex[u >> 4];
    p[5] = kHex[u & 0xF];
    return p + 6;
  }
  *p++ = static_cast<char>(u);
  return p;
}

void JsonOut::string(QStringView text) {
  const qsizetype n = text.size();
  // An ASCII escape takes up to six bytes, any other BMP character three, and a surrogate pair
  // four bytes for its two units. Reserving the whole bound once lets the loop write through a raw
  // pointer with no further checks.
  char* const start = room(6 * n + 2);  // at most six bytes per code unit (\u001f)
  char* p = start;
  *p++ = '"';
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t u = text[i].unicode();
    if (u < 0x80) {
      p = putAscii(p, u);
    } else if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) {
      p = putCodePoint(p, QChar::surrogateToUcs4(u, text[i + 1].unicode()));
      ++i;
    } else {
      p = putCodePoint(
          p, QChar::isSurrogate(u) ? char32_t{0xFFFD} : char32_t{u});  // a lone surrogate has no UTF-8 form
    }
  }
  *p++ = '"';
  // size_ moves only by the bytes actually written, leaving the rest of the reserved room for
  // later writes.
  size_ += p - start;
}

void JsonOut::utf8String(QByteArrayView text) {
  // Bytes of 0x80 and above pass through untouched and are taken to be UTF-8 already. Only ASCII
  // controls, quotes and backslashes are escaped, so six bytes per input byte is again enough.
  char* const start = room(6 * text.size() + 2);
  char* p = start;
  *p++ = '"';
  // Runs that need no escape are copied whole.
  const char* run = text.data();
  const char* const end = run + text.size();
  for (const char* c = run; c != end; ++c) {
    const auto u = static_cast<unsigned char>(*c);
    if (u >= 0x20 && u != '"' && u != '\\') continue;
    // Copies the clean run that ends before the byte needing an escape, writes that escape, and
    // starts the next run just after it.
    std::memcpy(p, run, static_cast<std::size_t>(c - run));
    p = putAscii(p + (c - run), u);
    run = c + 1;
  }
  // The last run, up to the end of the text, still has to be copied.
  std::memcpy(p, run, static_cast<std::size_t>(end - run));
  p += end - run;
  *p++ = '"';
  size_ += p - start;
}

// Any field type not named here goes out as text. fieldTypeFromName maps these four names back.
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

// An unknown name gives nullopt, which readDataSet reports as a bad field.
std::optional<TFieldType> fieldTypeFromName(const QString& name) {
  if (name == u"text") return TFieldType::ftString;
  if (name == u"int32") return TFieldType::ftInteger;
  if (name == u"boolean") return TFieldType::ftBoolean;
  if (name == u"datetime") return TFieldType::ftDateTime;
  return std::nullopt;
}

// A cell is written by the field's declared type, not by its QVariant's own type. An invalid
// QVariant stands for null.
void writeCell(JsonOut& out, TFieldType type, const QVariant& cell) {
  if (!cell.isValid()) {
    out.raw("null");
    return;
  }
  // The service hands stored text on as its UTF-8 bytes, date-times as their wire text: a large
  // list is then written without converting each cell twice.
  if (cell.typeId() == QMetaType::QByteArray) {
    // A QByteArray cell is written as a JSON string whatever the field type, with its bytes taken
    // as UTF-8.
    out.utf8String(*static_cast<const QByteArray*>(cell.constData()));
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
      // An invalid date-time is written as null, not as text that the reader would refuse.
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

// Writes rows from next onward and leaves next at the first row not written. The budget is
// compared with the whole buffer, including what came before the rows, and is checked before each
// row. So when rows remain at least one is written, and a frame can pass the budget by one row:
// with a budget of 1000, a buffer of 990 bytes still takes another row, but one of 1010 does not.
void writeRows(JsonOut& out, const DataTable& table, std::size_t& next, qsizetype budget) {
  out.raw('[');
  for (const std::size_t first = next; next < table.rows.size() && (next == first || out.size() < budget);
       ++next) {
    if (next > first) out.raw(',');
    out.raw('[');
    const auto& row = table.rows[next];
    for (std::size_t f = 0; f < table.fields.size(); ++f) {
      if (f > 0) out.raw(',');
      // A row shorter than the field list is padded with nulls, so each written row has one cell
      // per field, as appendRows requires.
      writeCell(out, table.fields[f].DataType, f < row.size() ? row[f] : QVariant());
    }
    out.raw(']');
  }
  out.raw(']');
}

// `{"fields":[...],` of a dataset value.
void writeFields(JsonOut& out, const std::vector<TFieldDef>& fields) {
  // Leaves the object open after a comma; the caller writes "rows" next and closes the brace.
  out.raw('{');
  out.key("fields");
  out.raw('[');
  for (std::size_t f = 0; f < fields.size(); ++f) {
    if (f > 0) out.raw(',');
    out.raw('{');
    out.key("name");
    out.string(fields[f].Name);
    out.raw(',');
    out.key("type");
    out.raw('"');
    out.raw(fieldTypeName(fields[f].DataType));
    out.raw('"');
    out.raw('}');
  }
  out.raw("],");
}

// A dataset whose rows all follow in the frames written already.
void writeRowFramesHead(JsonOut& out, const RowFrames& rows) {
  out.key("type");
  out.raw("\"dataset\",");
  out.key("value");
  writeFields(out, rows.fields);
  // The rows travel in frames built earlier, so the head carries none and always sets "more";
  // those frames and the end frame follow.
  out.raw("\"rows\":[],\"more\":true}");
}

// The count lets the reader check that no row went missing: decodeCallAnswer compares it with the
// rows it has collected.
QByteArray endFrame(std::int64_t count) {
  JsonOut end;
  end.raw("{\"end\":true,");
  end.key("count");
  end.number(count);
  end.raw('}');
  return end.take();
}

// Writes the fields and as many rows as fit within `budget` bytes of out; `next` is left at the
// first row not written, and the dataset says "more" when rows remain.
void writeDataSet(JsonOut& out, const DataTable& table, std::size_t& next, qsizetype budget) {
  writeFields(out, table.fields);
  out.key("rows");
  writeRows(out, table, next, budget);
  // "more" is written only when rows remain, and a missing "more" reads as false.
  if (next < table.rows.size()) out.raw(",\"more\":true");
  out.raw('}');
}

// `next` and `budget` apply to a dataset value: see writeDataSet.
void writeValue(JsonOut& out, const Value& value, std::size_t& next, qsizetype budget) {
  // Writes a value object's members without its braces, which the caller supplies. A null value
  // carries only its type, and readValue does not look for a payload there.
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
      // Only a dataset can stop early; every other type is written whole.
      writeDataSet(out, value.asDataSet(), next, budget);
      break;
    case ValueType::Null:
      break;
  }
}

// --- reading --------------------------------------------------------------------------------------

[[noreturn]] void malformed(const QString& what) {
  // Every decoding error passes through here, so each message starts the same way. The function
  // never returns.
  throw WireError(QStringLiteral("Malformed message: ") + what);
}

// The readers take a QJsonValue or, inside arrays, a QJsonValueConstRef, which reads the parsed
// document in place instead of copying each cell out first.
template <class Json>
std::int32_t readInt32(const Json& v, const QString& what) {
  // JSON numbers arrive as doubles, and only integral values within the int32 range pass: 3.0
  // gives 3, while 3.5 and 2147483648 are refused. NaN fails the floor test because it is unequal
  // to itself.
  if (!v.isDouble()) malformed(what + QStringLiteral(" is not a number"));
  const double d = v.toDouble();
  if (d != std::floor(d) || d < std::numeric_limits<std::int32_t>::min() ||
      d > std::numeric_limits<std::int32_t>::max()) {
    malformed(what + QStringLiteral(" is not a 32-bit integer"));
  }
  return static_cast<std::int32_t>(d);
}

template <class Json>
QString readString(const Json& v, const QString& what) {
  // Numbers and other types are not converted; anything but a JSON string is malformed.
  if (!v.isString()) malformed(what + QStringLiteral(" is not text"));
  return v.toString();
}

template <class Json>
QDateTime readDateTime(const Json& v, const QString& what) {
  // Only the exact 23-character wire form is accepted; see wallClockFrom.
  const auto dt = dateTimeFromWire(readString(v, what));
  if (!dt) malformed(what + QStringLiteral(" is not a date-time"));
  return *dt;
}

QVariant readCell(QJsonValueConstRef v, TFieldType type, const QString& what) {
  // JSON null becomes an invalid QVariant, the same value that writeCell writes back as null.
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

void appendRows(const QJsonValue& rowsValue, DataTable& table) {
  if (!rowsValue.isArray()) malformed(QStringLiteral("dataset lacks its rows"));
  const QJsonArray rows = rowsValue.toArray();
  const std::size_t width = table.fields.size();
  // Reserves room for all of this frame's rows in one step, not row by row.
  table.rows.reserve(table.rows.size() + static_cast<std::size_t>(rows.size()), width);
  for (const QJsonValueConstRef r : rows) {
    // toArray on a non-array gives an empty array. The isArray test below rejects that row anyway.
    const QJsonArray cells = r.toArray();
    if (!r.isArray() || static_cast<std::size_t>(cells.size()) != width) {
      // The row number is table.rows.size(), which counts the rows of all frames appended so far,
      // so it gives the row's place in the whole dataset.
      malformed(QStringLiteral("dataset row %1 does not have %2 cells").arg(table.rows.size()).arg(width));
    }
    const DataRows::Row row = table.rows.appendRow(width);
    std::size_t f = 0;
    for (const QJsonValueConstRef cell : cells) {
      // The field's name serves as the description in any error about this cell.
      row[f] = readCell(cell, table.fields[f].DataType, table.fields[f].Name);
      ++f;
    }
  }
}

// `more` is set when the dataset goes on in row frames.
DataTable readDataSet(const QJsonValue& v, bool* more) {
  if (!v.isObject()) malformed(QStringLiteral("dataset is not an object"));
  const QJsonObject o = v.toObject();
  const QJsonValue fieldsValue = o.value(u"fields");
  // The four names fieldTypeFromName knows are the only field types accepted, and the rows are
  // then read against them.
  if (!fieldsValue.isArray()) malformed(QStringLiteral("dataset lacks fields or rows"));
  DataTable table;
  for (const QJsonValue& f : fieldsValue.toArray()) {
    const QJsonObject field = f.toObject();
    const auto type = fieldTypeFromName(field.value(u"type").toString());
    if (!field.value(u"name").isString() || !type) malformed(QStringLiteral("bad dataset field"));
    table.fields.push_back({field.value(u"name").toString(), *type});
  }
  appendRows(o.value(u"rows"), table);
  // A missing "more" reads as false, and so does any value that is not a Boolean.
  if (more != nullptr) *more = o.value(u"more").toBool();
  return table;
}

Value readValue(const QJsonValue& v, const QString& what, bool* more = nullptr) {
  if (!v.isObject()) malformed(what + QStringLiteral(" is not a value"));
  const QJsonObject o = v.toObject();
  const auto type = typeFromName(o.value(u"type").toString());
  if (!type) malformed(what + QStringLiteral(" has an unknown type"));
  // When "value" is absent this is an undefined value, which every reader below refuses; Null does
  // not read it.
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
      // A dataset is the only type that can report more, and only when the caller passes a flag.
      return Value::dataSet(readDataSet(payload, more));
  }
  // Reached only for a ValueType outside the enumerators, which typeFromName cannot produce.
  return {};
}

// Parses an answer; an error answer raises the service's own text.
QJsonObject readAnswer(const QByteArray& body) {
  const auto object = parseObject(body);
  if (!object) malformed(QStringLiteral("the answer is not a JSON object"));
  const QJsonValue error = object->value(u"error");
  // The presence of "error" alone makes this an error answer, whatever its value. Text that is
  // empty or not a string gives kNoErrorText.
  if (!error.isUndefined()) {
    const QString text = error.toString();
    throw ServiceError(text.isEmpty() ? QString::fromUtf16(kNoErrorText) : text);
  }
  return *object;
}

// The greeting's optional session identifier, both ways.
void writeSession(JsonOut& out, const QString& session) {
  // An empty session is left out, and readSession turns an absent key back into an empty string,
  // so an empty session round-trips.
  if (session.isEmpty()) return;
  out.raw(',');
  out.key("session");
  out.string(session);
}

QString readSession(const QJsonObject& message) {
  const QJsonValue session = message.value(u"session");
  if (session.isUndefined()) return {};
  // A session that is present but not a string is malformed.
  return readString(session, QStringLiteral("session"));
}

// These overloads let parseDigits and wallClockFrom read both QStringView and raw QByteArrayView
// with one template. The byte version casts to unsigned, so bytes at or above 0x80 never turn into
// negative values.
char16_t unitAt(QStringView text, qsizetype i) {
  return text[i].unicode();
}
char16_t unitAt(QByteArrayView text, qsizetype i) {
  return static_cast<unsigned char>(text[i]);
}

template <class View>
int parseDigits(View text, qsizetype from, qsizetype count, bool& ok) {
  // A non-digit clears ok, but the loop goes on; callers test ok once, after every field is
  // parsed. For "0042" the result is 42.
  int v = 0;
  for (qsizetype i = from; i < from + count; ++i) {
    const char16_t c = unitAt(text, i);
    if (c < u'0' || c > u'9') ok = false;
    v = v * 10 + (c - u'0');
  }
  return v;
}

// yyyy-MM-ddTHH:mm:ss.zzz, parsed by hand: a list load reads thousands of them.
template <class View>
std::optional<QDateTime> wallClockFrom(View text) {
  // The length and every separator position are checked first, so each digit group below sits at a
  // fixed offset.
  if (text.size() != 23 || unitAt(text, 4) != u'-' || unitAt(text, 7) != u'-' || unitAt(text, 10) != u'T' ||
      unitAt(text, 13) != u':' || unitAt(text, 16) != u':' || unitAt(text, 19) != u'.') {
    return std::nullopt;
  }
  bool ok = true;
  const QDate date(parseDigits(text, 0, 4, ok), parseDigits(text, 5, 2, ok), parseDigits(text, 8, 2, ok));
  const QTime time(parseDigits(text, 11, 2, ok), parseDigits(text, 14, 2, ok), parseDigits(text, 17, 2, ok),
                   parseDigits(text, 20, 3, ok));
  // QDate and QTime validity catch fields that pass the digit check but are out of range, such as
  // month 13 or minute 61.
  if (!ok || !date.isValid() || !time.isValid()) return std::nullopt;
  // The result is always labelled UTC, and no time-zone conversion happens when writing or
  // reading.
  return QDateTime(date, time, Qt::UTC);
}

// Reads a row frame {"rows":[[cell, ...], ...]} straight from its bytes into the table: a list
// load reads hundreds of thousands of cells, and a document tree of them would cost several times
// as much. Anything it does not expect (another shape, a bad cell) makes it give up, and the frame
// is then read by the general decoder, which says what is wrong.
class RowFrameReader {
 public:
  // The reader holds only pointers into the frame, so the frame's bytes must outlive it.
  RowFrameReader(QByteArrayView frame, DataTable& table)
      : p_(frame.data()), end_(frame.data() + frame.size()), table_(table) {}

  bool read() {
    // On any failure the rows appended by this call are dropped by resizing back to this count.
    // The general decoder then rereads the same frame into an unchanged table.
    const std::size_t before = table_.rows.size();
    if (!literal("{") || !literal("\"rows\"") || !literal(":") || !literal("[")) return false;
    // An empty row list is a valid frame.
    if (literal("]")) return close();
    do {
      if (!row()) {
        table_.rows.resize(before);
        return false;
      }
    } while (literal(","));
    if (!literal("]") || !close()) {
      table_.rows.resize(before);
      return false;
    }
    return true;
  }

 private:
  // Only whitespace may follow the closing brace. Any further member or trailing text makes the
  // fast path give up.
  bool close() { return literal("}") && (blanks(), p_ == end_); }

  void blanks() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  // Skips whitespace before matching, so callers need not call blanks first. The position moves
  // only on a match.
  bool literal(std::string_view text) {
    blanks();
    if (static_cast<std::size_t>(end_ - p_) < text.size() || std::memcmp(p_, text.data(), text.size()) != 0)
      return false;
    p_ += text.size();
    return true;
  }

  bool row() {
    const std::size_t width = table_.fields.size();
    if (!literal("[")) return false;
    // Cells are read in place; a row that fails is dropped with the whole frame.
    const DataRows::Row cells = table_.rows.appendRow(width);
    for (std::size_t f = 0; f < width; ++f) {
      // A row needs exactly one cell per field: too few cells fail at the missing comma, too many
      // at the closing bracket.
      if (f > 0 && !literal(",")) return false;
      if (!cell(table_.fields[f].DataType, cells[f])) return false;
    }
    return literal("]");
  }

  bool cell(TFieldType type, QVariant& value) {
    blanks();
    // A null leaves the cell as appendRow made it.
    if (literal("null")) return true;
    switch (type) {
      case TFieldType::ftInteger:
        return integer(value);
      case TFieldType::ftBoolean:
        if (literal("true")) {
          value = true;
        } else if (literal("false")) {
          value = false;
        } else {
          return false;
        }
        return true;
      case TFieldType::ftDateTime: {
        // A date-time cell must be the plain 23-character form with no escapes; anything else
        // falls back to the general decoder.
        QByteArrayView raw;
        if (!rawString(raw)) return false;
        const auto dt = wallClockFrom(raw);
        if (!dt) return false;
        value = *dt;
        return true;
      }
      default: {
        QString text;
        if (!string(text)) return false;
        value = std::move(text);
        return true;
      }
    }
  }

  bool integer(QVariant& value) {
    // The sign and the first digit are checked by hand. from_chars on a double then takes the
    // whole JSON number, fraction and exponent included, and only integral int32 values are kept:
    // "12.0" gives 12 and "1e3" gives 1000, while "1.5" fails.
    if (p_ == end_ || !(*p_ == '-' || (*p_ >= '0' && *p_ <= '9'))) return false;
    if (*p_ == '-' && (p_ + 1 == end_ || p_[1] < '0' || p_[1] > '9')) return false;
    double d = 0;
    const auto [next, error] = std::from_chars(p_, end_, d);
    if (error != std::errc() || d != std::floor(d) || d < std::numeric_limits<std::int32_t>::min() ||
        d > std::numeric_limits<std::int32_t>::max()) {
      return false;
    }
    // The position moves only once the number is accepted.
    p_ = next;
    value = static_cast<std::int32_t>(d);
    return true;
  }

  // A string without escapes, as its bytes.
  bool rawString(QByteArrayView& raw) {
    // The view points into the frame, so it is valid only as long as the frame is.
    if (p_ == end_ || *p_ != '"') return false;
    const char* start = ++p_;
    while (p_ != end_ && *p_ != '"' && *p_ != '\\' && static_cast<unsigned char>(*p_) >= 0x20) ++p_;
    if (p_ == end_ || *p_ != '"') return false;
    raw = QByteArrayView(start, p_ - start);
    ++p_;
    return true;
  }

  bool string(QString& text) {
    if (p_ == end_ || *p_ != '"') return false;
    ++p_;
    // Each run without escapes is decoded from UTF-8 in one call. Escapes are appended one at a
    // time between runs.
    const char* run = p_;
    for (;;) {
      while (p_ != end_ && *p_ != '"' && *p_ != '\\' && static_cast<unsigned char>(*p_) >= 0x20) ++p_;
      // A raw control character or a missing closing quote fails, since JSON forbids both.
      if (p_ == end_ || static_cast<unsigned char>(*p_) < 0x20) return false;
      if (*p_ == '"') {
        // A string without escapes is built once, by assignment, instead of being appended to an
        // empty string.
        if (text.isEmpty()) {
          text = QString::fromUtf8(run, p_ - run);
        } else {
          text += QString::fromUtf8(run, p_ - run);
        }
        ++p_;
        return true;
      }
      text += QString::fromUtf8(run, p_ - run);
      if (!escape(text)) return false;
      run = p_;
    }
  }

  bool escape(QString& text) {
    // Expects p_ on the backslash and consumes it together with the escape letter.
    if (end_ - p_ < 2) return false;
    const char c = p_[1];
    p_ += 2;
    switch (c) {
      case '"':
      case '\\':
      case '/':
        text += QLatin1Char(c);
        return true;
      case 'b':
        text += u'\b';
        return true;
      case 'f':
        text += u'\f';
        return true;
      case 'n':
        text += u'\n';
        return true;
      case 'r':
        text += u'\r';
        return true;
      case 't':
        text += u'\t';
        return true;
      case 'u': {
        if (end_ - p_ < 4) return false;
        unsigned unit = 0;
        const auto [next, error] = std::from_chars(p_, p_ + 4, unit, 16);
        if (error != std::errc() || next != p_ + 4) return false;
        p_ += 4;
        text += QChar(static_cast<char16_t>(unit));
        return true;
      }
      default:
        return false;
    }
  }

  // p_ is the read position and advances only over accepted input; end_ is one past the frame's
  // last byte.
  const char* p_;
  const char* end_;
  DataTable& table_;
};

}  // namespace

QString typeName(ValueType type) {
  // Indexes kTypeNames by the enumerator value, so the order rule noted there applies.
  return QString::fromLatin1(kTypeNames[static_cast<std::size_t>(type)]);
}

std::optional<ValueType> typeFromName(const QString& name) {
  for (std::size_t i = 0; i < kTypeNames.size(); ++i) {
    // The index of the matching name is the enumerator value, so nullopt means the name is none of
    // the seven.
    if (name == QLatin1String(kTypeNames[i])) return static_cast<ValueType>(i);
  }
  return std::nullopt;
}

QString dateTimeToWire(const QDateTime& value) {
  const QDate d = value.date();
  const QTime t = value.time();
  char buf[32];
  // Writes the date and time fields as they are, without converting to UTC, in the fixed form that
  // wallClockFrom reads back.
  const int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", d.year(), d.month(),
                              d.day(), t.hour(), t.minute(), t.second(), t.msec());
  return QString::fromLatin1(buf, n);
}

std::optional<QDateTime> dateTimeFromWire(const QString& text) {
  return wallClockFrom(QStringView(text));
}

// --- client side ---------------------------------------------------------------------------------

QByteArray encodeHello(const QString& session) {
  JsonOut out;
  out.raw("{\"op\":\"hello\",");
  out.key("protocol");
  // decodeRequest reads this number into Request::protocol. The session is added only when it is
  // not empty.
  out.number(kProtocolVersion);
  writeSession(out, session);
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
    std::size_t next = 0;
    // Arguments are never split into row frames: the budget is unbounded, and next is discarded.
    writeValue(out, args[i], next, kUnbounded);
    out.raw('}');
  }
  out.raw("]}");
  return out.take();
}

QString decodeHelloAnswer(const QByteArray& body) {
  const QJsonObject answer = readAnswer(body);
  const int protocol = readInt32(answer.value(u"protocol"), QStringLiteral("protocol"));
  // A version mismatch is a WireError with its own text, not a malformed message.
  if (protocol != kProtocolVersion) {
    throw WireError(
        QStringLiteral("The server speaks protocol %1, not %2").arg(protocol).arg(kProtocolVersion));
  }
  return readSession(answer);
}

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
    // Null is not a parameter type, so it is refused along with unknown names.
    if (!type || *type == ValueType::Null)
      malformed(QStringLiteral("parameter %1 has a bad type").arg(desc.name));
    desc.type = *type;
    const QString direction = o.value(u"direction").toString();
    bool known = false;
    // Every entry is compared, but the names are distinct, so at most one of them matches.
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

std::vector<std::pair<int, Value>> decodeCallAnswer(const QByteArray& body, const NextFrame& next) {
  std::vector<std::pair<int, Value>> result;
  bool more = false;
  {
    // The parsed answer lives only in this block, so its document is released before any row frame
    // is read.
    const QJsonObject answer = readAnswer(body);
    const QJsonValue out = answer.value(u"out");
    if (!out.isArray()) malformed(QStringLiteral("the answer lacks its values"));
    const QJsonArray values = out.toArray();
    for (qsizetype i = 0; i < values.size(); ++i) {
      const QJsonValue v = values[i];
      // The index comes from the value's own object; a missing or non-integral one is malformed.
      const int index = readInt32(v.toObject().value(u"index"), QStringLiteral("value index"));
      // Only the last value may go on in row frames.
      result.emplace_back(index, readValue(v, QStringLiteral("value %1").arg(index),
                                           i + 1 == values.size() ? &more : nullptr));
    }
  }
  if (!more) return result;
  // Each row frame is decoded before the next is read, so only one frame is held at a time.
  DataTable table = result.back().second.takeDataSet();
  for (;;) {
    const QByteArray body = next();
    // When the fast path gives up, the table is as it was before, and the frame is parsed in full
    // below.
    if (RowFrameReader(body, table).read()) continue;
    // A frame that carries "error" throws ServiceError here, so the service can end a long answer
    // partway through.
    const QJsonObject frame = readAnswer(body);
    if (frame.value(u"end").toBool()) {
      const QJsonValue count = frame.value(u"count");
      // The count must equal the rows collected over all frames; a missing count, or one that is
      // not a number, also fails.
      if (!count.isDouble() || count.toDouble() != static_cast<double>(table.rows.size())) {
        malformed(QStringLiteral("the dataset ended after %1 rows, not %2")
                      .arg(table.rows.size())
                      .arg(count.toDouble()));
      }
      break;
    }
    // A frame that is not an end frame goes to the general decoder, which appends its rows or
    // throws with the reason.
    appendRows(frame.value(u"rows"), table);
  }
  // Releases the spare capacity left over from reserving frame by frame.
  table.rows.shrink_to_fit();
  result.back().second = Value::dataSet(std::move(table));
  return result;
}

std::vector<std::pair<int, Value>> decodeCallAnswer(const QByteArray& body) {
  // This NextFrame always throws, so an answer that says "more" is malformed wherever only one
  // frame is expected.
  return decodeCallAnswer(
      body, []() -> QByteArray { malformed(QStringLiteral("the answer goes on past its one frame")); });
}

// --- service side --------------------------------------------------------------------------------

std::optional<QJsonObject> parseObject(const QByteArray& body) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
  // A parse error and a top-level array or scalar both give nullopt.
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  return doc.object();
}

void checkRequestShape(const QByteArray& body) {
  // Counts containers and commas in the raw bytes without parsing them, so it can run before
  // parseObject. For {"args":[1,2]} it counts two containers and one comma.
  std::size_t containers = 0;
  std::size_t separators = 0;
  bool inString = false;
  for (qsizetype i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (inString) {
      // Inside a string a backslash skips the next byte, so an escaped quote does not end the
      // string, and brackets or commas inside text are never counted.
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      ++containers;
    } else if (c == ',') {
      ++separators;
    }
  }
  if (containers > kMaxRequestContainers || separators >= kMaxRequestValues) {
    malformed(QStringLiteral("the request holds more values than any request has"));
  }
}

Request decodeRequest(const QJsonObject& message) {
  Request request;
  const QString op = message.value(u"op").toString();
  if (op == u"hello") {
    // A hello needs only a protocol number, and its session is optional. Comparing the protocol
    // with kProtocolVersion is left to the caller.
    request.kind = Request::Kind::Hello;
    request.protocol = readInt32(message.value(u"protocol"), QStringLiteral("protocol"));
    request.session = readSession(message);
    return request;
  }
  // Any op other than hello, describe or call, a missing one included, is malformed.
  if (op != u"describe" && op != u"call") malformed(QStringLiteral("unknown operation '%1'").arg(op));
  request.kind = op == u"call" ? Request::Kind::Call : Request::Kind::Describe;
  request.method = readString(message.value(u"method"), QStringLiteral("method"));
  if (request.kind == Request::Kind::Call) {
    const QJsonValue args = message.value(u"args");
    if (!args.isArray()) malformed(QStringLiteral("the call lacks its arguments"));
    const QJsonArray array = args.toArray();
    for (qsizetype i = 0; i < array.size(); ++i) {
      const QString what = QStringLiteral("argument %1").arg(i);
      // No method takes a dataset: refuse one before building any of its rows.
      if (array[i].toObject().value(u"type").toString() == u"dataset")
        malformed(what + QStringLiteral(" is a dataset"));
      // readValue gets no more flag here, so an argument can never claim row frames.
      request.args.push_back(readValue(array[i], what));
    }
  }
  return request;
}

QByteArray encodeHelloAnswer(const QString& session) {
  JsonOut out;
  // Same shape as the hello request without "op"; decodeHelloAnswer reads the protocol and the
  // session.
  out.raw('{');
  out.key("protocol");
  out.number(kProtocolVersion);
  writeSession(out, session);
  out.raw('}');
  return out.take();
}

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
    // Indexes kDirectionNames by the Direction value.
    out.string(QString::fromLatin1(kDirectionNames[static_cast<std::size_t>(params[i].direction)]));
    out.raw('}');
  }
  out.raw("]}");
  return out.take();
}

std::vector<QByteArray> encodeCallAnswerFrames(const std::vector<std::pair<int, Value>>& values,
                                               qsizetype frameBytes) {
  // The first frame holds every value, and only the last one may spill into later frames. With a
  // last dataset of 10 rows of which 3 fit, next is 3 after the first frame, the loop writes
  // frames for rows 3 to 9, and the end frame gives 10.
  std::vector<QByteArray> frames;
  JsonOut out;
  out.raw('{');
  out.key("out");
  out.raw('[');
  std::size_t next = 0;
  // Set to the last value's dataset when its rows did not all fit; the remaining rows go into the
  // frames that follow.
  const DataTable* continued = nullptr;
  // Set to the last value's prebuilt row frames, which are copied in after the head frame.
  const RowFrames* written = nullptr;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out.raw(',');
    out.raw('{');
    out.key("index");
    out.number(values[i].first);
    out.raw(',');
    // Only the last value may continue in row frames; any other dataset goes whole.
    const bool last = i + 1 == values.size();
    if (values[i].second.hasRowFrames()) {
      // Prebuilt frames can follow only the last value, because decodeCallAnswer gives the more
      // flag to the last value alone.
      if (!last) throw WireError(QStringLiteral("Only the last value may go in row frames"));
      written = &values[i].second.rowFrames();
      writeRowFramesHead(out, *written);
      out.raw('}');
      continue;
    }
    // next restarts at zero for each value; only the last value's final position is used
    // afterwards.
    next = 0;
    // Every value but the last gets an unbounded budget and is written whole.
    writeValue(out, values[i].second, next, last ? frameBytes : kUnbounded);
    if (last && values[i].second.type() == ValueType::DataSet &&
        next < values[i].second.asDataSet().rows.size()) {
      continued = &values[i].second.asDataSet();
    }
    out.raw('}');
  }
  out.raw("]}");
  frames.push_back(out.take());
  if (written != nullptr) {
    frames.insert(frames.end(), written->frames.begin(), written->frames.end());
    // The end frame carries the row count recorded while the frames were built.
    frames.push_back(endFrame(written->count));
    return frames;
  }
  if (continued == nullptr) return frames;
  while (next < continued->rows.size()) {
    JsonOut rows;
    // An eighth of spare room lets the one row that may pass the budget fit without regrowing, as
    // long as that row is no larger than the spare.
    rows.reserve(frameBytes + frameBytes / 8);
    rows.raw('{');
    rows.key("rows");
    // Each of these frames takes at least one row, so next always advances and the loop ends.
    writeRows(rows, *continued, next, frameBytes);
    rows.raw('}');
    frames.push_back(rows.take());
  }
  // The count covers every row of the dataset, including those in the first frame.
  frames.push_back(endFrame(static_cast<std::int64_t>(continued->rows.size())));
  return frames;
}

QByteArray encodeCallAnswer(const std::vector<std::pair<int, Value>>& values) {
  // With an unbounded budget writeRows writes every row, so an ordinary dataset never continues
  // and the first frame is the whole answer.
  return encodeCallAnswerFrames(values, kUnbounded).front();
}

// --- RowFrameWriter -------------------------------------------------------------------------------

struct RowFrameWriter::Impl {
  // out holds the frame being filled and is empty between frames; cell counts the cells written to
  // the current row.
  JsonOut out;
  int cell = 0;
};

// With a sink, each full frame is handed over at once together with the fields, so frames need not
// pile up; without one, they collect in result_.frames.
RowFrameWriter::RowFrameWriter(std::vector<TFieldDef> fields, qsizetype frameBytes, RowFrameSink sink)
    : impl_(std::make_unique<Impl>()), frameBytes_(frameBytes), sink_(std::move(sink)) {
  result_.fields = std::move(fields);
}

RowFrameWriter::~RowFrameWriter() = default;

// Each row takes beginRow, one cell call per field, then endRow, and finish comes after the last
// row. The first row of each frame writes the frame's opening.
void RowFrameWriter::beginRow() {
  JsonOut& out = impl_->out;
  if (out.size() == 0) {
    // An extra quarter of the budget leaves room for the row that may take the frame past
    // frameBytes.
    out.reserve(frameBytes_ + frameBytes_ / 4);
    out.raw("{\"rows\":[");
  } else {
    out.raw(',');
  }
  out.raw('[');
  impl_->cell = 0;
}

void RowFrameWriter::separate() {
  // A comma goes before every cell but the first of the row.
  if (impl_->cell++ > 0) impl_->out.raw(',');
}

void RowFrameWriter::utf8(QByteArrayView text) {
  separate();
  impl_->out.utf8String(text);
}

void RowFrameWriter::int32(std::int32_t value) {
  separate();
  impl_->out.number(value);
}

void RowFrameWriter::endRow() {
  impl_->out.raw(']');
  ++result_.count;
  // A frame closes as soon as a row brings it to frameBytes, so each frame holds whole rows and
  // ends at most one row past the budget.
  if (impl_->out.size() >= frameBytes_) flush();
}

void RowFrameWriter::flush() {
  // Nothing is written when no frame is open. A finish right after an automatic flush adds no
  // empty frame, and a writer that saw no rows produces none.
  if (impl_->out.size() == 0) return;
  impl_->out.raw("]}");
  if (sink_) {
    sink_(result_.fields, impl_->out.take());
  } else {
    result_.frames.push_back(impl_->out.take());
  }
  // A fresh JsonOut sets size_ back to zero, which beginRow reads as the start of a new frame;
  // take alone leaves size_ as it was.
  impl_->out = JsonOut();
}

RowFrames RowFrameWriter::finish() {
  // Flushes the last partial frame and moves the result out. Its count covers every row written,
  // including rows in frames handed to the sink.
  flush();
  return std::move(result_);
}

QByteArray encodeError(const QString& message) {
  JsonOut out;
  out.raw('{');
  // readAnswer looks for this key. An empty message reaches the reader as kNoErrorText.
  out.key("error");
  out.string(message);
  out.raw('}');
  return out.take();
}

}  // namespace wire
