// Probability updates fitted to the frame being written: coefficients, modes and vectors.
#pragma once

#include <vector>

#include "vp6enc/writer.h"

namespace qdx {

// Counts the tree decisions the frame's coefficients take and fills `f.coeffs` with the
// updates that save more bits than they cost, given the probabilities the writer holds.
// Without the scan search, `row_step` above 1 counts only every row_step-th macroblock row and
// takes the frame's counts as that many times theirs.
void enc_choose_coeff_updates(const Vp6Writer& w, FrameDesc& f, bool search_scan = true,
                              int32_t row_step = 1);

// Per vector context, a preset of mode statistics when it codes the counted modes
// ([context][previous mode][mode]) in fewer bits than `current`, preset bits included.
void enc_choose_mode_updates(const ProbTables& current, const uint32_t (&counts)[3][10][10],
                             ModeUpdates& u);

// Vector probabilities fitted to the frame's coded vector differences (x, y in quarter
// samples, as the writer sends them).
void enc_choose_mv_updates(const ProbTables& current, const std::vector<MotionVector>& differences,
                           MvUpdates& u);

}  // namespace qdx
