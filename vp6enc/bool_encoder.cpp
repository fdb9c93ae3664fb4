// Boolean entropy encoder: the exact inverse of the decoder's bool_decode and bool_decode_half.
#include "vp6enc/bool_encoder.h"

#include <cstddef>

namespace qdx {
namespace {

// A carry out of `low` runs back through the bytes written (a 0xFF becomes 0x00 and passes
// it on). The interval never leaves the initial [0, 255), so the carry always stops.
void propagate_carry(BoolEncoder& e) {
  if (e.low >> e.width == 0) return;
  e.low -= uint64_t{1} << e.width;
  for (size_t i = e.bytes.size(); i-- > 0;) {
    if (++e.bytes[i] != 0) return;
  }
}

// Bits above the top 9 of `low` can change only by a carry; once 8 of them stand above
// that window they are written.
void shift(BoolEncoder& e) {
  e.range <<= 1;
  e.low <<= 1;
  ++e.width;
  if (e.width >= 17) {
    const uint32_t rest = e.width - 8;
    e.bytes.push_back(static_cast<uint8_t>(e.low >> rest));
    e.low &= (uint64_t{1} << rest) - 1;
    e.width = rest;
  }
}

}  // namespace

void bool_encoder_init(BoolEncoder& e) { e = BoolEncoder{}; }

void bool_encode(BoolEncoder& e, uint32_t bit, uint32_t p) {
  const uint32_t split = 1 + (((e.range - 1) * p) >> 8);
  if (bit) {
    e.low += split;
    e.range -= split;
    propagate_carry(e);
  } else {
    e.range = split;
  }
  while (e.range < 128) shift(e);
}

void bool_encode_half(BoolEncoder& e, uint32_t bit) {
  const uint32_t split = (e.range + 1) >> 1;
  if (bit) {
    e.low += split;
    e.range -= split;
    propagate_carry(e);
  } else {
    e.range = split;
  }
  shift(e);
}

void bool_encode_literal(BoolEncoder& e, uint32_t v, int n) {
  for (int i = n - 1; i >= 0; --i) bool_encode_half(e, (v >> i) & 1u);
}

std::vector<uint8_t> bool_encoder_finish(BoolEncoder& e) {
  // The code value `low` itself lies in [low, low + range); pad it to whole bytes.
  const uint32_t pad = (8 - e.width % 8) % 8;
  uint64_t v = e.low << pad;
  for (uint32_t bits = e.width + pad; bits > 0; bits -= 8)
    e.bytes.push_back(static_cast<uint8_t>(v >> (bits - 8)));
  std::vector<uint8_t> out = std::move(e.bytes);
  bool_encoder_init(e);
  return out;
}

}  // namespace qdx
