// Test-only writers: a boolean encoder that inverts the BoolDecoder exactly, and an MSB-first
// bit writer for the Huffman partition.
#pragma once

#include <cstdint>
#include <vector>

namespace qdx::test {

// One byte per bit (0 or 1) packed MSB first, the last byte padded with zeros.
inline std::vector<uint8_t> pack_bits(const std::vector<uint8_t>& bits) {
  std::vector<uint8_t> out((bits.size() + 7) / 8, 0);
  for (size_t i = 0; i < bits.size(); ++i) {
    if (bits[i] != 0) out[i / 8] = static_cast<uint8_t>(out[i / 8] | (0x80u >> (i % 8)));
  }
  return out;
}

// Keeps the low end of the coding interval as a plain bit string, so carries are exact and
// the final code is the interval's low end (the decoder reads zeros past the end).
class BoolEncoder {
 public:
  BoolEncoder() : bits_(8, 0) {}

  void put(uint32_t bit, uint32_t prob) {
    const uint32_t split = 1 + (((range_ - 1) * prob) >> 8);
    if (bit != 0) {
      add(split);
      range_ -= split;
    } else {
      range_ = split;
    }
    while (range_ < 128) {
      range_ <<= 1;
      bits_.push_back(0);
    }
  }

  // Mirrors decode_half: exactly one shift whatever the new range.
  void put_half(uint32_t bit) {
    const uint32_t split = (range_ + 1) >> 1;
    if (bit != 0) {
      add(split);
      range_ -= split;
    } else {
      range_ = split;
    }
    range_ <<= 1;
    bits_.push_back(0);
  }

  void put_literal(uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) put_half((v >> i) & 1u);
  }

  // A 7-bit probability: the stored value is 2v (or 1 for v = 0).
  void put_prob7(uint32_t v) { put_literal(v, 7); }

  std::vector<uint8_t> finish() const { return pack_bits(bits_); }

 private:
  void add(uint32_t v) {
    size_t i = bits_.size();
    uint32_t carry = v;
    while (carry != 0 && i > 0) {
      --i;
      const uint32_t s = bits_[i] + (carry & 1u);
      bits_[i] = static_cast<uint8_t>(s & 1u);
      carry = (carry >> 1) + (s >> 1);
    }
  }

  std::vector<uint8_t> bits_;
  uint32_t range_ = 255;
};

class BitListWriter {
 public:
  void put(uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) bits_.push_back(static_cast<uint8_t>((v >> i) & 1u));
  }
  size_t size() const { return bits_.size(); }
  std::vector<uint8_t> finish() const { return pack_bits(bits_); }

 private:
  std::vector<uint8_t> bits_;
};

}  // namespace qdx::test
