// The system's high-resolution performance counter, for timing work.
#pragma once

#include <cstdint>

namespace qdx {

// A reading of a counter that only moves forward while the process runs.
uint64_t perf_counter_now();
// Counter ticks per second (0 when the system reports none).
uint64_t perf_counter_frequency();

}  // namespace qdx
