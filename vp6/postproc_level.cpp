// Measurement of decode and hand-out times and the adaptive postprocessing level.
#include "vp6/postproc_level.h"

#include "platform/perf_counter.h"
#include "vp6/records.h"

namespace qdx {
namespace {

// Shared by all cores. Each core caches inv_frequency, so after a clock change
// postproc_timing_init has to run again before its times are right.
ClockFn g_counter = perf_counter_now;
ClockFn g_frequency = perf_counter_frequency;

constexpr int32_t kMaxLevel = 4;

int32_t clamp_level(int32_t level) {
  return level < 0 ? 0 : (level > kMaxLevel ? kMaxLevel : level);
}

// Elapsed seconds between two readings, or false when the counter went backwards.
bool elapsed(const Vp6Core& core, uint64_t t0, uint64_t t1, double* seconds) {
  // Tested before the subtraction, because the unsigned difference would wrap to a huge time.
  if (t1 < t0) return false;
  *seconds = static_cast<double>(t1 - t0) * core.inv_frequency;
  return true;
}

// Zero means no sample yet, so the first one is taken whole. Later ones weigh one eighth: 8 ms
// followed by a 16 ms sample gives 9 ms.
void smooth(double& x, double sample) { x = x == 0.0 ? sample : (sample + 7.0 * x) * 0.125; }

}  // namespace

void postproc_set_clock(ClockFn counter, ClockFn frequency) {
  g_counter = counter != nullptr ? counter : perf_counter_now;
  g_frequency = frequency != nullptr ? frequency : perf_counter_frequency;
}

uint64_t postproc_clock_read() { return g_counter(); }
uint64_t postproc_clock_frequency() { return g_frequency(); }

void postproc_timing_init(Vp6Core& core) {
  const uint64_t f = postproc_clock_frequency();
  core.inv_frequency = f == 0 ? 1.0 : 1.0 / static_cast<double>(f);
}

void postproc_record_decode(Vp6Core& core, uint64_t t0, uint64_t t1) {
  double t = 0.0;
  if (!elapsed(core, t0, t1, &t)) return;
  core.last_decode_time = t;
  smooth(core.decode_time, t);
}

void postproc_record_handout(Vp6Core& core, int32_t level, uint64_t t0, uint64_t t1) {
  double t = 0.0;
  if (!elapsed(core, t0, t1, &t)) return;
  smooth(core.postproc_time[clamp_level(level)], t);
}

int32_t postproc_choose_level(Vp6Core& core) {
  double* p = core.postproc_time;
  const double d = core.decode_time;
  // Levels not yet timed get a share of the smoothed decode time as their estimate; while that is
  // still 0 they stay 0 and are filled by a later call.
  if (p[4] == 0.0) p[4] = d * 0.5;
  if (p[3] == 0.0) p[3] = d * 0.5;
  if (p[2] == 0.0) p[2] = d * 0.25;
  if (p[1] == 0.0) p[1] = d * 0.125;

  const uint32_t budget = core.postproc_budget;
  if (budget == 0) return core.postproc_level;

  const int32_t current = clamp_level(core.postproc_level);
  const double t = core.last_decode_time;
  const double g = t + p[1];
  const double s = g + p[current];
  const double b = static_cast<double>(budget);
  // Thresholds in seconds: a budget of 70 gives m30 = 0.021, m26 = 0.0182 and m28 = 0.0196.
  const double m30 = b * 0.03 / 100.0;
  const double m26 = b * 0.026 / 100.0;
  const double m28 = b * 0.028 / 100.0;

  double limit = 0.0;
  double base = 0.0;
  if (s > m30) {
    // One slow frame restarts the smoothed decode time from it.
    core.decode_time = t;
    limit = m30;
    // The level is kept only strictly between m26 and m28; a sum from m28 up to m30 is chosen anew
    // against m26 below.
    base = g;
  } else if (m26 < s && s < m28) {
    return core.postproc_level;
  } else {
    limit = m26;
    base = core.decode_time;
  }

  int32_t level = 0;
  // The highest level that fits wins. With base 0.010, limit 0.0182, p[4] = 0.009 and p[3] =
  // 0.008, level 4 misses and level 3 is taken; if none fits, level stays 0.
  for (int32_t l = kMaxLevel; l >= 1; --l) {
    if (base + p[l] < limit) {
      level = l;
      break;
    }
  }
  core.postproc_level = level;
  return level;
}

void postproc_set_mode(Vp6Core& core, int32_t mode, uint32_t value) {
  if (mode == 0 && value == 5) {
    mode = 1;
    value = kPostprocBudgetDefault;
  }
  if (mode == 0) {
    core.postproc_budget = 0;
    // Capped while unsigned, since a huge value cast first could turn negative and end as level 0.
    core.postproc_level = clamp_level(static_cast<int32_t>(value > 4 ? 4 : value));
  } else if (mode == 1 && value != 0) {
    core.postproc_budget = value;
    core.postproc_level = 0;
  }
}

// Setting the same budget again only returns the level to 0; the smoothed times survive.
void postproc_geometry_reset(Vp6Core& core) {
  if (core.postproc_budget != 0) postproc_set_mode(core, 1, core.postproc_budget);
}

}  // namespace qdx
