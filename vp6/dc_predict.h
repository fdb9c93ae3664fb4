// DC prediction from the left and above neighbours with the same reference frame.
#pragma once

#include <cstdint>

#include "common/intops.h"
#include "vp6/syntax.h"

namespace qdx {

struct Vp6Core;

// Adds the prediction to coeffs[0] (16-bit wrap) and records the result as the plane's last
// DC for reference frame `ref` (0 intra, 1 previous, 2 golden) and in both context entries.
inline void dc_predict_block(int16_t* coeffs, int32_t ref, ContextEntry& left, ContextEntry& above,
                             int16_t* last_dc) {
  int32_t p = last_dc[ref];
  if (left.ref == ref) p = left.dc;
  if (above.ref == ref) {
    if (left.ref == ref) {
      const int32_t sum = int32_t{above.dc} + left.dc;
      p = (sum + (sum < 0 ? 1 : 0)) >> 1;  // halved toward zero
    } else {
      p = above.dc;
    }
  }
  const int16_t dc = wrap16(int32_t{coeffs[0]} + p);
  coeffs[0] = dc;
  last_dc[ref] = dc;
  above.dc = dc;
  left.dc = dc;
  above.ref = static_cast<int16_t>(ref);
  left.ref = static_cast<int16_t>(ref);
}

// The six blocks of the current macroblock, in order, with the macroblock mode's reference.
void dc_predict_mb(Vp6Core& core);

}  // namespace qdx
