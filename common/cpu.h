// The processor's instruction-set levels: the one source that every kernel table reads.
#pragma once

namespace qdx {

// Levels as bits; a kernel of a level runs only where its bit is set.
enum CpuFlag : unsigned {
  kCpuC = 0,
  kCpuSse2 = 1u << 0,
  kCpuAvx2 = 1u << 1,
  kCpuSsse3 = 1u << 2,
  // The SSE integer instructions (processor identification leaf 1, EDX bit 25): they pick the
  // output's converter family. Every SIMD level implies it.
  kCpuSse = 1u << 3,
};

// What this processor (and its operating system, for the wide registers) offers.
unsigned cpu_detected_flags();

// The levels QDX_CPU_MASK allows (CpuFlag bits, decimal or 0x hexadecimal; 0 forces the scalar
// versions and the table converters); every level when it is unset or not a number. A mask
// that allows a SIMD level allows kCpuSse too.
unsigned cpu_mask_from_environment();

// cpu_detected_flags() & cpu_mask_from_environment(), worked out once per process.
unsigned cpu_flags();

}  // namespace qdx
