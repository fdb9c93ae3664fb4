// Adaptive postprocessing level: measurement, smoothing, defaults, thresholds, level setter.
#include <gtest/gtest.h>

#include <memory>

#include "vp6/postproc_level.h"
#include "vp6/records.h"

namespace qdx {
namespace {

std::unique_ptr<Vp6Core> make_core(uint32_t budget) {
  auto core = std::make_unique<Vp6Core>();  // value-initialised: every time 0
  core->postproc_budget = budget;
  core->inv_frequency = 1e-6;  // microsecond ticks
  return core;
}

// Seconds to load into the record before the call: t is the latest decode time, d the smoothed
// one, and p[l] the handing-out time kept for level l.
struct Times {
  double t, d, p[5];
};

struct ChoiceCase {
  const char* name;
  uint32_t budget;
  int32_t level_before;
  Times before;
  int32_t level_after;
  double d_after;
};

class LevelChoice : public ::testing::TestWithParam<ChoiceCase> {};

// In the cases below G is t + p[1] and S is G + p[level_before], taken after zero slots got their
// defaults. For slow_uses_g that is 0.015 + 0.001 = 0.016 and 0.016 + 0.010 = 0.026. Levels are
// then tried from 4 down: 0.026 and 0.024 miss 0.021, 0.016 + 0.004 = 0.020 fits, so the result is
// 2. If none of 4 to 1 fits it is 0, as in calm_picks_0, where even 0.018 + 0.001 exceeds 0.0182.
TEST_P(LevelChoice, PicksLevel) {
  const ChoiceCase& c = GetParam();
  auto core = make_core(c.budget);
  core->postproc_level = c.level_before;
  core->last_decode_time = c.before.t;
  core->decode_time = c.before.d;
  for (int i = 0; i < 5; ++i) core->postproc_time[i] = c.before.p[i];
  // This call has to come first: it changes the record, and the next two checks read what it
  // stored.
  EXPECT_EQ(postproc_choose_level(*core), c.level_after);
  EXPECT_EQ(core->postproc_level, c.level_after);
  EXPECT_DOUBLE_EQ(core->decode_time, c.d_after);
}

// B = 70: M30 = 0.021, M26 = 0.0182, M28 = 0.0196; B = 140 doubles them.
INSTANTIATE_TEST_SUITE_P(
    Branches, LevelChoice,
    ::testing::Values(
        // First decode of a new decoder: defaults 0.0025, 0.0025, 0.00125, 0.000625; S below
        // M26, so E = D and 0.005 + 0.0025 < 0.0182.
        ChoiceCase{"first_frame", 70, 0, {0.005, 0.005, {0, 0, 0, 0, 0}}, 4, 0.005},
        ChoiceCase{"fixed_level_kept", 0, 3, {0.5, 0.5, {0, 0, 0, 0, 0}}, 3, 0.5},
        // G = 0.0185, S = 0.019 lies between M26 and M28: hysteresis.
        ChoiceCase{"hysteresis", 70, 2, {0.018, 0.01, {0, 0.0005, 0.0005, 0.01, 0.01}}, 2, 0.01},
        // S exactly M26 is not inside the band: a fresh choice with E = D = 0.
        ChoiceCase{"band_is_open", 70, 0, {70 * 0.026 / 100, 0, {0, 0, 0, 0, 0}}, 4, 0},
        // E = D = 0.012 and M26: 0.020, 0.019 fail, 0.016 passes.
        ChoiceCase{
            "calm_picks_2", 70, 1, {0.012, 0.012, {0, 0.001, 0.004, 0.007, 0.008}}, 2, 0.012},
        ChoiceCase{
            "calm_picks_1", 70, 1, {0.012, 0.017, {0, 0.001, 0.004, 0.007, 0.008}}, 1, 0.017},
        ChoiceCase{
            "calm_picks_0", 70, 1, {0.012, 0.018, {0, 0.001, 0.004, 0.007, 0.008}}, 0, 0.018},
        // Slow: G = 0.016, S = 0.026 > M30; D restarts from T; E = G against M30 gives 2.
        ChoiceCase{"slow_uses_g", 70, 4, {0.015, 0.004, {0, 0.001, 0.004, 0.008, 0.010}}, 2, 0.015},
        ChoiceCase{"slow_frame_drops", 70, 4, {0.030, 0.008125, {0, 0, 0, 0, 0}}, 0, 0.030},
        // The same times under B = 140 stay below its M26 = 0.0364.
        ChoiceCase{
            "budget_140_calm", 140, 4, {0.030, 0.030, {0, 0.001, 0.004, 0.004, 0.005}}, 4, 0.030},
        ChoiceCase{
            "budget_70_slow", 70, 4, {0.030, 0.030, {0, 0.001, 0.004, 0.004, 0.005}}, 0, 0.030}),
    [](const ::testing::TestParamInfo<ChoiceCase>& p) { return std::string(p.param.name); });

// The defaults are fractions of the smoothed decode time: a half for levels 4 and 3, a quarter for
// 2 and an eighth for 1. Level 3 already holds 0.0001 here, so its half, 0.004, must not replace
// it.
TEST(LevelChoice, DefaultsFromDecodeTimeOnlyWhereZero) {
  // Budget 0 is included because the slots are filled even when the level is fixed and no choice
  // follows.
  for (uint32_t budget : {0u, 70u}) {
    auto core = make_core(budget);
    core->decode_time = 0.008;
    core->postproc_time[3] = 0.0001;
    postproc_choose_level(*core);
    EXPECT_DOUBLE_EQ(core->postproc_time[4], 0.004);
    EXPECT_DOUBLE_EQ(core->postproc_time[3], 0.0001);
    EXPECT_DOUBLE_EQ(core->postproc_time[2], 0.002);
    EXPECT_DOUBLE_EQ(core->postproc_time[1], 0.001);
    EXPECT_DOUBLE_EQ(core->postproc_time[0], 0.0);
  }
}

TEST(LevelChoice, ThresholdsScaleWithBudget) {
  // Just above M30 takes the slow branch (D := T), just below M28 and above M26 keeps.
  for (uint32_t budget : {70u, 140u}) {
    const double m30 = budget * 0.03 / 100, m26 = budget * 0.026 / 100;
    auto slow = make_core(budget);
    // A tiny smoothed time keeps the defaults derived from it negligible, so the sum under test is
    // in effect the latest decode time alone. It also makes the restart visible: for budget 70,
    // 1e-9 becomes 0.021021.
    slow->decode_time = 1e-9;
    slow->last_decode_time = m30 * 1.001;
    slow->postproc_time[0] = slow->postproc_time[1] = 1e-12;
    postproc_choose_level(*slow);
    EXPECT_DOUBLE_EQ(slow->decode_time, m30 * 1.001) << budget;

    auto keep = make_core(budget);
    keep->postproc_level = 3;
    keep->last_decode_time = m26 * 1.02;
    keep->postproc_time[1] = keep->postproc_time[3] = 1e-12;
    keep->decode_time = 1e-9;
    // A fresh choice would give 4, since the smoothed time and the default for level 4 are both
    // near zero; a result of 3 therefore shows that the level was held.
    EXPECT_EQ(postproc_choose_level(*keep), 3) << budget;
  }
}

TEST(Timing, DecodeAndHandOutSmoothing) {
  auto core = make_core(70);
  postproc_record_decode(*core, 1000, 6000);  // 0.005 s
  EXPECT_DOUBLE_EQ(core->last_decode_time, 0.005);
  EXPECT_DOUBLE_EQ(core->decode_time, 0.005);
  postproc_record_decode(*core, 6000, 19000);  // 0.013 s: (0.013 + 7 x 0.005) / 8
  EXPECT_DOUBLE_EQ(core->last_decode_time, 0.013);
  EXPECT_DOUBLE_EQ(core->decode_time, 0.006);

  // The first sample of a slot is stored as it is, here 0.002 s. The second is blended in with a
  // weight of one eighth: (0.010 + 0.014) / 8 = 0.003.
  postproc_record_handout(*core, 3, 0, 2000);
  postproc_record_handout(*core, 3, 0, 10000);
  EXPECT_DOUBLE_EQ(core->postproc_time[3], (0.010 + 7 * 0.002) * 0.125);
  for (int l : {0, 1, 2, 4}) EXPECT_EQ(core->postproc_time[l], 0.0);
}

TEST(Timing, CounterGoingBackwardsRecordsNothing) {
  auto core = make_core(70);
  postproc_record_decode(*core, 0, 4000);
  postproc_record_handout(*core, 2, 0, 1000);
  const Vp6Core before = *core;
  postproc_record_decode(*core, 5000, 4999);
  // Unsigned subtraction would wrap here to an elapsed time of one tick, which looks plausible, so
  // the readings themselves have to be compared.
  postproc_record_handout(*core, 2, ~uint64_t{0}, 0);
  EXPECT_EQ(core->last_decode_time, before.last_decode_time);
  EXPECT_EQ(core->decode_time, before.decode_time);
  for (int l = 0; l < 5; ++l) EXPECT_EQ(core->postproc_time[l], before.postproc_time[l]);
  // Equal readings are an elapsed time of 0, which is recorded.
  postproc_record_decode(*core, 7, 7);
  EXPECT_EQ(core->last_decode_time, 0.0);
}

uint64_t g_fake_counter = 0;
uint64_t g_fake_frequency = 0;
uint64_t fake_counter() { return g_fake_counter; }
uint64_t fake_frequency() { return g_fake_frequency; }

TEST(Timing, ClockSeam) {
  postproc_set_clock(fake_counter, fake_frequency);
  auto core = make_core(70);
  // A frequency of 0 has no inverse; the scale falls back to 1.0 instead of dividing by zero.
  g_fake_frequency = 0;
  postproc_timing_init(*core);
  EXPECT_EQ(core->inv_frequency, 1.0);
  g_fake_frequency = 1000;
  postproc_timing_init(*core);
  EXPECT_DOUBLE_EQ(core->inv_frequency, 0.001);
  g_fake_counter = 42;
  EXPECT_EQ(postproc_clock_read(), 42u);
  // Null pointers bring the built-in clock back. The hook belongs to no single core, so a fake
  // left in place would affect whatever reads the clock later in the process.
  postproc_set_clock(nullptr, nullptr);
  EXPECT_GT(postproc_clock_frequency(), 1000u);
  const uint64_t a = postproc_clock_read();
  EXPECT_LE(a, postproc_clock_read());
}

TEST(LevelSetter, ModesAndValues) {
  struct Case {
    int32_t mode;
    uint32_t value;
    uint32_t budget;
    int32_t level;
  } cases[] = {
      {0, 5, 70, 0},  // mode 0 with 5 is the default adaptive budget
      {0, 2, 0, 2},   // fixed level
      {0, 0, 0, 0},   {1, 140, 140, 0}, {1, 0, 70, 3},  // unchanged
      {2, 9, 70, 3},                                    // unchanged
      {-1, 1, 70, 3},                                   // unchanged
  };
  for (const Case& c : cases) {
    auto core = make_core(70);
    // Level 3 is not the result of any accepted case, so an ignored mode and an accepted one
    // cannot be confused.
    core->postproc_level = 3;
    postproc_set_mode(*core, c.mode, c.value);
    EXPECT_EQ(core->postproc_budget, c.budget) << c.mode << "," << c.value;
    EXPECT_EQ(core->postproc_level, c.level) << c.mode << "," << c.value;
  }
}

// A budget other than 0 marks the adaptive mode, whose level returns to 0 to be chosen anew. With
// budget 0 the level was fixed by the caller and must outlast a change of size.
TEST(LevelSetter, GeometryRebuildRearmsOnlyAdaptive) {
  auto adaptive = make_core(140);
  adaptive->postproc_level = 3;
  adaptive->decode_time = 0.01;
  postproc_geometry_reset(*adaptive);
  EXPECT_EQ(adaptive->postproc_level, 0);
  EXPECT_EQ(adaptive->postproc_budget, 140u);
  EXPECT_EQ(adaptive->decode_time, 0.01);  // times survive a new size

  auto fixed = make_core(0);
  fixed->postproc_level = 3;
  postproc_geometry_reset(*fixed);
  EXPECT_EQ(fixed->postproc_level, 3);
}

}  // namespace
}  // namespace qdx
