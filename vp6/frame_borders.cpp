// Border extension: edge samples repeated sideways, then whole rows above and below.
#include "vp6/frame_borders.h"

#include <cstddef>
#include <cstring>

namespace qdx {
namespace {

// `first` is the top-left visible sample, with border room around it. A band fills the sides of
// its own rows; the rows above and below are added by the band that touches that edge, so its edge
// row must hold final samples by then.
void extend_plane(uint8_t* first, int32_t width, int32_t height, int32_t stride, int32_t border,
                  int32_t row0, int32_t count) {
  // An empty plane has no edge sample to repeat; row[width - 1] would fall outside the row.
  if (width <= 0 || height <= 0) return;
  for (int32_t r = row0; r < row0 + count; ++r) {
    uint8_t* row = first + static_cast<ptrdiff_t>(r) * stride;
    std::memset(row - border, row[0], static_cast<size_t>(border));
    std::memset(row + width, row[width - 1], static_cast<size_t>(border));
  }
  const size_t span = static_cast<size_t>(stride);
  // Must follow the side fill: the copy starts at the left border and spans a whole stride, so the
  // corners take row 0's already extended ends.
  if (row0 == 0) {
    const uint8_t* src = first - border;
    for (int32_t r = 1; r <= border; ++r)
      std::memcpy(first - border - static_cast<ptrdiff_t>(r) * stride, src, span);
  }
  // With 96 rows in bands of 32, the band starting at 64 gets here; a single band of all rows does
  // both edges.
  if (row0 + count == height) {
    const uint8_t* src = first + static_cast<ptrdiff_t>(height - 1) * stride - border;
    for (int32_t r = 1; r <= border; ++r)
      std::memcpy(first + static_cast<ptrdiff_t>(height - 1 + r) * stride - border, src, span);
  }
}

}  // namespace

void frame_extend_band(PlanarFrame& f, int32_t plane, int32_t first_row, int32_t row_count) {
  if (plane == 0) {
    extend_plane(f.y, f.width, f.height, f.y_stride, f.border, first_row, row_count);
    return;
  }
  uint8_t* p = plane == 1 ? f.u : f.v;
  if (!p) return;
  extend_plane(p, f.uv_width, f.uv_height, f.uv_stride, f.border / 2, first_row, row_count);
}

void frame_extend_borders(PlanarFrame& f, bool luma_only) {
  frame_extend_band(f, 0, 0, f.height);
  if (luma_only) return;
  frame_extend_band(f, 1, 0, f.uv_height);
  frame_extend_band(f, 2, 0, f.uv_height);
}

void frame_copy_golden(const PlanarFrame& src, PlanarFrame& dst, bool luma_only) {
  for (int32_t r = 0; r < src.height; ++r)
    std::memcpy(dst.y + static_cast<ptrdiff_t>(r) * dst.y_stride,
                src.y + static_cast<ptrdiff_t>(r) * src.y_stride, static_cast<size_t>(src.width));
  const bool chroma = !luma_only && src.u && dst.u;
  if (chroma) {
    for (int32_t r = 0; r < src.uv_height; ++r) {
      std::memcpy(dst.u + static_cast<ptrdiff_t>(r) * dst.uv_stride,
                  src.u + static_cast<ptrdiff_t>(r) * src.uv_stride,
                  static_cast<size_t>(src.uv_width));
      std::memcpy(dst.v + static_cast<ptrdiff_t>(r) * dst.uv_stride,
                  src.v + static_cast<ptrdiff_t>(r) * src.uv_stride,
                  static_cast<size_t>(src.uv_width));
    }
  }
  // Chroma borders are extended just when chroma was copied, so a frame without it gets luma
  // borders alone.
  frame_extend_borders(dst, !chroma);
}

}  // namespace qdx
