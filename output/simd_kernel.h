// The SIMD family's pixel arithmetic: 2x2-block pixels and the odd last column and row.
#pragma once

#include <cstdint>

#include "common/intops.h"
#include "output/color_converter.h"
#include "output/pixel_order.h"

namespace qdx {

// The chroma terms added to the scaled luma before the final shift by 6.
struct SimdChroma {
  int32_t r;  // v_to_r * V'
  int32_t g;  // -u_to_g * U' - v_to_g * V'
  int32_t b;  // u_to_b * U'
};

template <bool kAlpha>
struct SimdKernel {
  int32_t y_offset, y_half, y_scale, v_to_r, u_to_b, v_to_g, u_to_g, chroma_offset;

  explicit SimdKernel(const ColorConverter& cc)
      : y_offset(cc.simd_constants[0][0]),
        y_half(cc.simd_constants[1][0]),
        y_scale(cc.y_scale),
        v_to_r(cc.simd_constants[2][0]),
        u_to_b(cc.simd_constants[3][0]),
        v_to_g(cc.simd_constants[4][0]),
        u_to_g(cc.simd_constants[5][0]),
        chroma_offset(cc.simd_constants[6][0]) {}

  using Chroma = SimdChroma;
  Chroma chroma(uint8_t u, uint8_t v) const {
    const int32_t du = u - chroma_offset, dv = v - chroma_offset;
    return {v_to_r * dv, -u_to_g * du - v_to_g * dv, u_to_b * du};
  }

  // Only the blue sum can leave 16 bits (above 32767); a lane saturates there and still clamps
  // to 255, so plain 32-bit sums give the lane results.
  static uint32_t pixel(int32_t yl, Chroma c, uint8_t a) {
    const uint32_t r = clamp255(asr(yl + c.r, 6));
    const uint32_t g = clamp255(asr(yl + c.g, 6));
    const uint32_t b = clamp255(asr(yl + c.b, 6));
    if constexpr (kAlpha) return merge_alpha(r, g, b, a);
    return 0xFF000000u | r << 16 | g << 8 | b;
  }

  // 149 * d / 2 rounded toward minus infinity: 74 * d + (d >> 1).
  uint32_t block(uint8_t y, Chroma c, uint8_t a) const {
    const int32_t d = y - y_offset;
    return pixel(y_half * d + asr(d, 1), c, a);
  }
  // 149 * d / 2 rounded toward zero. Its division of the sums by 64 toward zero differs from
  // the shift only for negative sums, which clamp to 0 either way.
  uint32_t edge(uint8_t y, Chroma c, uint8_t a) const {
    const int32_t d = y - y_offset;
    return pixel(y_scale * d / 2, c, a);
  }
  bool transparent_block(uint8_t a00, uint8_t a01, uint8_t a10, uint8_t a11) const {
    return (a00 | a01 | a10 | a11) == 0;
  }
  int32_t fast_pairs(const PairRows&, int32_t) const { return 0; }
};

// Reference converters, one pixel at a time; the entry points use faster kernels where the
// processor offers them and must give the same bytes.
void yuv420_to_bgra_simd_c(const ColorConverter* cc, int32_t width, int32_t height,
                           int32_t y_stride, int32_t uv_stride, const uint8_t* y, const uint8_t* u,
                           const uint8_t* v, const OutputSurface* surface);
void yuva420_to_bgra_simd_c(const ColorConverter* cc, int32_t width, int32_t height,
                            int32_t y_stride, int32_t uv_stride, int32_t alpha_stride,
                            const uint8_t* y, const uint8_t* u, const uint8_t* v,
                            const uint8_t* alpha, const OutputSurface* surface);

#if defined(__x86_64__) || defined(__i386__)
#define QDX_OUTPUT_X86 1
void yuv420_to_bgra_simd_sse2(const ColorConverter* cc, int32_t width, int32_t height,
                              int32_t y_stride, int32_t uv_stride, const uint8_t* y,
                              const uint8_t* u, const uint8_t* v, const OutputSurface* surface);
void yuva420_to_bgra_simd_sse2(const ColorConverter* cc, int32_t width, int32_t height,
                               int32_t y_stride, int32_t uv_stride, int32_t alpha_stride,
                               const uint8_t* y, const uint8_t* u, const uint8_t* v,
                               const uint8_t* alpha, const OutputSurface* surface);
void yuv420_to_bgra_simd_avx2(const ColorConverter* cc, int32_t width, int32_t height,
                              int32_t y_stride, int32_t uv_stride, const uint8_t* y,
                              const uint8_t* u, const uint8_t* v, const OutputSurface* surface);
void yuva420_to_bgra_simd_avx2(const ColorConverter* cc, int32_t width, int32_t height,
                               int32_t y_stride, int32_t uv_stride, int32_t alpha_stride,
                               const uint8_t* y, const uint8_t* u, const uint8_t* v,
                               const uint8_t* alpha, const OutputSurface* surface);
#endif

}  // namespace qdx
