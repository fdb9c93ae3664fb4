// Allocation and release of the postprocessing state.
#include "vp6/pixel/postproc_state.h"

#include <cstddef>
#include <cstring>
#include <new>

namespace qdx {
namespace {

// Creates and frees the zeroed, 32-byte-aligned memory of a PostprocState: the struct, its
// activity sums and its tent table. Creation yields either a complete state or null.
constexpr std::align_val_t kAlign{32};
constexpr int32_t kMaxSide = 1 << 14;

void* alloc_zeroed(size_t bytes) {
  // A size of zero, as for a plane under 8 samples wide, still requests one byte, so null means
  // failure alone.
  void* p = ::operator new(bytes == 0 ? 1 : bytes, kAlign, std::nothrow);
  if (p != nullptr) std::memset(p, 0, bytes);
  return p;
}

void free_aligned(void* p) {
  if (p != nullptr) ::operator delete(p, kAlign);
}

}  // namespace

PostprocState* postproc_state_create(int32_t width, int32_t height) {
  if (width < 0 || height < 0 || width > kMaxSide || height > kMaxSide) return nullptr;
  const int32_t luma_blocks = (width / 8) * (height / 8);
  auto* state = static_cast<PostprocState*>(alloc_zeroed(sizeof(PostprocState)));
  if (state == nullptr) return nullptr;
  // For 176x144 this is 22 * 18 = 396 luma blocks, 594 in all.
  state->block_count = luma_blocks * 3 / 2;
  state->activity = static_cast<int32_t*>(
      alloc_zeroed(sizeof(int32_t) * static_cast<size_t>(state->block_count)));
  state->tent_storage = static_cast<int32_t*>(alloc_zeroed(sizeof(int32_t) * kTentEntries));
  // The struct was zeroed, so destroy can take it with either pointer still null.
  if (state->activity == nullptr || state->tent_storage == nullptr) {
    postproc_state_destroy(state);
    return nullptr;
  }
  // Entry 256 of tent_storage, which makes tent[-256] to tent[255] valid; tent itself is never
  // freed.
  state->tent = state->tent_storage + kTentEntries / 2;
  return state;
}

void postproc_state_destroy(PostprocState* state) {
  if (state == nullptr) return;
  free_aligned(state->activity);
  free_aligned(state->tent_storage);
  free_aligned(state);
}

}  // namespace qdx
