// DC prediction of the six blocks of a macroblock.
#include "vp6/dc_predict.h"

#include "common/intops.h"
#include "vp6/records.h"

namespace qdx {

void dc_predict_mb(Vp6Core& core) {
  const int32_t mode = core.mb_mode;
  const int32_t ref = (mode >= 0 && mode < 10) ? kModeReference[mode] : 0;
  for (BlockState& blk : core.blocks) {
    dc_predict_block(blk.coeffs, ref, *blk.left, *blk.above, blk.last_dc);
  }
}

}  // namespace qdx
