// Dequantisation state: the per-quantiser factor tables handed to the inverse transforms.
#pragma once

#include <cstdint>

#include "vp6/pixel/pixel_ops.h"
#include "vp6/syntax.h"

namespace qdx {

// One per decoder. Factors are in the coefficient layout (coeff_slot): slot 0 is the DC factor,
// 1 to 63 share the AC factor. `position_map` and `zigzag_inverse` are filled by the pixel table's
// `build_scan_map`, because the coefficient order belongs to the inverse transforms.
struct QuantTables {
  int32_t quantizer = 0;            // quantiser index of the current frame, 0 to 63
  int32_t applied = -1;             // index the factors were built for; -1 until the first build
  uint8_t position_map[64] = {};    // slot of each zigzag index (kZigzagSlot)
  uint8_t zigzag_inverse[64] = {};  // zigzag index of each raster position
  alignas(32) int16_t y_factors[64] = {};
  alignas(32) int16_t uv_factors[64] = {};
};

// Allocates a zeroed state with `applied` = -1 (trivially destructible, so freeing it is
// enough); nullptr when the allocation fails.
QuantTables* quant_tables_create();
void quant_tables_destroy(QuantTables* q);

// Rebuilds the maps and factors when `quantizer` differs from `applied`; nothing otherwise.
// `scan_map` is the pixel table's `build_scan_map`; null fills the zigzag maps here.
void quant_update(QuantTables& q, BuildScanMapFn scan_map);

// Fills `position_map` with the slots of the coefficient layout and `zigzag_inverse` from the
// zigzag order.
void quant_build_zigzag_maps(QuantTables& q);

}  // namespace qdx
