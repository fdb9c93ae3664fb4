// Boolean entropy decoder of the first and the coefficient partitions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qdx {

// The window holds the next bits of the partition most significant first; its top 8 bits line
// up with `range`. A word-sized window refilled several bytes at a time reads the same bits as
// a byte-at-a-time one: a decision only compares the top 8 bits with the split.
using BoolWindow = size_t;
inline constexpr int32_t kBoolWindowBits = static_cast<int32_t>(8 * sizeof(BoolWindow));

struct BoolDecoder {
  BoolWindow value;      // upcoming bits; bits past the loaded ones are zero
  int32_t count;         // loaded bits below the top 8 (negative: the top 8 still lack -count)
  uint32_t range;        // 128..256 between decodes; 256 only after decode_half
  const uint8_t* start;  // the partition's first byte, where the decoder was placed
  const uint8_t* ptr;    // next byte to load
  const uint8_t* end;    // one past the last byte of the partition
};

// Past `end` zeros enter; nothing is ever read at or beyond `end`.
void bool_init(BoolDecoder& bd, const uint8_t* buffer, const uint8_t* end);

// Loads as many whole bytes as fit below the loaded bits: a word at a time while a whole word
// lies inside the partition, then byte by byte, then (at the end) zeros, counted generously
// so that the end is not revisited for every decision.
inline void bool_fill(BoolDecoder& bd) {
  int32_t shift = kBoolWindowBits - 16 - bd.count;  // where the next byte's lowest bit goes
  if (shift < 0) return;
  const size_t left = static_cast<size_t>(bd.end - bd.ptr);
  if (left >= sizeof(BoolWindow)) {
    BoolWindow w;
    std::memcpy(&w, bd.ptr, sizeof w);
    if constexpr (sizeof(BoolWindow) == 8) {
      w = static_cast<BoolWindow>(__builtin_bswap64(static_cast<uint64_t>(w)));
    } else {
      w = static_cast<BoolWindow>(__builtin_bswap32(static_cast<uint32_t>(w)));
    }
    const int32_t bytes = (shift >> 3) + 1;  // at most sizeof(BoolWindow) - 1
    w >>= kBoolWindowBits - 8 * bytes;
    bd.value |= w << (shift & 7);
    bd.ptr += bytes;
    bd.count += 8 * bytes;
    return;
  }
  if (left == 0) {
    bd.count += 0x4000;  // zeros: the window's unloaded bits already are
    return;
  }
  while (shift >= 0 && bd.ptr < bd.end) {
    bd.value |= static_cast<BoolWindow>(*bd.ptr++) << shift;
    bd.count += 8;
    shift -= 8;
  }
}

// Doubles `range` back into 128..255 with one shift of the window. The range is 1..255 here,
// so the shift 7 - (index of its top bit) is that index with its three bits flipped (one bit
// scan and one xor, where clz - 24 takes a third instruction).
inline void bool_normalise(BoolDecoder& bd) {
  const int32_t shift = (31 ^ __builtin_clz(bd.range)) ^ 7;
  bd.range <<= shift;
  bd.value <<= shift;
  bd.count -= shift;
}

// A bit whose probability of being 0 is p/256 (p 1..255).
inline uint32_t bool_decode(BoolDecoder& bd, uint32_t p) {
  if (bd.count < 0) bool_fill(bd);
  const uint32_t split = 1 + (((bd.range - 1) * p) >> 8);
  const BoolWindow big_split = static_cast<BoolWindow>(split) << (kBoolWindowBits - 8);
  uint32_t bit;
  if (bd.value >= big_split) {
    bit = 1;
    bd.range -= split;
    bd.value -= big_split;
  } else {
    bit = 0;
    bd.range = split;
  }
  // Unconditional: a shift of 0 when range is still 128 or more (the test would mispredict).
  bool_normalise(bd);
  return bit;
}

// The same decision with no branch on its outcome, for bits used as values (the low bits of
// magnitudes and runs, extra bits): the outcome selects the new state, where a branch on a bit
// near even odds would be mispredicted half of the time.
inline uint32_t bool_decode_bit(BoolDecoder& bd, uint32_t p) {
  if (bd.count < 0) bool_fill(bd);
  const uint32_t split = 1 + (((bd.range - 1) * p) >> 8);
  const BoolWindow big_split = static_cast<BoolWindow>(split) << (kBoolWindowBits - 8);
  const uint32_t bit = bd.value >= big_split ? 1U : 0U;
  // bit 1: range - split and value - big_split; bit 0: split and value.
  bd.range = split + ((bd.range - 2 * split) & (0U - bit));
  bd.value -= big_split & (BoolWindow{0} - bit);
  bool_normalise(bd);
  return bit;
}

// A bit of probability one half. Exactly one shift follows whatever the new range, so a 0 at
// range 255 leaves range 256: not interchangeable with bool_decode(bd, 128). No branch on the
// outcome (a sign is as likely one way as the other).
inline uint32_t bool_decode_half(BoolDecoder& bd) {
  if (bd.count < 0) bool_fill(bd);
  const uint32_t split = (bd.range + 1) >> 1;
  const BoolWindow big_split = static_cast<BoolWindow>(split) << (kBoolWindowBits - 8);
  const uint32_t bit = bd.value >= big_split ? 1U : 0U;
  // bit 1: range - split, which is split less the range's low bit; bit 0: split.
  bd.range = (split - (bd.range & bit)) << 1;
  bd.value = (bd.value - (big_split & (BoolWindow{0} - bit))) << 1;
  bd.count -= 1;
  return bit;
}

// n decode_half bits, the first one the most significant.
inline uint32_t bool_literal(BoolDecoder& bd, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 1) | bool_decode_half(bd);
  return v;
}

}  // namespace qdx
