// Allocation and release of the postprocessing state.
#include "vp6/postproc_setup.h"

#include <cstddef>

#include "vp6/geometry.h"
#include "vp6/memory.h"

namespace qdx {

// Builds the state in three allocations, the record and its two arrays, and passes a half-made
// state to the destroy function when either array is missing.
PostprocState* postproc_state_create(int32_t width, int32_t height) {
  if (width < 0 || height < 0 || width > kFrameMaxSide || height > kFrameMaxSide) return nullptr;
  const int32_t luma_blocks = (width / 8) * (height / 8);
  auto* state = alloc_record<PostprocState>();
  if (state == nullptr) return nullptr;
  // Chroma adds half as many blocks again: 64x48 gives 48 luma blocks and 72 in all.
  state->block_count = luma_blocks * 3 / 2;
  state->activity = alloc_array<int32_t>(static_cast<size_t>(state->block_count));
  state->tent_storage = alloc_array<int32_t>(kTentEntries);
  if (state->activity == nullptr || state->tent_storage == nullptr) {
    postproc_state_destroy(state);
    return nullptr;
  }
  // Points mid-table, so negative indices work; tent_storage stays the pointer to free.
  state->tent = state->tent_storage + kTentEntries / 2;
  return state;
}

void postproc_state_destroy(PostprocState* state) {
  if (state == nullptr) return;
  aligned_free32(state->activity);
  aligned_free32(state->tent_storage);
  aligned_free32(state);
}

}  // namespace qdx
