#pragma once
// The wire codec shared by the client and the stand-in service: typed values, datasets and the
// messages of one exchange (hello, describe, call, answer, error). Format: docs/protocol.md.
#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "platform/rtl/SysUtils.h"
#include "platform/wire/DataTable.h"

namespace wire {

inline constexpr std::uint32_t kMaxFrameBytes = 16u * 1024u * 1024u;
inline constexpr int kProtocolVersion = 1;

// A message that does not follow the protocol (bad JSON shape, wrong type, value out of range).
class WireError : public Exception {
 public:
  using Exception::Exception;
};

// A dataset written straight into row frames by the service (RowFrameWriter).
struct RowFrames {
  std::vector<TFieldDef> fields;
  std::vector<QByteArray> frames;  // each a whole row frame
  std::int64_t count = 0;
};

// In the order of Value's alternatives.
enum class ValueType { Null, Text, Int32, Boolean, DateTime, Json, DataSet };
QString typeName(ValueType type);
std::optional<ValueType> typeFromName(const QString& name);

class Value {
 public:
  Value() = default;  // null
  static Value text(QString v) { return Value(std::in_place_index<1>, std::move(v)); }
  static Value int32(std::int32_t v) { return Value(std::in_place_index<2>, v); }
  static Value boolean(bool v) { return Value(std::in_place_index<3>, v); }
  // An invalid date-time is sent as null.
  static Value dateTime(const QDateTime& v) {
    return v.isValid() ? Value(std::in_place_index<4>, v) : Value();
  }
  static Value json(QJsonObject v) { return Value(std::in_place_index<5>, std::move(v)); }
  // A cell may also hold a QByteArray: UTF-8 text (or a date-time's wire text) written as it is.
  static Value dataSet(DataTable v) { return Value(std::in_place_index<6>, std::move(v)); }
  // A dataset that only the service sends: its rows go as they were written.
  static Value dataSet(RowFrames v) { return Value(std::in_place_index<7>, std::move(v)); }

  ValueType type() const {
    return hasRowFrames() ? ValueType::DataSet : static_cast<ValueType>(data_.index());
  }
  bool hasRowFrames() const { return data_.index() == 7; }
  const RowFrames& rowFrames() const { return std::get<7>(data_); }
  bool isNull() const { return type() == ValueType::Null; }
  // Each getter requires the matching type.
  const QString& asText() const { return std::get<1>(data_); }
  std::int32_t asInt32() const { return std::get<2>(data_); }
  bool asBoolean() const { return std::get<3>(data_); }
  const QDateTime& asDateTime() const { return std::get<4>(data_); }
  const QJsonObject& asJson() const { return std::get<5>(data_); }
  const DataTable& asDataSet() const { return std::get<6>(data_); }
  DataTable takeDataSet() { return std::move(std::get<6>(data_)); }

 private:
  template <std::size_t I, class T>
  Value(std::in_place_index_t<I> i, T&& v) : data_(i, std::forward<T>(v)) {}
  std::variant<std::monostate, QString, std::int32_t, bool, QDateTime, QJsonObject, DataTable, RowFrames>
      data_;
};

enum class Direction { In, InOut, Out, Result };

struct ParamDesc {
  QString name;
  ValueType type = ValueType::Text;
  Direction direction = Direction::In;
};

// Date-times travel as local wall-clock text to the millisecond, without a zone. The text is
// written from the value's own date and time, whatever its timeSpec(); it is read back as a
// wall-clock QDateTime held as Qt::UTC, so that no zone rule shifts or slows it.
QString dateTimeToWire(const QDateTime& value);
std::optional<QDateTime> dateTimeFromWire(const QString& text);

// --- client side -------------------------------------------------------------------------------
// `session`: the identifier the service gave this connection's session before; empty on a first
// opening.
QByteArray encodeHello(const QString& session = {});
QByteArray encodeDescribe(const QString& method);
// One value per parameter that is not the result, in ordinal order (null for out-only ones).
QByteArray encodeCall(const QString& method, const std::vector<Value>& args);

// Each decoder raises the service's own text when the answer is an error, and WireError when the
// answer is malformed.
// Answers the session identifier the service gave (empty when it named none).
QString decodeHelloAnswer(const QByteArray& body);
std::vector<ParamDesc> decodeDescribeAnswer(const QByteArray& body);
// (ordinal, value) of every in-out, out and result parameter the service sent back. A dataset
// that goes on in row frames reads them through `next` (which raises when no frame comes).
using NextFrame = std::function<QByteArray()>;
std::vector<std::pair<int, Value>> decodeCallAnswer(const QByteArray& body, const NextFrame& next);
// An answer of one frame.
std::vector<std::pair<int, Value>> decodeCallAnswer(const QByteArray& body);

// The text that the service raised, carried by an error answer; an answer whose error is not a
// text, or an empty one, raises kNoErrorText.
inline constexpr char16_t kNoErrorText[] = u"The vault service reported an error without a description.";
class ServiceError : public Exception {
 public:
  using Exception::Exception;
};

// --- service side ------------------------------------------------------------------------------
struct Request {
  enum class Kind { Hello, Describe, Call } kind = Kind::Hello;
  int protocol = 0;
  QString session;  // hello: the identifier presented, empty when none
  QString method;
  std::vector<Value> args;
};
// nullopt when the body is not a JSON object: the frame is malformed and its connection is dropped.
std::optional<QJsonObject> parseObject(const QByteArray& body);
// A request has a few dozen values at most; these bound the memory that parsing one may take.
inline constexpr std::size_t kMaxRequestContainers = 64;  // objects and arrays
inline constexpr std::size_t kMaxRequestValues = 1024;
// WireError when the body holds more objects, arrays or values than any request has. A cheap scan
// of the bytes, run before the body is parsed, so a hostile frame costs no more than its own size.
void checkRequestShape(const QByteArray& body);
// WireError when the object is not a request; a dataset argument is refused before any row is built.
Request decodeRequest(const QJsonObject& message);

QByteArray encodeHelloAnswer(const QString& session = {});
QByteArray encodeDescribeAnswer(const std::vector<ParamDesc>& params);
// A dataset as the last value goes in row frames of about `frameBytes` each (the first frame too),
// then an end frame; any other answer is one frame.
// 256 KiB: about 2 s at 1 Mbit/s, well within the service's time for one frame to be taken.
inline constexpr qsizetype kRowFrameBytes = 256 << 10;
std::vector<QByteArray> encodeCallAnswerFrames(const std::vector<std::pair<int, Value>>& values,
                                               qsizetype frameBytes = kRowFrameBytes);
// The whole answer in one frame, whatever its size.
QByteArray encodeCallAnswer(const std::vector<std::pair<int, Value>>& values);
QByteArray encodeError(const QString& message);

// Takes each row frame as soon as it is full, with the dataset's fields, so that it can be sent
// while later rows are still being read.
using RowFrameSink = std::function<void(const std::vector<TFieldDef>& fields, QByteArray frame)>;

// Writes a dataset's rows into row frames as they come from their source, a cell at a time in
// field order: no table is built and no cell is converted twice. With a sink, every frame goes to
// it and finish() answers only the fields and the count.
class RowFrameWriter {
 public:
  explicit RowFrameWriter(std::vector<TFieldDef> fields, qsizetype frameBytes = kRowFrameBytes,
                          RowFrameSink sink = {});
  ~RowFrameWriter();
  RowFrameWriter(const RowFrameWriter&) = delete;
  RowFrameWriter& operator=(const RowFrameWriter&) = delete;

  void beginRow();
  void utf8(QByteArrayView text);  // text, or a date-time's wire text, in UTF-8
  void int32(std::int32_t value);
  void endRow();
  RowFrames finish();

 private:
  struct Impl;
  void separate();
  void flush();
  std::unique_ptr<Impl> impl_;
  qsizetype frameBytes_;
  RowFrameSink sink_;
  RowFrames result_;
};

}  // namespace wire
