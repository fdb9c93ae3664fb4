// Table converters: one 32-bit addition per pixel gives all three channels; only sums with a
// guard bit set go through saturation.
#include "output/color_converter.h"
#include "output/pixel_order.h"

namespace qdx {
namespace {

// Clamps each field of a packed sum to 0..255. A borrow taken from the next field up is given
// back when a field is raised to 0; the order blue, green, red lets each fix see the previous.
inline uint32_t saturate_packed(uint32_t s) {
  if (s & 0x400u) s = (s & 0x800u) ? (s & ~0x3FFu) + 0x400u : s | 0x3FFu;
  if (s & 0x100000u) s = (s & 0x200000u) ? (s & 0xFFF003FFu) + 0x100000u : s | 0xFFC00u;
  if (s & 0x40000000u)
    s = (s & 0x80000000u) ? (s & 0xC00FFFFFu) + 0x40000000u : (s & 0xFFFFFu) | 0x3FF00000u;
  return s;
}

template <bool kAlpha>
struct TableKernel {
  const ColorConverter& cc;
  using Chroma = uint32_t;

  Chroma chroma(uint8_t u, uint8_t v) const { return cc.u_table[u] + cc.v_table[v] + packed_bias; }

  uint32_t block(uint8_t y, Chroma c, uint8_t a) const {
    if (kAlpha && a == 0) return 0;  // before any table access
    uint32_t s = cc.y_table[y] + c;
    if (s & overflow_mask) s = saturate_packed(s);
    const uint32_t b = (s >> 2) & 0xFFu, g = (s >> 12) & 0xFFu, r = (s >> 22) & 0xFFu;
    if constexpr (kAlpha) return merge_alpha(r, g, b, a);
    return 0xFF000000u | r << 16 | g << 8 | b;
  }
  uint32_t edge(uint8_t y, Chroma c, uint8_t a) const { return block(y, c, a); }
  bool transparent_block(uint8_t, uint8_t, uint8_t, uint8_t) const { return false; }
  int32_t fast_pairs(const PairRows&, int32_t) const { return 0; }
};

}  // namespace

void yuv420_to_bgra(const ColorConverter* cc, int32_t width, int32_t height, int32_t y_stride,
                    int32_t uv_stride, const uint8_t* y, const uint8_t* u, const uint8_t* v,
                    const OutputSurface* surface) {
  convert_planes<false>(TableKernel<false>{*cc}, width, height, y_stride, uv_stride, 0, y, u, v,
                        nullptr, *surface);
}

void yuva420_to_bgra(const ColorConverter* cc, int32_t width, int32_t height, int32_t y_stride,
                     int32_t uv_stride, int32_t alpha_stride, const uint8_t* y, const uint8_t* u,
                     const uint8_t* v, const uint8_t* alpha, const OutputSurface* surface) {
  convert_planes<true>(TableKernel<true>{*cc}, width, height, y_stride, uv_stride, alpha_stride, y,
                       u, v, alpha, *surface);
}

}  // namespace qdx
