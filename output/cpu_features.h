// The processor test behind the converter choice: common/cpu's flags, cached once per process.
#pragma once

#include <cstdint>

namespace qdx {

// 1 when the processor has the SSE integer instructions (common/cpu.h's kCpuSse, masked by
// QDX_CPU_MASK), else 0. The flags are read once per process.
int32_t has_sse();

// Test seam: replaces the source of the processor flags (CpuFlag bits; null restores
// common/cpu.h's cpu_flags) and forgets the cached answer of has_sse.
using CpuFlagsFn = unsigned (*)();
void output_set_cpu_flags_source(CpuFlagsFn fn);

}  // namespace qdx
