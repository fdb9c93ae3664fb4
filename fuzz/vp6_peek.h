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

// Calls f(payload, length) for each tag of type `type` of a QDX file image, following the
// tag chain from the header size on (a payload cut by the end of the file is passed as cut).
template <class F>
void for_each_tag(const uint8_t* file, size_t size, uint8_t type, F f) {
  if (size < 9) return;
  size_t pos = static_cast<size_t>(file[5]) << 24 | static_cast<size_t>(file[6]) << 16 |
               static_cast<size_t>(file[7]) << 8 | file[8];
  while (pos <= size && size - pos >= 15) {
    const uint8_t* t = file + pos + 4;
    if (t[0] != 8 && t[0] != 9 && t[0] != 18 && t[0] != 20) break;
    const size_t len = static_cast<size_t>(t[1]) << 16 | static_cast<size_t>(t[2]) << 8 | t[3];
    const size_t avail = size - pos - 15;
    if (t[0] == type) f(t + 11, len < avail ? len : avail);
    pos += 15 + len;
  }
}

// The largest key frame the plug-in would decode from a QDX file image: every video payload
// read the way the codec of the first key-frame tag says (colour and alpha frames alike).
inline int32_t largest_key_frame(const uint8_t* file, size_t size) {
  int codec = -1;
  for_each_tag(file, size, 9, [&](const uint8_t* p, size_t n) {
    if (codec < 0 && n >= 1 && (p[0] & 0x10) != 0) codec = p[0] & 15;
  });
  int32_t largest = 0;
  for_each_tag(file, size, 9, [&](const uint8_t* p, size_t n) {
    int32_t m = 0;
    if (codec == 4 && n >= 2) {
      m = key_frame_macroblocks(p + 2, n - 2);
    } else if (codec == 5 && n >= 5) {
      const size_t offset = static_cast<size_t>(p[2]) << 16 | static_cast<size_t>(p[3]) << 8 | p[4];
      m = key_frame_macroblocks(p + 5, n - 5);
      if (offset < n - 5) {
        const int32_t a = key_frame_macroblocks(p + 5 + offset, n - 5 - offset);
        if (a > m) m = a;
      }
    }
    if (m > largest) largest = m;
  });
  return largest;
}

}  // namespace qdx::fuzz
