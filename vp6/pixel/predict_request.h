// Where every version of predict_subpel starts: the two positions ordered and the filter bank
// kept to the tables. Internal linkage, so that each version's file keeps its own copy
// compiled with its own instruction set.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vp6/pixel/pixel_tables.h"

namespace qdx {

struct SubpelRequest {
  const uint8_t* s;  // the lower of the two positions
  ptrdiff_t d;       // the distance to the other one; 0 where they coincide
  int32_t bank;      // below kFilterBanks
};

static inline SubpelRequest subpel_request(const uint8_t* a, const uint8_t* b, uint8_t bank) {
  const ptrdiff_t d = b - a;
  const int32_t k = bank < kFilterBanks ? bank : kFilterBanks - 1;
  return d < 0 ? SubpelRequest{b, -d, k} : SubpelRequest{a, d, k};
}

}  // namespace qdx
