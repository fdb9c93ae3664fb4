// The encoder's speed scale: what each setting searches and tries per macroblock.
#pragma once

#include <cstdint>

#include "vp6enc/enc_motion.h"

namespace qdx {

inline constexpr int32_t kEncMaxSpeed = 4;

struct EncSpeedPlan {
  MotionEffort whole;          // the whole-macroblock search
  MotionEffort blocks;         // the four block searches
  int32_t whole_range = 24;    // whole samples around the best start
  bool golden_choices = true;  // predictions from the golden frame at all
  bool golden_search = true;   // search vectors in the golden frame (else its zero and near)
  bool four_vectors = true;    // try four vectors where the whole match leaves enough
  int32_t finalists = 3;       // choices coded in full for the final decision
  // A zero-vector luma SAD of the macroblock below this many quantiser steps takes the zero,
  // nearest and near choices without any search (0: never). Below about 10 steps every
  // coefficient of such a residual quantises to zero.
  float skip_steps = 0;
  // AC levels chosen by rate and distortion; without it, rounding with a dead zone.
  bool trellis = true;
  // Choices that predict the same (one reference, one vector) are ranked once.
  bool merge_same_predictions = false;
  // Choices ranked by the luma sum of absolute differences (the whole-sample search's measure)
  // instead of the transform-domain difference of all six blocks.
  bool rank_by_luma_sad = false;
  // Inter frames search a scan order of their own (else they keep the one in force).
  bool inter_scan_search = true;
};

// The plan of speed 0 (slowest, the finest decisions) to kEncMaxSpeed (fastest).
inline EncSpeedPlan enc_speed_plan(int32_t speed) {
  EncSpeedPlan p;
  if (speed >= 1) {
    p.merge_same_predictions = true;
    p.finalists = 2;
    p.blocks.first_step = 2;
    p.blocks.iterations = 8;
  }
  if (speed >= 2) {
    p.finalists = 1;
    p.golden_search = false;
    p.four_vectors = false;
    p.whole.first_step = 4;
    p.whole.iterations = 8;
    p.whole.quarter_diagonal = false;
  }
  if (speed >= 3) {
    p.whole.half_diagonal = false;
    p.skip_steps = 8.0f;
    p.trellis = false;
  }
  if (speed >= 4) {
    p.whole.iterations = 4;
    p.skip_steps = 12.0f;
    p.golden_choices = false;
    p.whole.quarter_toward_half = true;
    p.whole.subsample_sad = true;
    p.rank_by_luma_sad = true;
    p.inter_scan_search = false;
  }
  return p;
}

}  // namespace qdx
