// Processor identification and the environment's mask of it, read once.
#include "common/cpu.h"

#include <cstdlib>

namespace qdx {

unsigned cpu_detected_flags() {
  unsigned flags = kCpuC;
#if defined(__x86_64__) || defined(__i386__)
  // The compiler's runtime checks the operating system's register state for the AVX levels.
  // On 32-bit x86 it first checks that the identification flag can be toggled; a processor
  // without the identification instruction reports nothing.
  __builtin_cpu_init();
  if (__builtin_cpu_supports("sse")) flags |= kCpuSse;
  if (__builtin_cpu_supports("sse2")) flags |= kCpuSse2;
  if (__builtin_cpu_supports("ssse3")) flags |= kCpuSsse3;
  if (__builtin_cpu_supports("avx2")) flags |= kCpuAvx2;
#endif
  return flags;
}

unsigned cpu_mask_from_environment() {
  const char* text = std::getenv("QDX_CPU_MASK");  // NOLINT(concurrency-mt-unsafe): read once
  if (text == nullptr || *text == '\0') return ~0u;
  char* end = nullptr;
  auto mask = static_cast<unsigned>(std::strtoul(text, &end, 0));
  if (*end != '\0') return ~0u;
  if ((mask & (kCpuSse2 | kCpuSsse3 | kCpuAvx2)) != 0) mask |= kCpuSse;
  return mask;
}

unsigned cpu_flags() {
  // A function-local static is initialised once even with threads.
  static const unsigned flags = cpu_detected_flags() & cpu_mask_from_environment();
  return flags;
}

}  // namespace qdx
