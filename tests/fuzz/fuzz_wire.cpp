// The wire decoders of both sides on arbitrary bytes, split into frames at each 0xFF byte (which
// UTF-8 never holds): the service's request decoder on the first frame, and the client's answer
// decoders on the first frame and the frames after it. Each either decodes or raises its own error;
// what decodes is written again and must decode to the same shape.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/wire/WireCodec.h"
#include "platform/rtl/SysUtils.h"

namespace {

std::vector<QByteArray> framesOf(const std::uint8_t* data, std::size_t size) {
  std::vector<QByteArray> frames(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0xFF) {
      frames.emplace_back();
    } else {
      frames.back().append(static_cast<char>(data[i]));
    }
  }
  return frames;
}

std::vector<std::pair<int, wire::Value>> decodeAnswer(const std::vector<QByteArray>& frames) {
  std::size_t next = 1;
  return wire::decodeCallAnswer(frames.front(), [&] {
    if (next == frames.size()) throw Exception(QStringLiteral("no more frames"));
    return frames[next++];
  });
}

std::size_t rowsIn(const std::vector<std::pair<int, wire::Value>>& values) {
  std::size_t rows = 0;
  for (const auto& [index, value] : values) {
    if (value.type() == wire::ValueType::DataSet) rows += value.asDataSet().rows.size();
  }
  return rows;
}

void service(const QByteArray& frame) {
  const auto object = wire::parseObject(frame);
  if (!object) return;
  try {
    const wire::Request request = wire::decodeRequest(*object);
    if (request.kind != wire::Request::Kind::Call) return;
    const auto again = wire::parseObject(wire::encodeCall(request.method, request.args));
    if (!again || wire::decodeRequest(*again).args.size() != request.args.size()) std::abort();
  } catch (const wire::WireError&) {
  }
}

void client(const std::vector<QByteArray>& frames) {
  try {
    wire::decodeHelloAnswer(frames.front());
  } catch (const Exception&) {
  }
  try {
    wire::decodeDescribeAnswer(frames.front());
  } catch (const Exception&) {
  }
  std::vector<std::pair<int, wire::Value>> answer;
  try {
    answer = decodeAnswer(frames);
  } catch (const Exception&) {
    return;
  }
  // Written again in small row frames, it reads back with the same values and rows.
  const auto again = decodeAnswer(wire::encodeCallAnswerFrames(answer, 256));
  if (again.size() != answer.size() || rowsIn(again) != rowsIn(answer)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<QByteArray> frames = framesOf(data, size);
  service(frames.front());
  client(frames);
  return 0;
}
