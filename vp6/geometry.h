// Frame layout of the decoder, derived from the frame size and the border in one place: plane
// strides, plane sizes, origins of the visible pictures and the extended macroblock grid.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qdx {

// Luma border of every decoder frame, in samples; the chroma planes have half of it. A
// multiple of 16, so that the border is a whole number of macroblocks.
inline constexpr int32_t kFrameBorder = 48;
// Largest frame side the layout is made for.
inline constexpr int32_t kFrameMaxSide = 1 << 14;

struct Vp6FrameGeometry {
  int32_t width;  // luma samples
  int32_t height;
  int32_t border;           // luma border; the chroma border is border / 2
  int32_t y_stride;         // (width + 2 x border) rounded up to a multiple of 16
  int32_t uv_width;         // width / 2
  int32_t uv_height;        // height / 2
  int32_t uv_stride;        // (uv_width + border) rounded up to a multiple of 16
  int32_t y_plane_size;     // the luma plane with its border: y_stride x (height + 2 x border)
  int32_t uv_plane_size;    // one chroma plane with its border: uv_stride x (uv_height + border)
  int32_t y_origin;         // first visible luma sample, from the start of the buffer
  int32_t u_origin;         // first visible U sample: after the luma plane
  int32_t v_origin;         // first visible V sample: after the U plane
  size_t alloc_size;        // luma, both chroma planes and one spare luma row
  size_t alpha_alloc_size;  // luma and one spare luma row (frames of an alpha decoder)
  // Macroblock grid over the whole buffer: the visible macroblocks (rounded up) and a margin
  // of border / 16 on every side; visible macroblock (0, 0) is grid (margin, margin).
  int32_t mb_margin;
  int32_t ext_mb_rows;
  int32_t ext_mb_cols;
};

// Result codes of vp6_frame_geometry.
inline constexpr int32_t kGeometryOk = 0;
inline constexpr int32_t kGeometryRefused = -1;  // size or border out of range, or out null

// Fills *out for a frame of width x height luma samples (0 to kFrameMaxSide each) with the
// given border (0 to 256, a multiple of 16).
int32_t vp6_frame_geometry(int32_t width, int32_t height, Vp6FrameGeometry* out,
                           int32_t border = kFrameBorder);

// Byte offset, from the start of a frame buffer, of the top-left sample of block k (0 to 3 the
// luma blocks in raster order, 4 U, 5 V) of grid macroblock (mb_row, mb_col).
int32_t vp6_block_offset(const Vp6FrameGeometry& g, int32_t k, int32_t mb_row, int32_t mb_col);

}  // namespace qdx
