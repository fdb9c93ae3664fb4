// Macroblock count of a VP6 key frame as its header carries it, so that fuzz targets can pass
// over frames too large to decode quickly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vp6/bool_decoder.h"

namespace qdx::fuzz {

// Rows x columns of the key frame at p (n bytes); 0 when it is not a key frame.
inline int32_t key_frame_macroblocks(const uint8_t* p, size_t n) {
  if (n < 2 || (p[0] & 0x80) != 0) return 0;
  const bool separated = (p[0] & 1) != 0;
  const int profile = (p[1] >> 1) & 3;
  const size_t first = separated || profile == 0 ? 4 : 2;
  if (first >= n) return 0;
  BoolDecoder bd;
  bool_init(bd, p + first, p + n);
  const int32_t rows = static_cast<int32_t>(bool_literal(bd, 8));
  const int32_t cols = static_cast<int32_t>(bool_literal(bd, 8));
  return rows * cols;
}

// The largest key frame in the video tags of a QDX file image, following the tag chain from
// the header size on (colour and alpha frames alike).
inline int32_t largest_key_frame(const uint8_t* file, size_t size) {
  if (size < 9) return 0;
  size_t pos = static_cast<size_t>(file[5]) << 24 | static_cast<size_t>(file[6]) << 16 |
               static_cast<size_t>(file[7]) << 8 | file[8];
  int32_t largest = 0;
  while (pos <= size && size - pos >= 15) {
    const uint8_t* t = file + pos + 4;
    const uint8_t type = t[0];
    if (type != 8 && type != 9 && type != 18 && type != 20) break;
    size_t len = static_cast<size_t>(t[1]) << 16 | static_cast<size_t>(t[2]) << 8 | t[3];
    const uint8_t* payload = t + 11;
    const size_t avail = size - pos - 15;
    const size_t have = len < avail ? len : avail;
    if (type == 9 && have >= 2) {
      // Every reading a decoder may give the payload, whatever its own codec nibble says: the
      // codec of the first key frame decides how all later tags are read.
      int32_t m = key_frame_macroblocks(payload + 2, have - 2);
      if (have >= 5) {
        const size_t offset = static_cast<size_t>(payload[2]) << 16 |
                              static_cast<size_t>(payload[3]) << 8 | payload[4];
        const int32_t c = key_frame_macroblocks(payload + 5, have - 5);
        if (c > m) m = c;
        if (offset < have - 5) {
          const int32_t a = key_frame_macroblocks(payload + 5 + offset, have - 5 - offset);
          if (a > m) m = a;
        }
      }
      if (m > largest) largest = m;
    }
    pos += 15 + len;
  }
  return largest;
}

}  // namespace qdx::fuzz
