// Adaptive choice of the postprocessing level from measured decode and hand-out times.
#pragma once

#include <cstdint>

namespace qdx {

struct Vp6Core;

// The performance counter: a reading and the counter's ticks per second. Production reads a
// system's performance counter; tests install made-up counters.
using ClockFn = uint64_t (*)();
void postproc_set_clock(ClockFn counter,
                        ClockFn frequency);  // nulls restore the performance counter
uint64_t postproc_clock_read();
uint64_t postproc_clock_frequency();

inline constexpr uint32_t kPostprocBudgetDefault = 70;
inline constexpr uint32_t kPostprocBudgetHigh = 140;

// Sets inv_frequency from the clock (1.0 when the frequency reads 0). Creation calls it.
void postproc_timing_init(Vp6Core& core);

// Records the decode of an accepted frame between readings t0 and t1 (nothing when the
// counter went backwards): T = elapsed, smoothed into D.
void postproc_record_decode(Vp6Core& core, uint64_t t0, uint64_t t1);

// Records a hand-out at `level` between readings t0 and t1: smoothed into P[level].
void postproc_record_handout(Vp6Core& core, int32_t level, uint64_t t0, uint64_t t1);

// Fills the default times, then (adaptive budget only) picks postproc_level for the next
// hand-out. Answers the level.
int32_t postproc_choose_level(Vp6Core& core);

// The core's level setter: mode 0 with value 5 is mode 1 with 70; mode 0 with another value
// is the fixed level (budget 0); mode 1 with a nonzero value sets the adaptive budget and level
// 0 (mode 1 with 0 and every other mode change nothing).
void postproc_set_mode(Vp6Core& core, int32_t mode, uint32_t value);

// Geometry rebuild: an adaptive decoder starts again from level 0.
void postproc_geometry_reset(Vp6Core& core);

}  // namespace qdx
