// Planar frames: the record every stage reads and writes, and the making of its planes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vp6/geometry.h"
#include "vp6/planar_frame.h"

namespace qdx {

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
