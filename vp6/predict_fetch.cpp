// Inter prediction fetch: reference location, filtered reference copy, filter choice.
#include "vp6/predict_fetch.h"

#include "vp6/dequant.h"
#include "vp6/pixel/pixel_ops.h"
#include "vp6/predict.h"
#include "vp6/records.h"
#include "vp6/vp6.h"

namespace qdx {

// Predicts 8x8 inter blocks from a reference plane. A plan made from the vector gives the
// whole-sample displacement and the filter phases; the source is then read in place or from a
// deblocked copy, and the pixel operations either copy or interpolate it. The decoder's path and
// the two explicit-input functions all end in predict_planned, differing in where the settings and
// the copy's storage come from. The variance computed here settles the filter choice when the plan
// leaves it open.
uint32_t predict_source_variance(const uint8_t* src, int32_t stride) {
  uint32_t sum = 0, squares = 0;
#pragma GCC unroll 4
  for (int r = 0; r < 8; r += 2) {
    const uint8_t* row = src + static_cast<ptrdiff_t>(r) * stride;
#pragma GCC unroll 4
    for (int c = 0; c < 8; c += 2) {
      sum += row[c];
      squares += static_cast<uint32_t>(row[c]) * row[c];
    }
  }
  // The shift divides by 16 squared, giving the true variance rounded down: eight samples of 0 and
  // eight of 16 give (16 * 2048 - 128 * 128) >> 8 = 64.
  return (16 * squares - sum * sum) >> 8;
}

PredictSettings predict_settings_of(const Vp6Core& core) {
  PredictSettings p;
  p.profile = core.profile;
  p.filtered_reference = core.filtered_reference;
  p.filter_mode = core.filter_mode;
  p.max_vector_code = core.max_vector_code;
  p.variance_threshold = core.variance_threshold;
  p.filter_selection = core.filter_selection;
  p.quantizer = core.quant->quantizer;
  return p;
}

namespace {

// The prediction under `plan` of the block at `ref` (plane stride `stride`) into `out`;
// `scratch` is the 16-byte-stride work area of the filtered reference copy.
// Inlined into every caller so that the plan and the settings are read in place.
inline __attribute__((always_inline)) void predict_planned(
    const PixelOps& ops, const PredictPlan& plan, const PredictSettings& p, const uint8_t* ref,
    int32_t stride, uint8_t* scratch, uint8_t* out, PredictCopy* keep = nullptr) {
  const uint8_t* src = ref + static_cast<ptrdiff_t>(plan.iy) * stride + plan.ix;
  int32_t w = stride;
  if (plan.copy) {
    // The copy starts two rows and two columns before the block, leaving room for filter taps
    // outside the 8x8 area.
    const uint8_t* from = src - (2 * static_cast<ptrdiff_t>(stride) + 2);
    const int32_t ex = plan.edge_x, ey = plan.edge_y;
    if (keep == nullptr) {
      ops.predict.load_block_12_filtered(from, scratch, stride, p.quantizer, ex, ey);
    } else {
      PredictCopy::Entry* e = nullptr;
      // A hit is judged by address and settings, not by sample values, so a PredictCopy holds good
      // only while the plane's contents stay unchanged.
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
    // 34 is 2 * 16 + 2, the block's own first sample inside the copy; from here on the stride is
    // the copy's 16.
    src = scratch + 34;
    w = 16;
  }

  // Offset to the second tap position in the current stride: dx = 1, dy = -1 with w = 16 gives
  // -15. Zero means that both axes are whole-sample.
  const int32_t d = plan.dx + plan.dy * w;
  if (d == 0) {
    ops.predict.load_block(src, out, w);
    return;
  }
  uint8_t four_tap = plan.four_tap;
  // Measured on the samples that are about to be filtered, hence on the deblocked copy when there
  // is one.
  if (four_tap == PredictPlan::kByVariance)
    four_tap =
        predict_source_variance(src, w) >= static_cast<uint32_t>(p.variance_threshold) ? 1 : 0;
  ops.predict.predict_subpel(src, src + d, out, w, plan.hfrac, plan.vfrac, four_tap, plan.bank);
}

}  // namespace

void predict_fetch_planned(const Vp6Core& core, const PixelOps& ops, const PredictSettings& p,
                           const PredictPlan& plan, int32_t k) {
  const BlockState& b = core.blocks[k];
  const uint8_t* base = kModeReference[core.mb_mode] == 2 ? core.golden_base : core.previous_base;
  predict_planned(ops, plan, p, base + b.offset, b.stride, b.scratch, b.prediction);
}

void predict_fetch(Vp6Core& core, int32_t k) {
  const PredictSettings p = predict_settings_of(core);
  // Blocks 0 to 3 are luma; 4 and 5 are chroma, with eighth-sample vectors.
  predict_fetch_planned(core, pixel_ops(), p, predict_plan(core.blocks[k].mv, k >= 4, p), k);
}

int32_t vp6_predict_block(const uint8_t* plane, int32_t stride, int32_t x, int32_t y,
                          MotionVector mv, bool chroma, const PredictSettings& settings,
                          uint8_t* out) {
  if (plane == nullptr || out == nullptr) return kVp6Refused;
  alignas(32) uint8_t scratch[16 * 16];
  predict_planned(pixel_ops(), predict_plan(mv, chroma, settings), settings,
                  plane + static_cast<ptrdiff_t>(y) * stride + x, stride, scratch, out);
  return kVp6Ok;
}

int32_t vp6_predict_block_reusing(const uint8_t* plane, int32_t stride, int32_t x, int32_t y,
                                  MotionVector mv, bool chroma, const PredictSettings& settings,
                                  PredictCopy& copy, uint8_t* out) {
  if (plane == nullptr || out == nullptr) return kVp6Refused;
  // The null scratch is never read: with a PredictCopy given, the filtered path points it at an
  // entry's samples first.
  predict_planned(pixel_ops(), predict_plan(mv, chroma, settings), settings,
                  plane + static_cast<ptrdiff_t>(y) * stride + x, stride, nullptr, out, &copy);
  return kVp6Ok;
}

}  // namespace qdx
