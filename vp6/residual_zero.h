// Blocks whose inverse transform would give an all-zero residual, recognised before the call.
#pragma once

#include <cstdint>

#include "vp6/pixel/pixel_tables.h"

namespace qdx {

// True when the transform the pixel table serves for `idct_class` reads only zero inputs from
// `coeffs` (in the coefficient layout), so its residual is all zeros; the coefficient clearing
// that transform would do is done here, and the caller skips both the transform and the residual
// add. Classes 0 and 1 take the DC-only transform (reads and clears zigzag index 0), 2 and 3 the
// three-coefficient one (reads zigzag 0..2, clears 0..3); larger classes are left to the
// transform.
inline bool residual_zero(int32_t idct_class, int16_t* coeffs) {
  if (idct_class <= 1) return coeffs[0] == 0;
  if (idct_class <= 3 &&
      (coeffs[kZigzagSlot[0]] | coeffs[kZigzagSlot[1]] | coeffs[kZigzagSlot[2]]) == 0) {
    coeffs[kZigzagSlot[3]] = 0;
    return true;
  }
  return false;
}

}  // namespace qdx
