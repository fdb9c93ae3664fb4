// Planar frames: the record every stage reads and writes, and the making of its planes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vp6/geometry.h"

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

// Zero-filled record, or null.
PlanarFrame* frame_record_create();
// Frees the record and its buffer (null allowed).
void frame_record_destroy(PlanarFrame* f);

// Result codes of frame_create.
inline constexpr int32_t kFrameOk = 0;
inline constexpr int32_t kFrameNoMemory = -1;   // the buffer is then null
inline constexpr int32_t kFrameNoRecord = -2;   // null record
inline constexpr int32_t kFrameBadLayout = -3;  // size or border outside the frame layout

// (Re)makes the planes of `f` with the layout of vp6_frame_geometry. Samples are zero-filled,
// borders included.
int32_t frame_create(PlanarFrame* f, int32_t width, int32_t height, int32_t border,
                     bool alpha_only);

// Size in bytes of the allocation frame_create makes (0 for a size it refuses).
size_t frame_alloc_size(int32_t width, int32_t height, int32_t border, bool alpha_only);

}  // namespace qdx
