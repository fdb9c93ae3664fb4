// Quantiser update: zigzag maps and the luma and chroma dequantisation factors.
#include "vp6/dequant.h"

#include <new>

#include "vp6/memory.h"

namespace qdx {

QuantTables* quant_tables_create() {
  // The decoder's blocks are 32-byte aligned, as the factor tables need.
  void* mem = aligned_alloc32(sizeof(QuantTables));
  return mem != nullptr ? new (mem) QuantTables() : nullptr;
}

void quant_tables_destroy(QuantTables* q) { aligned_free32(q); }

void quant_build_zigzag_maps(QuantTables& q) {
  for (int j = 0; j < 64; ++j) {
    q.position_map[j] = kZigzagSlot[j];
    q.zigzag_inverse[kZigzagToRaster[j]] = static_cast<uint8_t>(j);
  }
}

void quant_update(QuantTables& q, BuildScanMapFn scan_map) {
  if (q.quantizer == q.applied) return;
  q.applied = q.quantizer;
  if (scan_map != nullptr) {
    scan_map(q.position_map, q.zigzag_inverse);
  } else {
    quant_build_zigzag_maps(q);
  }
  // The index comes from a 6-bit header field; the mask keeps a stray value inside the tables.
  const unsigned idx = static_cast<unsigned>(q.quantizer) & 63u;
  const auto dc = static_cast<int16_t>(kDequantDcBase[idx] * 4);
  const auto ac = static_cast<int16_t>(kDequantAcBase[idx] * 4);
  // Luma and chroma use equal tables; they are kept apart because blocks point at one each.
  q.y_factors[0] = dc;
  q.uv_factors[0] = dc;
  for (int k = 1; k < 64; ++k) {
    q.y_factors[k] = ac;
    q.uv_factors[k] = ac;
  }
}

}  // namespace qdx
