// Inter prediction fetch: locates the reference block, optionally deblocks a copy of it, and
// chooses between the two-tap and four-tap interpolation.
#pragma once

#include <cstdint>

#include "vp6/records.h"

namespace qdx {

// Variance of the 16 samples at even rows and columns of the 8x8 block at src: (16Q - T^2) >> 8.
uint32_t predict_source_variance(const uint8_t* src, int32_t stride);

// Writes the 8x8 prediction of block k (0..5) of the current macroblock to its `prediction`.
void predict_fetch(Vp6Core& core, int32_t k);

}  // namespace qdx
