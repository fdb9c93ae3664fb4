// Global operator new and delete over malloc and free that note the largest size asked for.
#include "tests/support/largest_allocation.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace qdx::test {
namespace {

// Constant-initialised, so allocations made by static constructors before main can already note
// their size here.
std::atomic<size_t> g_largest{0};

void note(size_t size) {
  size_t seen = g_largest.load(std::memory_order_relaxed);
  // A failed exchange reloads seen with the stored value, so the maximum never drops between
  // resets: if 100 lands first, a thread holding 80 sees 100 and stops.
  while (size > seen && !g_largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
  }
}

// Notes the size before asking malloc, so a request that then fails still counts.
void* allocate(size_t size) {
  note(size);
  // malloc(0) may return null, which the throwing form would report as exhausted memory; one byte
  // avoids that, while the noted size stays 0.
  return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

void reset_largest_allocation() { g_largest.store(0, std::memory_order_relaxed); }
size_t largest_allocation() { return g_largest.load(std::memory_order_relaxed); }

}  // namespace qdx::test

void* operator new(size_t size) {
  void* p = qdx::test::allocate(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  return qdx::test::allocate(size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  return qdx::test::allocate(size);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
