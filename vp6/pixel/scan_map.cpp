// The coefficient layout the inverse transforms of this table read (coeff_slot).
#include "vp6/pixel/pixel_ops.h"
#include "vp6/pixel/pixel_tables.h"

namespace qdx {

void build_scan_map_c(uint8_t* position_map, uint8_t* zigzag_inverse) {
  for (int j = 0; j < 64; ++j) {
    position_map[j] = kZigzagSlot[j];
    zigzag_inverse[kZigzag[j]] = static_cast<uint8_t>(j);
  }
}

}  // namespace qdx
