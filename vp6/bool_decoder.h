// Boolean entropy decoder of the first and the coefficient partitions.
#pragma once

#include <cstdint>

namespace qdx {

struct BoolDecoder {
  uint32_t reserved;
  uint32_t range;      // 128..256 between decodes; 256 only after decode_half
  uint32_t value;      // bits still to decode at the top, aligned with range at bit 24
  uint32_t bit_count;  // shifts left before the next input byte is due (1..8)
  uint32_t position;   // bytes consumed from buffer
  const uint8_t* buffer;
  const uint8_t* end;  // one past the last byte of the packet
};

// Past `end` zeros enter; nothing is ever read at or beyond `end`.
void bool_init(BoolDecoder& bd, const uint8_t* buffer, const uint8_t* end);

inline void bool_shift_once(BoolDecoder& bd) {
  bd.value <<= 1;
  if (--bd.bit_count == 0) {
    bd.bit_count = 8;
    if (bd.position < static_cast<uintptr_t>(bd.end - bd.buffer)) {
      bd.value |= bd.buffer[bd.position];
      ++bd.position;
    }
  }
}

// A bit whose probability of being 0 is p/256 (p 1..255).
inline uint32_t bool_decode(BoolDecoder& bd, uint32_t p) {
  const uint32_t split = 1 + (((bd.range - 1) * p) >> 8);
  const uint32_t big_split = split << 24;
  uint32_t bit;
  if (bd.value >= big_split) {
    bit = 1;
    bd.range -= split;
    bd.value -= big_split;
  } else {
    bit = 0;
    bd.range = split;
  }
  while (bd.range < 128) {
    bd.range <<= 1;
    bool_shift_once(bd);
  }
  return bit;
}

// A bit of probability one half. Exactly one shift follows whatever the new range, so a 0 at
// range 255 leaves range 256: not interchangeable with bool_decode(bd, 128).
inline uint32_t bool_decode_half(BoolDecoder& bd) {
  const uint32_t split = (bd.range + 1) >> 1;
  const uint32_t big_split = split << 24;
  uint32_t bit;
  if (bd.value >= big_split) {
    bit = 1;
    bd.range = (bd.range - split) << 1;
    bd.value -= big_split;
  } else {
    bit = 0;
    bd.range = split << 1;
  }
  bool_shift_once(bd);
  return bit;
}

// n decode_half bits, the first one the most significant.
inline uint32_t bool_literal(BoolDecoder& bd, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 1) | bool_decode_half(bd);
  return v;
}

}  // namespace qdx
