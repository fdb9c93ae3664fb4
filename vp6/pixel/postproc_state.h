// Per-decoder postprocessing state the filters read and write: the run's level and quantiser,
// activity sums, tent table.
#pragma once

#include <cstdint>

namespace qdx {

struct PostprocState {
  int32_t level;
  int32_t quant;
  int32_t* activity;      // one sum per 8x8 block: luma raster, then U, then V
  int32_t* tent;          // centre (v = 0) of the tent table inside tent_storage
  int32_t* tent_storage;  // 512 entries, v = -256 .. 255
  int32_t block_count;    // luma blocks x 3 / 2
};

inline constexpr int32_t kTentEntries = 512;

}  // namespace qdx
