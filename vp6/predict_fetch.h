// Inter prediction fetch: locates the reference block, optionally deblocks a copy of it, and
// chooses between the two-tap and four-tap interpolation.
#pragma once

#include <cstdint>

#include "vp6/predict.h"
#include "vp6/records.h"

namespace qdx {

struct PixelOps;

// Variance of the 16 samples at even rows and columns of the 8x8 block at src: (16Q - T^2) >> 8.
uint32_t predict_source_variance(const uint8_t* src, int32_t stride);

// What a vector makes of a block's prediction under a frame's settings, the same for every
// block of a plane that the vector moves.
struct PredictPlan {
  static constexpr uint8_t kByVariance = 2;  // four_tap: the source's variance decides
  int32_t ix, iy;          // whole-sample displacement
  int32_t dx, dy;          // -1, 0 or +1: the second tap position per axis (0: whole sample)
  int32_t hfrac, vfrac;    // filter phases
  int32_t edge_x, edge_y;  // the reference's block edges inside the filtered copy
  bool copy;               // predicted from a deblocked copy of the reference
  uint8_t four_tap;        // 0 two-tap, 1 four-tap, kByVariance
  uint8_t bank;
};

// The prediction settings of the frame being decoded.
PredictSettings predict_settings_of(const Vp6Core& core);
// Inlined where the plane is known.
inline PredictPlan predict_plan(MotionVector mv, bool chroma, const PredictSettings& p) {
  PredictPlan plan{};
  const int32_t x = mv.x, y = mv.y;
  const int32_t s = chroma ? 3 : 2, m = chroma ? 7 : 3;
  // Division by 2^s rounded toward zero.
  const int32_t ix = x < 0 ? (x + m) >> s : x >> s;
  const int32_t iy = y < 0 ? (y + m) >> s : y >> s;
  const int32_t fx = x & m, fy = y & m;
  plan.ix = ix;
  plan.iy = iy;
  // The reference's block edges inside the filtered copy: column 2 + e, row 2 + f. With none
  // there the copy would hold the reference's own samples, which are read in place instead.
  plan.copy = p.profile != 0 && p.filtered_reference != 0 && ((ix | iy) & 7) != 0;
  plan.edge_x = (-ix) & 7;
  plan.edge_y = (-iy) & 7;
  plan.dx = fx == 0 ? 0 : x > 0 ? 1 : -1;
  plan.dy = fy == 0 ? 0 : y > 0 ? 1 : -1;
  plan.hfrac = fx;
  plan.vfrac = fy;
  plan.four_tap = 0;
  plan.bank = p.filter_selection;
  if (!chroma) {
    plan.hfrac = 2 * fx;
    plan.vfrac = 2 * fy;
    if (p.profile == 0) {
      plan.bank = 14;
    } else if (p.filter_mode == 2) {
      const int32_t limit = 1 << (p.max_vector_code + 1);
      const int32_t ax = x < 0 ? -x : x, ay = y < 0 ? -y : y;
      if (p.max_vector_code != 0 && (ax > limit || ay > limit))
        plan.four_tap = 0;
      else if (p.variance_threshold == 0)
        plan.four_tap = 1;
      else
        plan.four_tap = PredictPlan::kByVariance;
    } else {
      plan.four_tap = p.filter_mode == 1 ? 1 : 0;
    }
  }
  return plan;
}

// Writes the 8x8 prediction of block k (0..5) of the current macroblock to its `prediction`.
void predict_fetch(Vp6Core& core, int32_t k);
// The same with the frame's settings and the block's plan (from its vector) given.
void predict_fetch_planned(const Vp6Core& core, const PixelOps& ops, const PredictSettings& p,
                           const PredictPlan& plan, int32_t k);

}  // namespace qdx
