// onMetaData fields in stored order: names and typed values, bounded by the payload.
#include "container/script_fields.h"

#include <cstring>
#include <utility>

#include "container/byte_reader.h"

namespace qdx {

// Walks the payload front to back, since a value's length is known only from its marker: behind an
// unknown marker the next name cannot be located.
std::vector<ScriptField> read_script_fields(const uint8_t* payload, size_t length) {
  std::vector<ScriptField> out;
  ByteReader r(payload, length);
  if (r.u8() != 2 || r.failed()) return out;
  const uint16_t name_len = r.u16();
  const uint8_t* name = r.bytes(name_len);
  // The length test comes before memcmp, so the ten compared bytes lie within the name that was
  // read.
  if (name == nullptr || name_len != 10 || std::memcmp(name, "onMetaData", 10) != 0) return out;
  if (r.u8() != 8 || r.failed()) return out;
  const uint32_t count = r.u32();
  // The count comes from the payload and merely caps the loop; nothing is reserved from it, and a
  // count above the fields present ends at a failed read.
  for (uint32_t i = 0; i < count && !r.failed(); ++i) {
    const uint16_t key_len = r.u16();
    const uint8_t* key = r.bytes(key_len);
    const uint8_t marker = r.u8();
    if (r.failed()) break;
    ScriptField f;
    f.name.assign(reinterpret_cast<const char*>(key), key_len);
    switch (marker) {
      case 0:
        f.kind = ScriptField::Kind::kNumber;
        f.number = r.f64();
        break;
      case 1:
        f.kind = ScriptField::Kind::kBoolean;
        f.number = r.u8() != 0 ? 1 : 0;
        break;
      case 2: {
        f.kind = ScriptField::Kind::kString;
        const uint16_t n = r.u16();
        const uint8_t* text = r.bytes(n);
        if (text != nullptr) f.text.assign(reinterpret_cast<const char*>(text), n);
        break;
      }
      // References and dates keep the default kind kOther; their 2 and 10 bytes are stepped over
      // so that the next name lines up.
      case 7:
        f.text = "reference";
        r.skip(2);
        break;
      case 11:
        f.text = "date";
        r.skip(10);
        break;
      default: return out;  // nested values end the list
    }
    // Tested before the push, so a field whose value is cut short is dropped together with its
    // name.
    if (r.failed()) break;
    out.push_back(std::move(f));
  }
  return out;
}

}  // namespace qdx
