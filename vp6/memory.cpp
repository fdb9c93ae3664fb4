// The decoder's allocator: aligned, zero-filled blocks, checked sizes, injected failures.
#include "vp6/memory.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace qdx {
namespace {

constexpr size_t kAlign = 32;
constexpr size_t kHeader = sizeof(void*);

std::atomic<uint64_t> g_alloc_count{0};
std::atomic<int64_t> g_live{0};

// Allocations left on this thread before the injected failure; 0 when none is pending.
thread_local uint64_t t_fail_countdown = 0;
thread_local bool t_failed = false;

bool injected_failure() {
  // With n = 3 the countdown goes 3, 2, 1 over two successful calls and reaches 0 on the third,
  // which fails; 0 then means inactive again.
  if (t_fail_countdown == 0) return false;
  if (--t_fail_countdown != 0) return false;
  t_failed = true;
  return true;
}

}  // namespace

bool size_mul(size_t a, size_t b, size_t* out) {
  size_t r = 0;
  if (__builtin_mul_overflow(a, b, &r)) return false;
  *out = r;
  return true;
}

bool size_add(size_t a, size_t b, size_t* out) {
  size_t r = 0;
  if (__builtin_add_overflow(a, b, &r)) return false;
  *out = r;
  return true;
}

void* aligned_alloc32(size_t n) {
  // Tested before the countdown, so an oversized request does not use up an injected failure. The
  // limit also keeps the padded size below from overflowing.
  if (n > kMaxAllocation) return nullptr;
  if (injected_failure()) return nullptr;
  void* raw = std::calloc(1, n + kAlign + kHeader);
  if (raw == nullptr) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw) + kHeader;
  // Rounds up past room for the header: with 8-byte pointers, raw 0x1010 gives start 0x1018 and
  // block 0x1020. Rounding adds at most 31 bytes, which the kAlign padding covers.
  const uintptr_t aligned = (start + kAlign - 1) & ~(uintptr_t{kAlign} - 1);
  void* result = reinterpret_cast<void*>(aligned);
  // The raw pointer sits just below the block, where aligned_free32 reads it back; overwriting
  // those bytes breaks the free.
  std::memcpy(static_cast<uint8_t*>(result) - kHeader, &raw, kHeader);
  g_alloc_count.fetch_add(1, std::memory_order_relaxed);
  g_live.fetch_add(1, std::memory_order_relaxed);
  return result;
}

void aligned_free32(void* p) {
  if (p == nullptr) return;
  void* raw = nullptr;
  std::memcpy(&raw, static_cast<uint8_t*>(p) - kHeader, kHeader);
  std::free(raw);
  g_live.fetch_sub(1, std::memory_order_relaxed);
}

uint64_t aligned_alloc_count() { return g_alloc_count.load(std::memory_order_relaxed); }
int64_t aligned_alloc_live() { return g_live.load(std::memory_order_relaxed); }

bool alloc_fail_nth_for_testing(uint64_t n) {
  // Reading the flag also resets it, and the new n replaces any countdown still pending.
  const bool failed = t_failed;
  t_failed = false;
  t_fail_countdown = n;
  return failed;
}

}  // namespace qdx
