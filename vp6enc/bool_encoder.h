// Boolean entropy encoder: the exact inverse of the decoder's bool_decode and bool_decode_half.
#pragma once

#include <cstdint>
#include <vector>

namespace qdx {

// The interval [low, low + range) at the current precision. `low` keeps the `width` bits not
// yet moved to `bytes`; a carry out of them is added into the bytes already written.
struct BoolEncoder {
  std::vector<uint8_t> bytes;
  uint64_t low = 0;
  uint32_t range = 255;
  uint32_t width = 8;
};

void bool_encoder_init(BoolEncoder& e);

// A bit whose probability of being 0 is p/256 (p 1..255), as bool_decode reads it.
void bool_encode(BoolEncoder& e, uint32_t bit, uint32_t p);

// A one-half bit as bool_decode_half reads it: exactly one shift, so range may become 256.
void bool_encode_half(BoolEncoder& e, uint32_t bit);

// n one-half bits of v, the most significant first.
void bool_encode_literal(BoolEncoder& e, uint32_t v, int n);

// Writes out every bit that pins the code inside the final interval and returns the bytes.
// Whatever follows them (more data or the zeros past the end) decodes the same symbols.
std::vector<uint8_t> bool_encoder_finish(BoolEncoder& e);

}  // namespace qdx
