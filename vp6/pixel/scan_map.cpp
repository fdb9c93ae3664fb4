// The coefficient order the inverse transforms of this table expect (zigzag).
#include "vp6/dequant.h"
#include "vp6/pixel/pixel_ops.h"
#include "vp6/pixel/pixel_tables.h"

namespace qdx {

void build_scan_map_c(QuantTables* tables) {
  for (int j = 0; j < 64; ++j) {
    tables->position_map[j] = static_cast<uint8_t>(j);
    tables->zigzag_inverse[kZigzag[j]] = static_cast<uint8_t>(j);
  }
}

}  // namespace qdx
