/*
 * Tests the JSON wire codec from both ends: requests go through encodeCall, parseObject and
 * decodeRequest as the service reads them, and answers through encodeCallAnswer or
 * encodeCallAnswerFrames and back through decodeCallAnswer. Beside round trips it pins the exact
 * escaped bytes, the millisecond date-time text and the shape check run before parsing. It also
 * shows which malformed requests, answers and row frames raise WireError and which raise
 * ServiceError. cellTexts compares tables by text and type, and decodeFrames hands a list of
 * frames to the decoder one at a time, as the client reads them.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <limits>

#include "platform/wire/WireCodec.h"

using wire::Value;
using wire::ValueType;

namespace {

// A request travels through the client's encoder and the service's decoder.
std::vector<Value> throughWire(const std::vector<Value>& args) {
  // The method name is arbitrary; only the arguments are compared.
  const auto object = wire::parseObject(wire::encodeCall(QStringLiteral("TServerMethodsKM.x"), args));
  EXPECT_TRUE(object.has_value());
  return wire::decodeRequest(*object).args;
}

// Datasets travel only in answers.
DataTable throughAnswer(const DataTable& table) {
  // The table rides as the only out value, at ordinal 0, and is taken back out of the decoded
  // pair.
  return wire::decodeCallAnswer(wire::encodeCallAnswer({{0, Value::dataSet(table)}}))[0].second.asDataSet();
}

QDateTime at(int y, int mo, int d, int h, int mi, int s, int ms) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}

// Cells as text, date-times as their wall clock: a local time and its wire copy differ only in timeSpec().
QStringList cellTexts(const DataTable& table) {
  QStringList cells;
  for (const auto& row : table.rows) {
    for (const QVariant& cell : row) {
      // Each non-date cell is written as its text, a slash and its metatype id, so equal texts of
      // different types differ: the int 7 gives "7/2", the string "x" gives "x/10", a null gives
      // "/0". Date-times go through dateTimeToWire, so only the wall clock counts.
      cells << (cell.typeId() == QMetaType::QDateTime
                    ? wire::dateTimeToWire(cell.toDateTime())
                    : cell.toString() + u'/' + QString::number(cell.typeId()));
    }
  }
  return cells;
}

}  // namespace

TEST(WireCodec, ScalarValuesSurviveTheRoundTrip) {
  // Holds a quote, a backslash, a tab, NUL, CR LF, a non-ASCII letter and a character outside the
  // BMP, each of which the writer must escape or encode.
  const QString awkward = QStringLiteral("quote \" backslash \\ tab \t nul ") + QChar(0) +
                          QStringLiteral(" \r\n é ") + QString::fromUcs4(U"\U0001F511");
  const std::vector<Value> sent = {Value::text(awkward),
                                   Value::text(QString()),
                                   Value::int32(std::numeric_limits<std::int32_t>::min()),
                                   Value::int32(std::numeric_limits<std::int32_t>::max()),
                                   Value::boolean(true),
                                   Value::boolean(false),
                                   Value::dateTime(at(2024, 2, 29, 23, 59, 58, 7)),
                                   Value(),
                                   Value::json(QJsonObject{{"a", 1}, {"b", QJsonArray{true, "x"}}})};
  const auto got = throughWire(sent);
  ASSERT_EQ(got.size(), sent.size());
  EXPECT_EQ(got[0].asText(), awkward);
  // An empty text stays a Text value and does not become a null.
  EXPECT_EQ(got[1].type(), ValueType::Text);
  EXPECT_TRUE(got[1].asText().isEmpty());
  EXPECT_EQ(got[2].asInt32(), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(got[3].asInt32(), std::numeric_limits<std::int32_t>::max());
  EXPECT_TRUE(got[4].asBoolean());
  EXPECT_FALSE(got[5].asBoolean());
  EXPECT_EQ(got[6].asDateTime().date(), QDate(2024, 2, 29));  // the wall clock, whatever the zone
  EXPECT_EQ(got[6].asDateTime().time(), QTime(23, 59, 58, 7));
  // A default Value is null and stays null.
  EXPECT_TRUE(got[7].isNull());
  EXPECT_EQ(got[8].asJson(), sent[8].asJson());
}

// The bytes on the wire, exactly: the other side may be any JSON reader. Each text is sent both as a
// request argument and as a service's UTF-8 dataset cell, which have encoders of their own.
TEST(WireCodec, ControlCharactersQuotesAndBackslashesAreEscapedByteForByte) {
  struct Case {
    char16_t unit;
    const char* written;
  };
  const Case cases[] = {
      {0x00, R"(\u0000)"}, {0x0a, R"(\u000a)"}, {0x1f, R"(\u001f)"}, {u'"', R"(\")"},
      {u'\\', R"(\\)"},    {0x20, " "},         {0x7f, "\x7f"},
  };
  for (const Case& c : cases) {
    // Wrapping the unit in < and > makes the expected bytes match only at that spot.
    const QString text = QStringLiteral("<") + QChar(c.unit) + QStringLiteral(">");
    const QByteArray expected = QByteArray("\"<") + c.written + ">\"";
    EXPECT_TRUE(wire::encodeCall(QStringLiteral("m"), {Value::text(text)}).contains(expected))
        << "U+" << std::hex << int(c.unit);
    DataTable table;
    table.fields = {{"Text", TFieldType::ftString}};
    table.rows = {{text.toUtf8()}};
    EXPECT_TRUE(wire::encodeCallAnswer({{0, Value::dataSet(table)}}).contains(expected))
        << "cell U+" << std::hex << int(c.unit);
  }
}

TEST(WireCodec, LoneSurrogateBecomesReplacementCharacter) {
  const QString text = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b");
  // U+D800 with no low half is not valid UTF-16, so it comes back as U+FFFD.
  EXPECT_EQ(throughWire({Value::text(text)})[0].asText(), QStringLiteral("a\uFFFDb"));
}

TEST(WireCodec, DataSetKeepsFieldsTypesRowsAndNulls) {
  DataTable table;
  table.fields = {{"When", TFieldType::ftDateTime},
                  {"Name", TFieldType::ftString},
                  {"Id", TFieldType::ftInteger},
                  {"On", TFieldType::ftBoolean}};
  table.rows = {{at(2023, 1, 2, 3, 4, 5, 600), QStringLiteral("x"), 7, true},
                {QVariant(), QVariant(), QVariant(), QVariant()}};
  // A table with fields and no rows must keep its fields.
  DataTable empty;
  empty.fields = table.fields;

  for (const DataTable& sent : {table, empty}) {
    const DataTable got = throughAnswer(sent);
    ASSERT_EQ(got.fields.size(), sent.fields.size());
    for (std::size_t f = 0; f < sent.fields.size(); ++f) {
      EXPECT_EQ(got.fields[f].Name, sent.fields[f].Name);
      EXPECT_EQ(got.fields[f].DataType, sent.fields[f].DataType);
    }
    EXPECT_EQ(cellTexts(got), cellTexts(sent));
  }
}

TEST(WireCodec, Utf8CellsOfTheServiceAreWrittenAsTheyAre) {
  const QString text = QStringLiteral("quote \" back \\ line\n é ") + QString::fromUcs4(U"\U0001F511");
  DataTable table;
  table.fields = {{"Text", TFieldType::ftString}, {"When", TFieldType::ftDateTime}};
  // The date cell is already wire text in bytes and reads back as the same date-time.
  table.rows = {{text.toUtf8(), QByteArray("2024-03-05T14:02:09.045")}};
  const DataTable got = throughAnswer(table);
  ASSERT_EQ(got.rows.size(), 1u);
  EXPECT_EQ(got.rows[0][0].toString(), text);
  EXPECT_EQ(wire::dateTimeToWire(got.rows[0][1].toDateTime()), QStringLiteral("2024-03-05T14:02:09.045"));
}

TEST(WireCodec, DateTimeTextIsExactToTheMillisecond) {
  EXPECT_EQ(wire::dateTimeToWire(at(2024, 3, 5, 14, 2, 9, 45)), QStringLiteral("2024-03-05T14:02:09.045"));
  // Refused: a day that does not exist, a space in place of the T, hour 24, no milliseconds, a
  // non-digit in the milliseconds, and the empty text.
  for (const char* bad : {"2024-02-30T00:00:00.000", "2024-03-05 14:02:09.045", "2024-03-05T24:00:00.000",
                          "2024-03-05T14:02:09", "2024-03-05T14:02:09.04x", ""}) {
    EXPECT_FALSE(wire::dateTimeFromWire(QString::fromLatin1(bad))) << bad;
  }
}

TEST(WireCodec, MalformedRequestsAreRefusedWithWireError) {
  // Each parses as an object but breaks one rule: an unknown op; a call without args; a non-string
  // method; an int32 of 2^31, one past the maximum; a fraction; a number sent as text; a boolean
  // sent as 1; a bad date; an unknown type; an argument that is no typed object; a dataset in a
  // request; a hello without a protocol; a session that is no string.
  const char* cases[] = {
      R"({"op":"dance"})",
      R"({"op":"call","method":"m"})",
      R"({"op":"call","method":5,"args":[]})",
      R"({"op":"call","method":"m","args":[{"type":"int32","value":2147483648}]})",
      R"({"op":"call","method":"m","args":[{"type":"int32","value":1.5}]})",
      R"({"op":"call","method":"m","args":[{"type":"int32","value":"1"}]})",
      R"({"op":"call","method":"m","args":[{"type":"boolean","value":1}]})",
      R"({"op":"call","method":"m","args":[{"type":"datetime","value":"yesterday"}]})",
      R"({"op":"call","method":"m","args":[{"type":"float","value":1}]})",
      R"({"op":"call","method":"m","args":[7]})",
      R"({"op":"call","method":"m","args":[{"type":"dataset","value":{"fields":[],"rows":[]}}]})",
      R"({"op":"hello"})",
      R"({"op":"hello","protocol":1,"session":5})",
  };
  for (const char* text : cases) {
    const auto object = wire::parseObject(QByteArray(text));
    ASSERT_TRUE(object.has_value()) << text;
    EXPECT_THROW(wire::decodeRequest(*object), wire::WireError) << text;
  }
}

TEST(WireCodec, MalformedDataSetAnswersAreRefusedWithWireError) {
  // A row of two cells for one field, text in an int32 field, and an unknown field type.
  const char* cases[] = {
      R"({"fields":[{"name":"a","type":"text"}],"rows":[["x","y"]]})",
      R"({"fields":[{"name":"a","type":"int32"}],"rows":[["x"]]})",
      R"({"fields":[{"name":"a","type":"blob"}],"rows":[]})",
  };
  for (const char* dataset : cases) {
    // Each dataset is wrapped as the only out value of an answer.
    const QByteArray answer = QByteArray(R"({"out":[{"index":0,"type":"dataset","value":)") + dataset + "}]}";
    EXPECT_THROW(wire::decodeCallAnswer(answer), wire::WireError) << dataset;
  }
}

TEST(WireCodec, RequestShapeIsBoundedBeforeParsing) {
  // Nineteen arguments full of brackets, commas and escaped quotes pass, since the check skips
  // what lies inside strings.
  const QByteArray call = wire::encodeCall(
      QStringLiteral("TServerMethodsKM.x"),
      std::vector<Value>(
          19, Value::text(QStringLiteral("[{\"[, \\\" {,"))));  // brackets inside text do not count
  EXPECT_NO_THROW(wire::checkRequestShape(call));
  EXPECT_NO_THROW(
      wire::checkRequestShape(QByteArray(R"({"s":"\\"})")));  // an escaped backslash ends no string early
  // An escaped quote ends no string: the commas after it are text, not values.
  EXPECT_NO_THROW(wire::checkRequestShape(
      wire::encodeCall(QStringLiteral("TServerMethodsKM.x"),
                       {Value::text(QStringLiteral("\"") + QString(wire::kMaxRequestValues + 10, u','))})));

  const auto repeat = [](const char* piece, std::size_t times) {
    QByteArray out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
  };
  // Refused: kMaxRequestContainers opening brackets, an array of kMaxRequestValues + 1 values, and
  // a call carrying a dataset of 101 rows.
  const QByteArray refused[] = {
      "{\"a\":" + repeat("[", wire::kMaxRequestContainers) + "}",
      "{\"a\":[" + repeat("0,", wire::kMaxRequestValues) + "0]}",
      R"({"op":"call","method":"m","args":[{"type":"dataset","value":{"fields":[{"name":"a","type":"int32"}],"rows":[)" +
          repeat("[1],", 100) + "[1]]}}]}",
  };
  for (const QByteArray& body : refused) {
    // Only the first 60 bytes are shown, as the bodies are long.
    EXPECT_THROW(wire::checkRequestShape(body), wire::WireError) << body.left(60).toStdString();
  }
}

TEST(WireCodec, BodiesThatAreNotJsonObjectsAreMalformedFrames) {
  // Empty, an array, a cut-off object, a bare string, and an object followed by more bytes.
  for (const char* text : {"", "[1,2]", "{\"op\":", "\"text\"", "{\"a\":1}{"}) {
    EXPECT_FALSE(wire::parseObject(QByteArray(text)).has_value()) << text;
  }
}

TEST(WireCodec, AnswersCarryValuesByOrdinalOrTheServiceError) {
  const auto out =
      wire::decodeCallAnswer(wire::encodeCallAnswer({{0, Value::int32(42)}, {10, Value::boolean(true)}}));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].first, 0);
  EXPECT_EQ(out[0].second.asInt32(), 42);
  EXPECT_EQ(out[1].first, 10);
  EXPECT_TRUE(out[1].second.asBoolean());

  try {
    wire::decodeCallAnswer(wire::encodeError(QStringLiteral("Entry is locked")));
    FAIL() << "an error answer must raise";
  } catch (const wire::ServiceError& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Entry is locked"));
  }
  EXPECT_THROW(wire::decodeCallAnswer("not json"), wire::WireError);
  // A string ordinal makes a malformed answer, not a service error.
  EXPECT_THROW(wire::decodeCallAnswer(R"({"out":[{"index":"0","type":"null"}]})"), wire::WireError);
}

TEST(WireCodec, AnErrorAnswerWithoutATextRaisesAClearOne) {
  const QString none = QString::fromUtf16(wire::kNoErrorText);
  const struct {
    const char* body;
    QString text;
  } cases[] = {
      {R"({"error":5})", none},
      {R"({"error":null})", none},
      {R"({"error":""})", none},
      {R"({"error":true})", none},
      {R"({"error":{"a":1}})", none},
      {R"({"error":["x"]})", none},
      {R"({"error":"Locked"})", QStringLiteral("Locked")},
  };
  for (const auto& c : cases) {
    // The unary plus turns each captureless lambda into a function pointer, so the three share one
    // type in the list; all three answer decoders must treat the error member alike.
    for (const auto& decode : {+[](const QByteArray& b) { wire::decodeCallAnswer(b); },
                               +[](const QByteArray& b) { wire::decodeHelloAnswer(b); },
                               +[](const QByteArray& b) { wire::decodeDescribeAnswer(b); }}) {
      try {
        decode(QByteArray(c.body));
        ADD_FAILURE() << c.body << " must raise";
      } catch (const wire::ServiceError& e) {
        EXPECT_EQ(e.Message(), c.text) << c.body;
      }
    }
  }
}

TEST(WireCodec, TheGreetingCarriesTheSessionBothWays) {
  // A 32-character id, sent in the greeting and echoed in its answer.
  const QString id = QStringLiteral("0123456789abcdef0123456789abcdef");
  // Without an id the greeting carries no session member at all.
  EXPECT_EQ(wire::encodeHello(), QByteArray(R"({"op":"hello","protocol":1})"));
  const wire::Request resumed = wire::decodeRequest(*wire::parseObject(wire::encodeHello(id)));
  EXPECT_EQ(resumed.kind, wire::Request::Kind::Hello);
  EXPECT_EQ(resumed.session, id);
  EXPECT_TRUE(wire::decodeRequest(*wire::parseObject(wire::encodeHello())).session.isEmpty());
  EXPECT_EQ(wire::decodeHelloAnswer(wire::encodeHelloAnswer(id)), id);
  EXPECT_TRUE(wire::decodeHelloAnswer(wire::encodeHelloAnswer()).isEmpty());
  // A numeric session is malformed.
  EXPECT_THROW(wire::decodeHelloAnswer(R"({"protocol":1,"session":7})"), wire::WireError);
}

TEST(WireCodec, DescribeAnswerKeepsNamesTypesAndDirections) {
  const std::vector<wire::ParamDesc> params = {
      {"ItemID", ValueType::Int32, wire::Direction::InOut},
      {"Title", ValueType::Text, wire::Direction::In},
      {"ReturnParameter", ValueType::DataSet, wire::Direction::Result}};
  const auto got = wire::decodeDescribeAnswer(wire::encodeDescribeAnswer(params));
  ASSERT_EQ(got.size(), params.size());
  for (std::size_t i = 0; i < params.size(); ++i) {
    EXPECT_EQ(got[i].name, params[i].name);
    EXPECT_EQ(got[i].type, params[i].type);
    EXPECT_EQ(got[i].direction, params[i].direction);
  }
  // An unknown direction is malformed.
  EXPECT_THROW(
      wire::decodeDescribeAnswer(R"({"params":[{"name":"a","type":"text","direction":"sideways"}]})"),
      wire::WireError);
}

namespace {

DataTable numberedRows(int count) {
  // Two fields and count rows; the é makes every title longer in UTF-8 bytes than in characters.
  DataTable table;
  table.fields = {{QStringLiteral("ItemID"), TFieldType::ftInteger},
                  {QStringLiteral("Title"), TFieldType::ftString}};
  for (int i = 0; i < count; ++i) table.rows.push_back({i, QStringLiteral("Account-%1 \u00e9").arg(i)});
  return table;
}

// Reads an answer of several frames the way the client does, one frame after the other.
std::vector<std::pair<int, Value>> decodeFrames(const std::vector<QByteArray>& frames) {
  // The first frame is handed over directly and the callback returns the rest in order; once they
  // run out it throws a plain Exception, so a cut-off answer raises that rather than a WireError.
  std::size_t next = 1;
  return wire::decodeCallAnswer(frames.front(), [&] {
    if (next == frames.size()) throw Exception(QStringLiteral("no more frames"));
    return frames[next++];
  });
}

}  // namespace

TEST(WireCodec, ALargeDatasetTravelsInRowFramesWithinTheirSize) {
  // A frame size small enough that 5000 rows need many frames.
  constexpr qsizetype kFrameBytes = 4096;
  for (const int count : {0, 1, 100, 5000}) {
    SCOPED_TRACE(count);
    const DataTable table = numberedRows(count);
    const auto frames =
        wire::encodeCallAnswerFrames({{0, Value::int32(7)}, {1, Value::dataSet(table)}}, kFrameBytes);
    // Up to 100 rows the answer fits in one frame; 5000 rows must be split.
    EXPECT_EQ(frames.size() > 1, count > 100);
    // A frame may pass the target size, but by less than 200 bytes.
    for (const QByteArray& frame : frames) EXPECT_LT(frame.size(), kFrameBytes + 200);
    const auto out = decodeFrames(frames);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].second.asInt32(), 7);
    // The int32 before the dataset and the dataset's two fields come through the split intact.
    EXPECT_EQ(out[1].second.asDataSet().fields.size(), 2u);
    EXPECT_EQ(cellTexts(out[1].second.asDataSet()), cellTexts(table));
  }
  // The whole answer in one frame still reads as before.
  const auto one = wire::decodeCallAnswer(wire::encodeCallAnswer({{0, Value::dataSet(numberedRows(5000))}}));
  EXPECT_EQ(one[0].second.asDataSet().rows.size(), 5000u);
}

TEST(WireCodec, RowFramesThatDoNotAddUpAreMalformed) {
  // 3000 rows at 4096 bytes give more than three frames, so frame 1 and the last frame can be
  // replaced.
  const auto frames = wire::encodeCallAnswerFrames({{0, Value::dataSet(numberedRows(3000))}}, 4096);
  ASSERT_GT(frames.size(), 3u);
  struct Case {
    const char* name;
    std::vector<QByteArray> frames;
  };
  // Each variant breaks one frame: one lost, a row of one cell for two fields, rows that are no
  // list, and an end count of 3001 for 3000 rows.
  std::vector<QByteArray> lostFrame = frames;
  lostFrame.erase(lostFrame.begin() + 1);
  std::vector<QByteArray> badRow = frames;
  badRow[1] = R"({"rows":[[1]]})";
  std::vector<QByteArray> noRows = frames;
  noRows[1] = R"({"rows":7})";
  std::vector<QByteArray> wrongCount = frames;
  wrongCount.back() = R"({"end":true,"count":3001})";
  for (const Case& c : {Case{"a lost frame", lostFrame}, Case{"a row of one cell", badRow},
                        Case{"rows that are no list", noRows}, Case{"a wrong count", wrongCount}}) {
    EXPECT_THROW(decodeFrames(c.frames), wire::WireError) << c.name;
  }
  // A cut-off answer raises what reading the next frame raised.
  std::vector<QByteArray> cut(frames.begin(), frames.end() - 1);
  EXPECT_THROW(decodeFrames(cut), Exception);
  // Frames announced where only one is read.
  EXPECT_THROW(wire::decodeCallAnswer(frames.front()), wire::WireError);
  // The service may end an answer with its error text instead.
  std::vector<QByteArray> failed = {frames[0], frames[1], wire::encodeError(QStringLiteral("disk full"))};
  EXPECT_THROW(decodeFrames(failed), wire::ServiceError);
}

TEST(WireCodec, RowFramesReadEveryJsonFormOfTheirCells) {
  DataTable fields;
  fields.fields = {{QStringLiteral("When"), TFieldType::ftDateTime},
                   {QStringLiteral("Title"), TFieldType::ftString},
                   {QStringLiteral("ItemID"), TFieldType::ftInteger},
                   {QStringLiteral("Fav"), TFieldType::ftBoolean}};
  // The head of a fields-only answer carries an empty rows list; adding more:true makes it
  // announce row frames to follow.
  const QByteArray head = wire::encodeCallAnswerFrames({{0, Value::dataSet(fields)}}).front();
  QByteArray first = head;
  first.replace(R"("rows":[])", R"("rows":[],"more":true)");
  struct Case {
    const char* frame;
    const char* cells;  // cell texts joined by '|' (see cellTexts); null for a malformed frame
  };
  const Case cases[] = {
      {R"({"rows":[["2024-02-29T23:59:58.123","a\"b\\c\/d\n\u00e9\ud83d\ude00",-7,true]]})",
       "2024-02-29T23:59:58.123|a\"b\\c/d\n\u00e9\U0001F600/10|-7/2|true/1"},
      {" { \"rows\" : [ [ null , \"x\" , 1e2 , false ] , [null,\"\",0,null] ] } ",
       "/0|x/10|100/2|false/1|/0|/10|0/2|/0"},
      {R"({"rows":[]})", ""},
      {R"({"rows":[["2024-02-30T00:00:00.000","x",1,true]]})", nullptr},  // no such day
      {R"({"rows":[[null,"x",1.5,true]]})", nullptr},
      {R"({"rows":[[null,"x",2147483648,true]]})", nullptr},
      {R"({"rows":[[null,"x",1,"yes"]]})", nullptr},
      {R"({"rows":[[null,"x",1]]})", nullptr},
      {R"({"rows":[[null,"x\u12",1,true]]})", nullptr},
      {R"({"rows":[[null,"x",1,true]],"rows":5})", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame);
    // Each row adds one opening bracket and the rows list one more, so the count is brackets minus
    // one: the second case has three and gives two rows.
    const std::size_t rows = QByteArray(c.frame).count("[") - 1;
    const std::vector<QByteArray> frames = {
        first, c.frame, "{\"end\":true,\"count\":" + QByteArray::number(static_cast<qulonglong>(rows)) + "}"};
    // A malformed frame must raise WireError before any cells are compared.
    if (c.cells == nullptr) {
      EXPECT_THROW(decodeFrames(frames), wire::WireError);
      continue;
    }
    const auto out = decodeFrames(frames);
    EXPECT_EQ(cellTexts(out[0].second.asDataSet()).join(u'|'), QString::fromUtf8(c.cells));
  }
}
