// The performance counter on POSIX: the monotonic clock in nanoseconds.
#include <ctime>

#include "platform/perf_counter.h"

namespace qdx {

uint64_t perf_counter_now() {
  timespec t{};
  if (::clock_gettime(CLOCK_MONOTONIC, &t) != 0) return 0;
  return static_cast<uint64_t>(t.tv_sec) * 1000000000u + static_cast<uint64_t>(t.tv_nsec);
}

uint64_t perf_counter_frequency() { return 1000000000u; }

}  // namespace qdx
