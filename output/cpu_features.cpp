// The process-wide cache of the processor test behind the converter choice.
#include "output/cpu_features.h"

#include <atomic>

#include "common/cpu.h"

namespace qdx {
namespace {

// 0 = not yet tested, 1 = SSE absent, 2 = SSE present. Threads racing on the first test store
// the same value; relaxed atomics keep that race defined.
std::atomic<uint32_t> g_sse_cache{0};
std::atomic<CpuFlagsFn> g_flags_source{nullptr};

}  // namespace

int32_t has_sse() {
  uint32_t cached = g_sse_cache.load(std::memory_order_relaxed);
  if (cached == 0) {
    const CpuFlagsFn source = g_flags_source.load(std::memory_order_relaxed);
    const unsigned flags = source != nullptr ? source() : cpu_flags();
    cached = (flags & kCpuSse) != 0 ? 2u : 1u;
    g_sse_cache.store(cached, std::memory_order_relaxed);
  }
  return cached == 2 ? 1 : 0;
}

void output_set_cpu_flags_source(CpuFlagsFn fn) {
  g_flags_source.store(fn, std::memory_order_relaxed);
  g_sse_cache.store(0, std::memory_order_relaxed);
}

}  // namespace qdx
