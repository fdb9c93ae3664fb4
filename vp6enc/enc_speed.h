// The encoder's speed scale: what each setting searches and tries per macroblock.
#pragma once

#include <cstdint>

#include "vp6enc/enc_motion.h"

namespace qdx {

inline constexpr int32_t kEncMaxSpeed = 9;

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
  // A whole-sample start costing less than this many quantiser steps skips the whole-sample
  // search (0: never).
  float good_enough_steps = 0;
  // A whole-sample match costing less than this many quantiser steps takes no sub-sample
  // steps (whole.settled; 0: none).
  float settled_steps = 0;
  // The searched vector's choice is ranked by the search's own luma SAD rather than predicted
  // and measured again (needs whole.subsample_sad and rank_by_luma_sad).
  bool rank_by_search_cost = false;
  // An inter residual block whose sum of absolute differences lies below this many quantiser
  // steps is coded as its DC alone, without the transform (0: never). Below about 3 steps
  // every AC coefficient of the block quantises to zero anyway.
  float dc_only_steps = 0;
  // Blocks transformed by enc_fdct_butterfly and coded by enc_code_block_fast (needs trellis
  // off).
  bool fast_blocks = false;
  // Inter frames fit coefficient probabilities to their tokens only every this many frames
  // after a key frame; the others keep the ones in force.
  int32_t coeff_update_interval = 1;
  // Inter frames without a scan search count the tokens of every this many macroblock rows
  // for their coefficient probabilities.
  int32_t coeff_count_rows = 1;
  // Choices with whole-sample vectors are ranked by the SAD against the reference plane itself
  // (not the decoder's prediction, which may deblock it).
  bool rank_by_plane_sad = false;
  // Inter frames choose their interpolation filter from the prediction of every this many
  // macroblocks under their last vectors (0: they keep the one in force).
  int32_t filter_sample = 1;
  // Per inter frame: 0 keeps the deblocked reference as set and the four-tap bank in force,
  // 1 turns the deblocked reference on or off, 2 also picks the bank, by how well each
  // predicts every fourth macroblock along its last vector.
  int32_t filter_choice = 2;
  // The whole-macroblock search also starts at the analysis' vector of the macroblock: a
  // search of short steps finds a fast pan from it where no neighbour or last vector has it
  // (after a key frame).
  bool analysis_start = false;
  // Under kTuneSsim, the spacing of the blocks whose transform predicts each picture's SSIM
  // by quantiser for the rate control (predict_ssim_loss; n measures 1 / n^2 as many).
  int32_t ssim_model_spacing = 1;
  // Inter frames may predict from the deblocked reference (as the settings allow; else never).
  bool deblocked_reference = true;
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
  if (speed >= 5) {
    p.whole.first_step = 2;
    p.whole.iterations = 3;
    p.whole.square = false;
    p.good_enough_steps = 16.0f;
    p.rank_by_search_cost = true;
    p.dc_only_steps = 8.0f;
    p.skip_steps = 16.0f;
    p.fast_blocks = true;
  }
  if (speed >= 6) {
    p.whole.first_step = 1;
    p.whole.iterations = 4;
    p.whole.quarter = false;
    // Every macroblock searches: under coarse steps a slow pan's zero vector passes any
    // good-enough test, and the zero vectors that leaves keep the steps coarse (the second pan
    // at 1280x720 lost 3 dB so, at a fifth more bits).
    p.good_enough_steps = 0;
    p.analysis_start = true;
    p.ssim_model_spacing = 2;
    p.dc_only_steps = 11.0f;
    p.skip_steps = 24.0f;
  }
  if (speed >= 7) {
    p.whole.half_toward_whole = true;
    p.dc_only_steps = 12.0f;
    p.coeff_count_rows = 2;
    p.filter_sample = 4;
    p.rank_by_plane_sad = true;
  }
  if (speed >= 8) {
    p.settled_steps = 64.0f;
    p.dc_only_steps = 18.0f;
    p.skip_steps = 32.0f;
    p.coeff_update_interval = 2;
    p.filter_sample = 8;
  }
  if (speed >= 9) {
    // No deblocked reference: predictions read the reference plane as it is (deblocking each
    // fetched 12x12 area took about an eighth of the time, in the decoder too), whole-sample
    // choices are ranked by the plane's SAD, and no frame weighs the two references or the
    // four-tap banks.
    p.deblocked_reference = false;
    p.filter_choice = 0;
    p.ssim_model_spacing = 3;
  }
  return p;
}

}  // namespace qdx
