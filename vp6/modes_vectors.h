// Macroblock modes and motion vectors of inter frames: candidates, mode tree, coded vectors.
#pragma once

#include <cstdint>

#include "vp6/records.h"

namespace qdx {

// Nearest/near search for reference frame `ref` (1 previous, 2 golden) around extended
// macroblock index `mb`. Answers the vector context: 1 none found, 2 only a nearest, 0 both.
int32_t mv_find_candidates(const Vp6Core& core, int32_t mb, int32_t ref, VectorCandidates& out);

// Mode under vector context v and previous mode t, from the first partition.
int32_t mv_read_mode(Vp6Core& core, int32_t v, int32_t t);

// A coded vector relative to `pred` (component-wise, wrapped to 16 bits).
MotionVector mv_read_coded(Vp6Core& core, MotionVector pred);

// Whether a block of size S (64 a macroblock, 32 a block, quarter samples) at quarter-sample
// buffer position (x, y) keeps inside the reference bounds.
bool mv_in_bounds(const Vp6Core& core, int32_t x, int32_t y, int32_t size);

// Mode and vectors of the macroblock at extended row r, column c; fills mb_mode, the maps and
// the six blocks' mode and mv. Answers false when a vector fails the bounds test.
bool mv_decode_macroblock(Vp6Core& core, int32_t r, int32_t c);

}  // namespace qdx
