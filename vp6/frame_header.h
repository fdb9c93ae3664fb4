// Plain-bit header reader and the key and inter frame headers.
#pragma once

#include <cstdint>

#include "vp6/records.h"

namespace qdx {

// Bytes at or beyond start + length read as 0.
void header_bits_init(HeaderBitReader& hr, const uint8_t* start, uint32_t length);
// n = 1..16 bits, most significant first.
uint32_t header_bits_read(HeaderBitReader& hr, uint32_t n);

// Parses the frame header: plain bits, then the first partition's fields through the
// BoolDecoder core.bool_dec[0]. A key frame with a new size rebuilds the geometry. Answers 0
// (accepted) or -1 (refused). Accepted: the quantiser's factors are current, the vector bounds
// are set and the coefficient reader (second BoolDecoder or Huffman reader) is placed.
int32_t frame_header_parse(Vp6Core& core, const uint8_t* data, uint32_t length);

}  // namespace qdx
