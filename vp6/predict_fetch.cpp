// Inter prediction fetch: reference location, filtered reference copy, filter choice.
#include "vp6/predict_fetch.h"

#include "vp6/dequant.h"
#include "vp6/pixel/pixel_ops.h"

namespace qdx {

uint32_t predict_source_variance(const uint8_t* src, int32_t stride) {
  uint32_t sum = 0, squares = 0;
  for (int r = 0; r < 8; r += 2) {
    const uint8_t* row = src + static_cast<ptrdiff_t>(r) * stride;
    for (int c = 0; c < 8; c += 2) {
      sum += row[c];
      squares += static_cast<uint32_t>(row[c]) * row[c];
    }
  }
  return (16 * squares - sum * sum) >> 8;
}

void predict_fetch(Vp6Core& core, int32_t k) {
  const PixelOps& ops = pixel_ops();
  BlockState& b = core.blocks[k];
  const int32_t x = b.mv.x, y = b.mv.y;
  const int32_t s = b.mv_shift, m = b.mv_mask;
  const uint8_t* base = kModeReference[core.mb_mode] == 2 ? core.golden_base : core.previous_base;
  const uint8_t* ref = base + b.offset;
  // Division by 2^s rounded toward zero.
  const int32_t ix = x < 0 ? (x + m) >> s : x >> s;
  const int32_t iy = y < 0 ? (y + m) >> s : y >> s;
  const int32_t fx = x & m, fy = y & m;

  const uint8_t* src;
  int32_t w;
  if (core.profile != 0 && core.filtered_reference != 0) {
    const int32_t q = core.quant->quantizer;
    ops.load_block_12(ref + static_cast<ptrdiff_t>(iy) * b.ref_stride + ix - (2 * b.stride + 2),
                      b.scratch, b.ref_stride);
    const int32_t e = (-ix) & 7;
    if (e != 0) ops.loop_filter_vertical(q, b.scratch + 2 + e, 16);
    const int32_t f = (-iy) & 7;
    if (f != 0) ops.loop_filter_horizontal(q, b.scratch + (2 + f) * 16, 16);
    src = b.scratch + 34;
    w = 16;
  } else {
    src = ref + static_cast<ptrdiff_t>(iy) * b.ref_stride + ix;
    w = b.stride;
  }

  int32_t d = 0;
  if (fx != 0) d += x > 0 ? 1 : -1;
  if (fy != 0) d += y > 0 ? w : -w;
  if (d == 0) {
    ops.load_block(src, b.prediction, w);
    return;
  }

  int32_t hfrac = fx, vfrac = fy;
  uint8_t four_tap = 0;
  uint8_t bank = core.filter_selection;
  if (k < 4) {
    hfrac = 2 * fx;
    vfrac = 2 * fy;
    if (core.profile == 0) {
      bank = 14;
    } else if (core.filter_mode == 2) {
      const int32_t limit = 1 << (core.max_vector_code + 1);
      const int32_t ax = x < 0 ? -x : x, ay = y < 0 ? -y : y;
      if (core.max_vector_code != 0 && (ax > limit || ay > limit))
        four_tap = 0;
      else if (core.variance_threshold == 0)
        four_tap = 1;
      else
        four_tap = predict_source_variance(src, w) >= static_cast<uint32_t>(core.variance_threshold)
                       ? 1
                       : 0;
    } else {
      four_tap = core.filter_mode == 1 ? 1 : 0;
    }
  }
  ops.predict_subpel(src, src + d, b.prediction, w, hfrac, vfrac, four_tap, bank);
}

}  // namespace qdx
