// Frame layout: strides, plane sizes, origins and the macroblock grid from size and border.
#include "vp6/geometry.h"

namespace qdx {

// The checks come before any write, so a refused call leaves *out unchanged.
int32_t vp6_frame_geometry(int32_t width, int32_t height, Vp6FrameGeometry* out, int32_t border) {
  if (out == nullptr || width < 0 || height < 0 || width > kFrameMaxSide ||
      height > kFrameMaxSide || border < 0 || border > 256 || border % 16 != 0) {
    return kGeometryRefused;
  }
  // With sides up to 2^14 and borders up to 256 every size below stays under 2^29.
  Vp6FrameGeometry g{};
  g.width = width;
  g.height = height;
  g.border = border;
  // For 640 x 480 with border 48, this gives (640 + 96 + 15) & ~15 = 736, and uv_stride becomes
  // 368.
  g.y_stride = (width + 2 * border + 15) & ~15;
  g.uv_width = width / 2;
  g.uv_height = height / 2;
  g.uv_stride = (g.uv_width + border + 15) & ~15;
  g.y_plane_size = g.y_stride * (height + 2 * border);
  g.uv_plane_size = g.uv_stride * (g.uv_height + border);
  // This is border rows down plus border samples right: 48 * 737 = 35376 in that example.
  g.y_origin = border * (g.y_stride + 1);
  g.u_origin = g.y_plane_size + (border / 2) * (g.uv_stride + 1);
  g.v_origin = g.u_origin + g.uv_plane_size;
  g.alpha_alloc_size = static_cast<size_t>(g.y_plane_size) + static_cast<size_t>(g.y_stride);
  g.alloc_size = g.alpha_alloc_size + 2 * static_cast<size_t>(g.uv_plane_size);
  g.mb_margin = border / 16;
  g.ext_mb_rows = (height + 15) / 16 + 2 * g.mb_margin;
  g.ext_mb_cols = (width + 15) / 16 + 2 * g.mb_margin;
  *out = g;
  return kGeometryOk;
}

int32_t vp6_block_offset(const Vp6FrameGeometry& g, int32_t k, int32_t mb_row, int32_t mb_col) {
  if (k < 4) {
    // Bit 1 of k moves down 8 rows and bit 0 moves right 8 samples. Block 0 at grid (margin,
    // margin) lands exactly on y_origin.
    return 16 * mb_row * g.y_stride + 16 * mb_col + (k >> 1) * 8 * g.y_stride + (k & 1) * 8;
  }
  const int32_t u = g.y_plane_size + 8 * mb_row * g.uv_stride + 8 * mb_col;
  // Both chroma planes share one layout, so V lies one plane size after U.
  return k == 4 ? u : u + g.uv_plane_size;
}

}  // namespace qdx
