// Motion estimation on the decoder's reference frames: a whole-sample search around candidate
// vectors, then half and quarter sample refinement through the decoder's own prediction.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "vp6/planar_frame.h"
#include "vp6/predict.h"
#include "vp6/syntax.h"
#include "vp6enc/writer.h"

namespace qdx {

// Bits of every coded vector difference under one frame's vector probabilities, the sum of
// enc_component_bits of both components (what enc_vector_bits answers), looked up.
struct EncVectorCost {
  float component[2][511];
  void build(const ProbTables& pt);
  float bits(int32_t dx, int32_t dy) const {
    if (dx < -255 || dx > 255 || dy < -255 || dy > 255) return 1e9f;
    return component[0][dx + 255] + component[1][dy + 255];
  }
};

// How hard the search works: the whole-sample steps, the sub-sample points, when to stop.
struct MotionEffort {
  int32_t first_step = 8;        // largest whole-sample diamond step (a power of 2)
  int32_t iterations = 16;       // moves at each step before halving it
  // Sub-sample refinement at all; without it the whole-sample cost (read from the reference
  // plane, not through the decoder's prediction) stands as the vector's.
  bool subsample = true;
  bool half_diagonal = true;     // the diagonal half-sample point between the best axis ones
  bool quarter = true;           // quarter-sample refinement at all
  bool quarter_diagonal = true;  // the diagonal quarter-sample point
  // On an axis whose two whole-sample neighbours the search measured, only the half-sample
  // point on the cheaper one's side.
  bool half_toward_whole = false;
  // On an axis where a half-sample step won, only the quarter-sample point on its side.
  bool quarter_toward_half = false;
  // Sub-sample steps compared by the sum of absolute differences of the prediction instead of
  // in the transform domain: far cheaper, a little less exact.
  bool subsample_sad = false;
  float good_enough = 0;  // a start costing less skips the whole-sample search
  // A whole-sample match costing less than good_enough takes no sub-sample steps either.
  bool settle = false;
  // A whole-sample match costing less than this takes no sub-sample steps, its cost read from
  // the reference plane standing (0: no such limit).
  float settled = 0;
  // The single-sample step tries all eight neighbours (else the four axis ones).
  bool square = true;
};

// Where a luma area of the current frame lies and what its vector is coded against.
struct MotionArea {
  int32_t mb_row = 0, mb_col = 0;  // visible macroblock
  int32_t block = -1;              // -1: the whole macroblock; 0..3: one luma block
  int32_t mode = kModeInterCoded;  // reference by mode: previous (2, 7) or golden (6)
  const uint8_t* src = nullptr;    // the area's source samples
  int32_t src_stride = 0;
  MotionVector pred{0, 0};  // the coded vector's predictor
  float lambda = 1.0f;      // distortion per bit
  const EncVectorCost* vector_cost = nullptr;
  MotionEffort effort;
  // Where the search leaves the prediction of the vector it answers (four 8x8 blocks, or one
  // for a block), setting *predicted, when it weighs vectors through the prediction at all.
  uint8_t* prediction = nullptr;
  bool* predicted = nullptr;
};

// What the current frame predicts from: the decoder's reference frames, the prediction
// settings of the frame's header and the macroblock grid.
struct EncReferences {
  const PlanarFrame* previous = nullptr;
  const PlanarFrame* golden = nullptr;
  PredictSettings settings;
  int32_t mb_rows = 0, mb_cols = 0;
};

// Whether the area with vector mv passes the decoder's bounds test.
inline bool enc_vector_in_bounds(const EncReferences& refs, const MotionArea& a, MotionVector mv) {
  return vp6enc_vector_in_bounds(refs.mb_rows, refs.mb_cols, a.mb_row, a.mb_col, a.block, mv);
}

// The decoder's 8x8 prediction of block k of macroblock (r, c) under `mode` and vector `mv`.
// With `copy`, a filtered reference copy is kept there for the next prediction of the block.
void enc_predict_block(const EncReferences& refs, int32_t mb_row, int32_t mb_col, int32_t k,
                       int32_t mode, MotionVector mv, uint8_t* out, PredictCopy* copy = nullptr);

struct MotionResult {
  MotionVector mv{0, 0};
  float cost = 1e30f;  // SATD of the decoder's prediction + lambda x vector bits
};

// Best vector of the area: whole-sample search from the best start, then half and quarter
// steps, as hard as the area's effort says.
MotionResult enc_motion_search(const EncReferences& refs, const MotionArea& a,
                               std::initializer_list<MotionVector> starts, int32_t range);

}  // namespace qdx
