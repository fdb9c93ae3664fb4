// Border extension of planar frames and the golden-frame copy.
#pragma once

#include <cstdint>

#include "vp6/frame_buffer.h"

namespace qdx {

// Replicates the edge samples into the borders: luma always, chroma unless `luma_only`.
void frame_extend_borders(PlanarFrame& f, bool luma_only);

// Banded border extension of plane 0 (luma), 1 (U) or 2 (V) over rows first..first+count-1.
void frame_extend_band(PlanarFrame& f, int32_t plane, int32_t first_row, int32_t row_count);

// Copies the visible samples of `src` into `dst` (luma, and chroma unless `luma_only`), then
// extends the borders of `dst`.
void frame_copy_golden(const PlanarFrame& src, PlanarFrame& dst, bool luma_only);

}  // namespace qdx
