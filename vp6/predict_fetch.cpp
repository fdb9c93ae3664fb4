// Inter prediction fetch: reference location, filtered reference copy, filter choice.
#include "vp6/predict_fetch.h"

#include "vp6/dequant.h"
#include "vp6/pixel/pixel_ops.h"
#include "vp6/predict.h"
#include "vp6/records.h"
#include "vp6/vp6.h"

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

namespace {

// The prediction of the block at `ref` (plane stride `stride`) into `out`; `scratch` is the
// 16-byte-stride work area of the filtered reference copy.
// Inlined into both callers so that the decoder's settings are read in place.
inline __attribute__((always_inline)) void predict_at(const uint8_t* ref, int32_t stride,
                                                      MotionVector mv, bool chroma,
                                                      const PredictSettings& p, uint8_t* scratch,
                                                      uint8_t* out, PredictCopy* keep = nullptr) {
  const PixelOps& ops = pixel_ops();
  const int32_t x = mv.x, y = mv.y;
  const int32_t s = chroma ? 3 : 2, m = chroma ? 7 : 3;
  // Division by 2^s rounded toward zero.
  const int32_t ix = x < 0 ? (x + m) >> s : x >> s;
  const int32_t iy = y < 0 ? (y + m) >> s : y >> s;
  const int32_t fx = x & m, fy = y & m;

  const uint8_t* src;
  int32_t w;
  if (p.profile != 0 && p.filtered_reference != 0) {
    // The block edges of the reference inside the copy: column 2 + e, row 2 + f.
    const uint8_t* from = ref + static_cast<ptrdiff_t>(iy) * stride + ix - (2 * stride + 2);
    const int32_t ex = (-ix) & 7, ey = (-iy) & 7;
    if (keep == nullptr) {
      ops.predict.load_block_12_filtered(from, scratch, stride, p.quantizer, ex, ey);
    } else {
      PredictCopy::Entry* e = nullptr;
      for (PredictCopy::Entry& k : keep->kept)
        if (k.from == from && k.stride == stride && k.quantizer == p.quantizer && k.edge_x == ex &&
            k.edge_y == ey)
          e = &k;
      if (e == nullptr) {
        e = &keep->kept[keep->next];
        keep->next = (keep->next + 1) % PredictCopy::kKept;
        ops.predict.load_block_12_filtered(from, e->samples, stride, p.quantizer, ex, ey);
        e->from = from;
        e->stride = stride;
        e->quantizer = p.quantizer;
        e->edge_x = ex;
        e->edge_y = ey;
      }
      scratch = e->samples;
    }
    src = scratch + 34;
    w = 16;
  } else {
    src = ref + static_cast<ptrdiff_t>(iy) * stride + ix;
    w = stride;
  }

  int32_t d = 0;
  if (fx != 0) d += x > 0 ? 1 : -1;
  if (fy != 0) d += y > 0 ? w : -w;
  if (d == 0) {
    ops.predict.load_block(src, out, w);
    return;
  }

  int32_t hfrac = fx, vfrac = fy;
  uint8_t four_tap = 0;
  uint8_t bank = p.filter_selection;
  if (!chroma) {
    hfrac = 2 * fx;
    vfrac = 2 * fy;
    if (p.profile == 0) {
      bank = 14;
    } else if (p.filter_mode == 2) {
      const int32_t limit = 1 << (p.max_vector_code + 1);
      const int32_t ax = x < 0 ? -x : x, ay = y < 0 ? -y : y;
      if (p.max_vector_code != 0 && (ax > limit || ay > limit))
        four_tap = 0;
      else if (p.variance_threshold == 0)
        four_tap = 1;
      else
        four_tap =
            predict_source_variance(src, w) >= static_cast<uint32_t>(p.variance_threshold) ? 1 : 0;
    } else {
      four_tap = p.filter_mode == 1 ? 1 : 0;
    }
  }
  ops.predict.predict_subpel(src, src + d, out, w, hfrac, vfrac, four_tap, bank);
}

}  // namespace

void predict_fetch(Vp6Core& core, int32_t k) {
  BlockState& b = core.blocks[k];
  const uint8_t* base = kModeReference[core.mb_mode] == 2 ? core.golden_base : core.previous_base;
  PredictSettings p;
  p.profile = core.profile;
  p.filtered_reference = core.filtered_reference;
  p.filter_mode = core.filter_mode;
  p.max_vector_code = core.max_vector_code;
  p.variance_threshold = core.variance_threshold;
  p.filter_selection = core.filter_selection;
  p.quantizer = core.quant->quantizer;
  predict_at(base + b.offset, b.stride, b.mv, k >= 4, p, b.scratch, b.prediction);
}

int32_t vp6_predict_block(const uint8_t* plane, int32_t stride, int32_t x, int32_t y,
                          MotionVector mv, bool chroma, const PredictSettings& settings,
                          uint8_t* out) {
  if (plane == nullptr || out == nullptr) return kVp6Refused;
  alignas(32) uint8_t scratch[16 * 16];
  predict_at(plane + static_cast<ptrdiff_t>(y) * stride + x, stride, mv, chroma, settings, scratch,
             out);
  return kVp6Ok;
}

int32_t vp6_predict_block_reusing(const uint8_t* plane, int32_t stride, int32_t x, int32_t y,
                                  MotionVector mv, bool chroma, const PredictSettings& settings,
                                  PredictCopy& copy, uint8_t* out) {
  if (plane == nullptr || out == nullptr) return kVp6Refused;
  predict_at(plane + static_cast<ptrdiff_t>(y) * stride + x, stride, mv, chroma, settings, nullptr,
             out, &copy);
  return kVp6Ok;
}

}  // namespace qdx
