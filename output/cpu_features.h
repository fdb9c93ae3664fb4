// Processor identification behind the converter choice, with its process-wide cache.
#pragma once

#include <cstdint>

namespace qdx {

// 1 when the processor has the SSE integer instructions (feature bit 25), else 0. The processor
// is asked once per process.
int32_t has_sse();
// EDX of processor identification leaf 1, or 0 when the instruction is absent.
uint32_t cpu_feature_flags();

// Test seam: replaces the source of the feature word (null restores cpu_feature_flags) and
// forgets the cached answer of has_sse.
using CpuFlagsFn = uint32_t (*)();
void output_set_cpu_flags_source(CpuFlagsFn fn);

}  // namespace qdx
