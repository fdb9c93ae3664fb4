// DC prediction from the left and above neighbours with the same reference frame.
#pragma once

#include <cstdint>

#include "vp6/syntax.h"

namespace qdx {

struct Vp6Core;

// Adds the prediction to coeffs[0] (16-bit wrap) and records the result as the plane's last
// DC for reference frame `ref` (0 intra, 1 previous, 2 golden) and in both context entries.
void dc_predict_block(int16_t* coeffs, int32_t ref, ContextEntry& left, ContextEntry& above,
                      int16_t* last_dc);

// The six blocks of the current macroblock, in order, with the macroblock mode's reference.
void dc_predict_mb(Vp6Core& core);

}  // namespace qdx
