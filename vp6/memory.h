// The decoder's allocator: every block the decoder owns, 32-byte aligned and zero-filled.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qdx {

// Largest block handed out; far above the largest frame a header can describe.
inline constexpr size_t kMaxAllocation = size_t{1} << 30;

// Zero-filled block of n bytes aligned to 32 (a distinct block for n = 0 too), or null when n
// is above kMaxAllocation, memory is exhausted or an injected failure is due.
void* aligned_alloc32(size_t n);
// Returns a block of aligned_alloc32 (null allowed).
void aligned_free32(void* p);

// Zero-filled room for one T (an implicit-lifetime record), or null.
template <class T>
T* alloc_record() {
  return static_cast<T*>(aligned_alloc32(sizeof(T)));
}

// Zero-filled room for count values of T, or null (also when count x sizeof(T) overflows).
template <class T>
T* alloc_array(size_t count);

// Overflow-checked size arithmetic: false (and *out untouched) when the result does not fit.
bool size_mul(size_t a, size_t b, size_t* out);
bool size_add(size_t a, size_t b, size_t* out);

template <class T>
T* alloc_array(size_t count) {
  size_t bytes = 0;
  if (!size_mul(count, sizeof(T), &bytes)) return nullptr;
  return static_cast<T*>(aligned_alloc32(bytes));
}

// Number of successful allocations in this process (tests check steady state with it).
uint64_t aligned_alloc_count();
// Blocks handed out and not yet returned, in this process (tests check for leaks with it).
int64_t aligned_alloc_live();

// Test only, per thread: the n-th allocation from now on this thread fails (1: the next one),
// and every later one succeeds again; 0 cancels a pending failure. Answers whether the
// injected failure has happened since the last call.
bool alloc_fail_nth_for_testing(uint64_t n);

}  // namespace qdx
