// Making and freeing the per-decoder postprocessing state with the decoder's allocator.
#pragma once

#include <cstdint>

#include "vp6/pixel/postproc_state.h"

namespace qdx {

// Makes the state for a frame of width x height luma samples (multiples of 16; 0 x 0 allowed).
// Answers null when an allocation fails or the size is out of range.
PostprocState* postproc_state_create(int32_t width, int32_t height);
void postproc_state_destroy(PostprocState* state);

}  // namespace qdx
