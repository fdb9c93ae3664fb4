// Encoding of typed script-data values, big-endian.
#include "mux/script_value.h"

#include <cstring>
#include <stdexcept>

namespace qdx::mux {
namespace {

// Turns typed values into the big-endian bytes of a script tag. The factory functions fill the
// fields their kind needs, and encode() writes a marker byte and then the body that kind calls
// for, recursing into array entries. script_payload() chains an event name and its argument, and
// OnMetaData passes its collected entries through it. encode() appends to its output, so calls in
// sequence build one payload.
void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, v >> 16);
  put16(out, v & 0xFFFF);
}

void put_double(std::vector<uint8_t>& out, double d) {
  uint64_t bits;
  // Copies the bit pattern, since reading a double through an integer pointer is undefined
  // behaviour; 1.0 becomes 3F F0 and six zero bytes.
  std::memcpy(&bits, &d, sizeof bits);
  put32(out, static_cast<uint32_t>(bits >> 32));
  put32(out, static_cast<uint32_t>(bits));
}

void put_text(std::vector<uint8_t>& out, const std::string& s) {
  // The length field has 16 bits and counts bytes, not characters.
  if (s.size() > 0xFFFF) throw std::length_error("script string longer than 65535 bytes");
  put16(out, static_cast<uint32_t>(s.size()));
  out.insert(out.end(), s.begin(), s.end());
}

}  // namespace

ScriptValue ScriptValue::number(double v) {
  ScriptValue s;
  s.kind_ = Kind::kNumber;
  s.number_ = v;
  return s;
}

ScriptValue ScriptValue::boolean(bool v) {
  ScriptValue s;
  s.kind_ = Kind::kBoolean;
  s.flag_ = v;
  return s;
}

ScriptValue ScriptValue::string(std::string v) {
  ScriptValue s;
  s.kind_ = Kind::kString;
  s.text_ = std::move(v);
  return s;
}

ScriptValue ScriptValue::reference(uint16_t index) {
  ScriptValue s;
  s.kind_ = Kind::kReference;
  s.ref_ = index;
  return s;
}

ScriptValue ScriptValue::assoc_array(Entries entries) {
  ScriptValue s;
  s.kind_ = Kind::kAssocArray;
  s.entries_ = std::move(entries);
  return s;
}

ScriptValue ScriptValue::date(double milliseconds, int16_t zone_offset) {
  ScriptValue s;
  s.kind_ = Kind::kDate;
  s.number_ = milliseconds;
  s.zone_ = zone_offset;
  return s;
}

ScriptValue ScriptValue::raw(uint8_t marker, std::vector<uint8_t> body) {
  ScriptValue s;
  // kind_ keeps its default kNumber here, so kind() does not tell a raw value apart; encode() goes
  // by is_raw_.
  s.is_raw_ = true;
  s.raw_marker_ = marker;
  s.raw_ = std::move(body);
  return s;
}

void ScriptValue::encode(std::vector<uint8_t>& out) const {
  if (is_raw_) {
    out.push_back(raw_marker_);
    out.insert(out.end(), raw_.begin(), raw_.end());
    return;
  }
  out.push_back(static_cast<uint8_t>(kind_));
  switch (kind_) {
    case Kind::kNumber: put_double(out, number_); break;
    case Kind::kBoolean: out.push_back(flag_ ? 1 : 0); break;
    case Kind::kString: put_text(out, text_); break;
    case Kind::kReference: put16(out, ref_); break;
    case Kind::kAssocArray:
      put32(out, has_count_override_ ? count_override_ : static_cast<uint32_t>(entries_.size()));
      // Keys are bare length-prefixed text without a marker, while values carry theirs: the single
      // entry a = true gives 08, 00 00 00 01, 00 01 61, 01 01.
      for (const auto& [key, value] : entries_) {
        put_text(out, key);
        value.encode(out);
      }
      break;
    case Kind::kDate:
      put_double(out, number_);
      // The cast keeps the two's complement bits: -60 is written as FF C4.
      put16(out, static_cast<uint16_t>(zone_));
      break;
  }
}

std::vector<uint8_t> script_payload(const std::string& event, const ScriptValue& argument) {
  std::vector<uint8_t> out;
  ScriptValue::string(event).encode(out);
  argument.encode(out);
  return out;
}

std::vector<uint8_t> OnMetaData::payload() const {
  return script_payload("onMetaData", ScriptValue::assoc_array(entries_));
}

}  // namespace qdx::mux
