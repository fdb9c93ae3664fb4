// The three bit readers: plain header bits, the boolean decoder, the Huffman partition bits.
#include "tests/refdec/model/model.h"

namespace refdec {

namespace {
// Reads bits, most significant first, through three independent readers that each keep their own
// position. The header reader and the boolean decoder supply zeros past the end of the data, while
// the Huffman reader goes on with its last window. No reader reports that the data has run out.
uint32_t load_be32(const uint8_t* data, uint32_t length, uint32_t pos) {
  uint32_t v = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    uint32_t b = (pos + i < length) ? data[pos + i] : 0u;
    v = (v << 8) | b;
  }
  return v;
}
}  // namespace

void header_bits_init(HeaderBits& h, const uint8_t* data, uint32_t length) {
  h.data = data;
  h.length = length;
  h.window = load_be32(data, length, 0);
  h.bits_left = 32;
  h.next_offset = 4;
}

uint32_t header_bits_read(HeaderBits& h, int32_t n) {
  uint32_t high = 0;
  if (h.bits_left < n) {
    int32_t rest = n - h.bits_left;
    // The unread bits sit at the top of the window and become the high part of the result. With 5
    // left and 8 wanted, they move up by 3. Zero left is handled apart because a shift by 32 is
    // undefined.
    high = h.bits_left == 0 ? 0u : (h.window >> (32 - h.bits_left)) << rest;
    h.window = load_be32(h.data, h.length, h.next_offset);
    h.next_offset += 4;
    h.bits_left = 32;
    n = rest;
  }
  uint32_t result = high | (h.window >> (32 - n));
  h.window = n == 32 ? 0u : h.window << n;
  h.bits_left -= n;
  return result;
}

void bool_init(BoolDec& d, const uint8_t* data, uint32_t start, uint32_t length) {
  d.data = data;
  d.start = start;
  d.length = length;
  d.range = 255;
  // The four bytes at the partition start, zero where the packet has ended.
  uint32_t v = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    uint64_t pos = uint64_t(start) + i;
    v = (v << 8) | (pos < length ? data[pos] : 0u);
  }
  d.value = v;
  // Eight shifts empty the low byte of value, and then the next byte is put there.
  d.bit_count = 8;
  d.position = 4;
}

namespace {
void bool_shift_once(BoolDec& d) {
  d.value <<= 1;
  d.bit_count -= 1;
  if (d.bit_count == 0) {
    d.bit_count = 8;
    uint64_t pos = uint64_t(d.start) + d.position;
    if (pos < d.length) {
      d.value |= d.data[pos];
      d.position += 1;
    }
  }
}
}  // namespace

int32_t bool_decode(BoolDec& d, int32_t prob) {
  // The split lies between 1 and the range, so neither outcome is impossible. A range of 255 with
  // prob 128 splits at 128.
  uint32_t split = 1 + (((d.range - 1) * static_cast<uint32_t>(prob)) >> 8);
  uint32_t big_split = split << 24;
  int32_t bit;
  if (d.value >= big_split) {
    bit = 1;
    d.range -= split;
    d.value -= big_split;
  } else {
    bit = 0;
    d.range = split;
  }
  while (d.range < 128) {
    d.range <<= 1;
    bool_shift_once(d);
  }
  return bit;
}

int32_t bool_decode_half(BoolDec& d) {
  uint32_t split = (d.range + 1) >> 1;
  int32_t bit;
  if (d.value >= (split << 24)) {
    bit = 1;
    d.range = (d.range - split) << 1;
    d.value -= split << 24;
  } else {
    bit = 0;
    d.range = split << 1;
  }
  // One shift is enough: a range of 128 to 256 halves to 64 to 128, and doubling restores it. The
  // range can thus be 256 here, which bool_decode never leaves after a shift.
  bool_shift_once(d);
  return bit;
}

int32_t bool_literal(BoolDec& d, int32_t n) {
  int32_t v = 0;
  for (int32_t i = 0; i < n; ++i) v = (v << 1) | bool_decode_half(d);
  return v;
}

uint8_t bool_prob7(BoolDec& d) {
  int32_t v = bool_literal(d, 7);
  // Gives 1 or an even number up to 254, never zero.
  return static_cast<uint8_t>(v == 0 ? 1 : 2 * v);
}

int32_t huff_bit(HuffBits& r) {
  if (r.bits == 0) {
    if (r.cur < r.length) {
      uint32_t v = 0;
      uint32_t taken = 0;
      for (uint32_t i = 0; i < 4; ++i) {
        uint32_t b = 0;
        if (r.cur + i < r.length) {
          b = r.data[r.cur + i];
          ++taken;
        }
        v = (v << 8) | b;
      }
      r.window = v;
      // Advances by the bytes really present, so cur stops at length and the window is then kept.
      r.cur += taken;
    }
    r.bits = 32;
  }
  int32_t bit = static_cast<int32_t>((r.window >> (r.bits - 1)) & 1u);
  r.bits -= 1;
  return bit;
}

int32_t huff_value(HuffBits& r, int32_t n) {
  int32_t v = 0;
  for (int32_t i = 0; i < n; ++i) v = (v << 1) | huff_bit(r);
  return v;
}

}  // namespace refdec
