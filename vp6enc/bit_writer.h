// Plain most-significant-bit-first bit writer: the frame's leading header bits and the
// Huffman-coded coefficient partition.
#pragma once

#include <cstdint>
#include <vector>

namespace qdx {

struct BitWriter {
  std::vector<uint8_t> bytes;
  uint32_t acc = 0;    // pending bits, the oldest highest
  uint32_t count = 0;  // number of pending bits (0..7)
};

// The low n bits of v (n up to 24), most significant first.
void bit_write(BitWriter& w, uint32_t v, int n);

// Pads the last byte with zero bits and returns the bytes.
std::vector<uint8_t> bit_writer_finish(BitWriter& w);

}  // namespace qdx
