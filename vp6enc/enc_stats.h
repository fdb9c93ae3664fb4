// Coefficient probability updates fitted to the tokens of the frame being written.
#pragma once

#include "vp6enc/writer.h"

namespace qdx {

// Counts the tree decisions the frame's coefficients take and fills `f.coeffs` with the
// updates that save more bits than they cost, given the probabilities the writer holds.
void enc_choose_coeff_updates(const Vp6Writer& w, FrameDesc& f);

}  // namespace qdx
