// onMetaData reader: typed values, bounded by the payload.
#include "container/script_data.h"

#include <cmath>
#include <cstring>
#include <string_view>

#include "container/byte_reader.h"

namespace qdx {
namespace {

constexpr uint8_t kNumber = 0;
constexpr uint8_t kBoolean = 1;
constexpr uint8_t kString = 2;
constexpr uint8_t kReference = 7;
constexpr uint8_t kAssocArray = 8;
constexpr uint8_t kDate = 11;

// Skips a value whose marker was read. False for markers that end the reading (nested
// arrays and unknown markers) and for values that run past the payload.
bool skip_value(ByteReader& r, uint8_t marker) {
  switch (marker) {
    case kNumber: r.skip(8); break;
    case kBoolean: r.skip(1); break;
    case kString: r.skip(r.u16()); break;
    case kReference: r.skip(2); break;
    case kDate: r.skip(10); break;
    default: return false;
  }
  return !r.failed();
}

// Truncation of a metadata dimension; values no 32-bit size can hold are not stored.
bool to_dimension(double v, uint32_t& out) {
  if (!(v > -1.0 && v < 4294967296.0)) return false;  // also refuses NaN
  out = static_cast<uint32_t>(std::trunc(v) <= 0.0 ? 0.0 : std::trunc(v));
  return true;
}

void store_smaller(uint32_t& stored, double value) {
  uint32_t v;
  if (to_dimension(value, v) && (stored == 0 || v < stored)) stored = v;
}

}  // namespace

void read_script_data(ScanState& state, StreamMetadata& meta, const uint8_t* payload,
                      size_t length) {
  ByteReader r(payload, length);
  if (r.u8() != kString || r.failed()) return;
  const uint16_t name_len = r.u16();
  const uint8_t* name = r.bytes(name_len);
  if (name == nullptr || name_len != 10 || std::memcmp(name, "onMetaData", 10) != 0) return;
  if (r.u8() != kAssocArray || r.failed()) return;
  const uint32_t count = r.u32();
  for (uint32_t i = 0; i < count && !r.failed(); ++i) {
    const uint16_t key_len = r.u16();
    const uint8_t* key_bytes = r.bytes(key_len);
    const uint8_t marker = r.u8();
    if (r.failed()) return;
    const std::string_view key(reinterpret_cast<const char*>(key_bytes), key_len);
    if (marker == kNumber &&
        (key == "width" || key == "height" || key == "duration" || key == "framerate")) {
      const double v = r.f64();
      if (r.failed()) return;
      if (key == "width") {
        store_smaller(state.width, v);
      } else if (key == "height") {
        store_smaller(state.height, v);
      } else if (key == "duration") {
        meta.duration = v;
      } else {
        meta.frame_rate = v;
      }
    } else if (!skip_value(r, marker)) {
      return;
    }
  }
}

}  // namespace qdx
