// The walk shared by every converter: 2x2 blocks sharing one chroma pair, then the odd last
// column and the odd last row, which the SIMD family converts with its edge rule.
#pragma once

#include <cstddef>
#include <cstdint>

#include "output/surface.h"

namespace qdx {

// The rows of one row pair: luma, chroma and alpha inputs, both destination rows.
struct PairRows {
  const uint8_t* y0;
  const uint8_t* y1;
  const uint8_t* u;
  const uint8_t* v;
  const uint8_t* a0;  // null without an alpha plane
  const uint8_t* a1;
  uint8_t* d0;
  uint8_t* d1;
};

// Kernel interface:
//   Chroma chroma(uint8_t u, uint8_t v) const;
//   uint32_t block(uint8_t y, Chroma c, uint8_t a) const;   pixel of a 2x2 block
//   uint32_t edge(uint8_t y, Chroma c, uint8_t a) const;    odd last column / odd last row
//   bool transparent_block(a00, a01, a10, a11) const;       true: the four pixels are 0
//   int32_t fast_pairs(const PairRows&, int32_t pairs) const;
//       converts a leading run of the row pair's column pairs in bulk, with the same bytes as
//       block(); answers how many it did (0 for none)
// Without an alpha plane every a is 255 and transparent_block is not asked.
template <bool kAlpha, class Kernel>
void convert_planes(const Kernel& k, int32_t width, int32_t height, int32_t y_stride,
                    int32_t uv_stride, int32_t alpha_stride, const uint8_t* y, const uint8_t* u,
                    const uint8_t* v, const uint8_t* alpha, const OutputSurface& s) {
  const int32_t pairs_x = width / 2;
  const int32_t pairs_y = height / 2;
  const ptrdiff_t ys = y_stride, cs = uv_stride, as = alpha_stride;
  uint8_t a00 = 255, a01 = 255, a10 = 255, a11 = 255;

  for (int32_t p = 0; p < pairs_y; ++p) {
    const uint8_t* y0 = y + 2 * p * ys;
    const uint8_t* y1 = y0 + ys;
    const uint8_t* cu = u + p * cs;
    const uint8_t* cv = v + p * cs;
    const uint8_t* al0 = kAlpha ? alpha + 2 * p * as : nullptr;
    const uint8_t* al1 = kAlpha ? al0 + as : nullptr;
    uint8_t* d0 = surface_row(s, 2 * p);
    uint8_t* d1 = surface_row(s, 2 * p + 1);
    for (int32_t q = k.fast_pairs(PairRows{y0, y1, cu, cv, al0, al1, d0, d1}, pairs_x); q < pairs_x;
         ++q) {
      const int32_t x = 2 * q;
      if constexpr (kAlpha) {
        a00 = al0[x];
        a01 = al0[x + 1];
        a10 = al1[x];
        a11 = al1[x + 1];
        if (k.transparent_block(a00, a01, a10, a11)) {
          store_bgra(d0 + 4 * x, 0);
          store_bgra(d0 + 4 * x + 4, 0);
          store_bgra(d1 + 4 * x, 0);
          store_bgra(d1 + 4 * x + 4, 0);
          continue;
        }
      }
      const auto c = k.chroma(cu[q], cv[q]);
      store_bgra(d0 + 4 * x, k.block(y0[x], c, a00));
      store_bgra(d0 + 4 * x + 4, k.block(y0[x + 1], c, a01));
      store_bgra(d1 + 4 * x, k.block(y1[x], c, a10));
      store_bgra(d1 + 4 * x + 4, k.block(y1[x + 1], c, a11));
    }
    if (width & 1) {
      const int32_t x = width - 1;
      const auto c = k.chroma(cu[x / 2], cv[x / 2]);
      if constexpr (kAlpha) {
        a00 = al0[x];
        a10 = al1[x];
      }
      store_bgra(d0 + 4 * x, k.edge(y0[x], c, a00));
      store_bgra(d1 + 4 * x, k.edge(y1[x], c, a10));
    }
  }

  if (height & 1) {
    const int32_t r = height - 1;
    const uint8_t* yr = y + r * ys;
    const uint8_t* cu = u + (r / 2) * cs;
    const uint8_t* cv = v + (r / 2) * cs;
    const uint8_t* al = kAlpha ? alpha + r * as : nullptr;
    uint8_t* d = surface_row(s, r);
    for (int32_t x = 0; x < width; ++x) {
      const auto c = k.chroma(cu[x / 2], cv[x / 2]);
      if constexpr (kAlpha) a00 = al[x];
      store_bgra(d + 4 * x, k.edge(yr[x], c, a00));
    }
  }
}

// Colour channels limited to the pixel's alpha; alpha 0 gives 0 in all four bytes.
inline uint32_t merge_alpha(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  if (r > a) r = a;
  if (g > a) g = a;
  if (b > a) b = a;
  return a << 24 | r << 16 | g << 8 | b;
}

}  // namespace qdx
