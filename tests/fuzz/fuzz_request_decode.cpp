// The service's decoding of a request body on arbitrary bytes: the shape scan, the JSON parse and
// the request decoder never crash, and a body the scan lets through never holds more objects and
// arrays than the scan allows, whatever its strings and escapes.
#include <QJsonArray>
#include <QJsonObject>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/wire/WireCodec.h"

namespace {

std::size_t containers(const QJsonValue& v) {
  std::size_t n = 0;
  if (v.isObject()) {
    n = 1;
    for (const QJsonValueConstRef member : v.toObject()) n += containers(member);
  } else if (v.isArray()) {
    n = 1;
    for (const QJsonValueConstRef item : v.toArray()) n += containers(item);
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  try {
    wire::checkRequestShape(body);
  } catch (const wire::WireError&) {
    return 0;
  }
  const auto object = wire::parseObject(body);
  if (!object) return 0;
  if (containers(*object) > wire::kMaxRequestContainers) std::abort();
  try {
    const wire::Request request = wire::decodeRequest(*object);
    for (const wire::Value& arg : request.args) {
      if (arg.type() == wire::ValueType::DataSet) std::abort();
    }
  } catch (const wire::WireError&) {
  }
  return 0;
}
