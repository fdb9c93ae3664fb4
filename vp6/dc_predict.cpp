// DC prediction of the six blocks of a macroblock.
#include "vp6/dc_predict.h"

#include "common/intops.h"
#include "vp6/records.h"

namespace qdx {

void dc_predict_block(int16_t* coeffs, int32_t ref, ContextEntry& left, ContextEntry& above,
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

void dc_predict_mb(Vp6Core& core) {
  const int32_t mode = core.mb_mode;
  const int32_t ref = (mode >= 0 && mode < 10) ? kModeReference[mode] : 0;
  for (BlockState& blk : core.blocks) {
    dc_predict_block(blk.coeffs, ref, *blk.left, *blk.above, blk.last_dc);
  }
}

}  // namespace qdx
