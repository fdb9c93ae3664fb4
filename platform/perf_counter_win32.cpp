// The performance counter on Windows: QueryPerformanceCounter and its frequency (the C++ steady
// clock of some runtimes there is the system time, in coarse steps that can go backwards).
#include <windows.h>

#include "platform/perf_counter.h"

namespace qdx {

uint64_t perf_counter_now() {
  LARGE_INTEGER t{};
  ::QueryPerformanceCounter(&t);
  return static_cast<uint64_t>(t.QuadPart);
}

uint64_t perf_counter_frequency() {
  LARGE_INTEGER f{};
  if (::QueryPerformanceFrequency(&f) == 0 || f.QuadPart < 0) return 0;
  return static_cast<uint64_t>(f.QuadPart);
}

}  // namespace qdx
