// A decoded frame: its planes with their strides inside one bordered buffer.
#pragma once

#include <cstdint>

namespace qdx {

struct PlanarFrame {
  int32_t width;  // luma samples
  int32_t height;
  int32_t y_stride;   // (width + 2 * border + 15) & ~15
  int32_t uv_width;   // width / 2
  int32_t uv_height;  // height / 2
  int32_t uv_stride;  // (uv_width + border + 15) & ~15
  uint8_t* y;         // first visible luma sample
  uint8_t* u;         // null in an alpha-only frame
  uint8_t* v;
  uint8_t* buffer;  // owned, 32-byte aligned, zero-filled when made
  int32_t border;   // luma border; chroma planes have border / 2
};

}  // namespace qdx
