// What a frame's first bytes say about the stream, read without a decoder: for tools that
// describe a clip.
#pragma once

#include <cstdint>

namespace qdx {

struct Vp6FrameInfo {
  bool key = false;
  int32_t quantizer = 0;  // 0..63
  // Key frames only:
  int32_t version = 0;  // bitstream version 6..8
  int32_t profile = 0;  // 0..3
  int32_t coded_width = 0;
  int32_t coded_height = 0;  // in pixels, whole macroblocks
  bool huffman = false;      // coefficient tokens Huffman-coded
};

// Reads the header of one compressed frame (the bytes vp6_decode takes): 0, or 5 when the
// header is one the decoder refuses. Reads nothing at or past data + length.
int32_t vp6_peek_frame(const uint8_t* data, uint32_t length, Vp6FrameInfo* out);

}  // namespace qdx
