// Processor identification and the process-wide cache behind the converter choice.
#include <atomic>

#include "output/cpu_features.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace qdx {
namespace {

constexpr uint32_t kSseBit = 0x2000000u;  // leaf 1 EDX bit 25

// 0 = not yet tested, 1 = SSE absent, 2 = SSE present. Threads racing on the first test store
// the same value; relaxed atomics keep that race defined.
std::atomic<uint32_t> g_sse_cache{0};
std::atomic<CpuFlagsFn> g_flags_source{nullptr};

}  // namespace

uint32_t cpu_feature_flags() {
#if defined(__i386__) || defined(__x86_64__)
  // __get_cpuid first checks that the identification flag (EFLAGS bit 21) toggles on 32-bit
  // x86, and that leaf 1 exists; it answers 0 otherwise.
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return 0;
  return d;
#else
  return 0;
#endif
}

int32_t has_sse() {
  uint32_t cached = g_sse_cache.load(std::memory_order_relaxed);
  if (cached == 0) {
    const CpuFlagsFn source = g_flags_source.load(std::memory_order_relaxed);
    const uint32_t flags = source != nullptr ? source() : cpu_feature_flags();
    cached = (flags & kSseBit) != 0 ? 2u : 1u;
    g_sse_cache.store(cached, std::memory_order_relaxed);
  }
  return cached == 2 ? 1 : 0;
}

void output_set_cpu_flags_source(CpuFlagsFn fn) {
  g_flags_source.store(fn, std::memory_order_relaxed);
  g_sse_cache.store(0, std::memory_order_relaxed);
}

}  // namespace qdx
