// Header peek for tools: the fields of a frame header that describe the stream.
#include "vp6/stream_info.h"

#include "vp6/bool_decoder.h"
#include "vp6/frame_header.h"
#include "vp6/vp6.h"

namespace qdx {

// Reads the plain leading bits and, for a key frame, the start of the boolean-coded partition,
// using local readers only. `out` is written only on success, so a refusal leaves the caller's
// record as it was; an inter frame leaves the key-frame fields at their defaults.
int32_t vp6_peek_frame(const uint8_t* data, uint32_t length, Vp6FrameInfo* out) {
  if (out == nullptr || data == nullptr || length == 0) return kVp6HeaderRefused;
  Vp6FrameInfo info;
  HeaderBitReader hr;
  header_bits_init(hr, data, length);
  info.key = header_bits_read(hr, 1) == 0;
  info.quantizer = static_cast<int32_t>(header_bits_read(hr, 6));
  if (!info.key) {
    *out = info;
    return kVp6Ok;
  }
  const bool separated = header_bits_read(hr, 1) != 0;
  info.version = static_cast<int32_t>(header_bits_read(hr, 5));
  info.profile = static_cast<int32_t>(header_bits_read(hr, 2));
  if (info.version > 8 || header_bits_read(hr, 1) != 0) return kVp6HeaderRefused;
  // The fields above fill 16 bits, 2 bytes; a separated or profile 0 frame has 2 more before the
  // boolean-coded data.
  const uint32_t first = separated || info.profile == 0 ? 4 : 2;
  BoolDecoder bd;
  // Clamped so that a short frame gives an empty range, not a start past its end.
  bool_init(bd, data + (first < length ? first : length), data + length);
  const auto rows = static_cast<int32_t>(bool_literal(bd, 8));
  const auto cols = static_cast<int32_t>(bool_literal(bd, 8));
  bool_literal(bd, 8);  // two size bytes and two bits that decoding ignores
  bool_literal(bd, 8);
  bool_literal(bd, 2);
  if (rows == 0 || cols == 0) return kVp6HeaderRefused;
  info.coded_width = 16 * cols;
  info.coded_height = 16 * rows;
  // These values are dropped, but must be decoded in order to reach the Huffman flag.
  if (info.profile != 0) {
    if (bool_decode(bd, 128) != 0) {
      bool_literal(bd, 5);
      bool_literal(bd, 3);
    } else {
      bool_decode(bd, 128);
    }
    if (info.version > 7) bool_literal(bd, 4);
  }
  info.huffman = bool_decode(bd, 128) != 0;
  *out = info;
  return kVp6Ok;
}

}  // namespace qdx
