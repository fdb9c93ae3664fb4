// Noise: the generators, the Gaussian pool, the table build and add_noise.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "common/intops.h"
#include "vp6/pixel/noise.h"

namespace qdx {
namespace {

// Pins the random generator and the value pool to known results, then replays the draws to check
// the table build and the adding of noise. A quantiser yields a sorted pool of small values, the
// low eight bits of each draw pick a pool entry for the table, and one further draw per row picks
// where in the table that row starts. Table and rows use separate generators whose states outlive
// a call, so the tests copy a state before the call and advance the copy.
TEST(NoiseGenerator, FirstDrawFromTheSeed) {
  ParkMiller g;
  EXPECT_EQ(g.state, 6636643u);
  EXPECT_EQ(g.next(), 2020392904u);
  EXPECT_EQ(2020392904u & 255u, 200u);
  // The modulus keeps every state below 2^31 - 1.
  ParkMiller high{2147483646u};
  EXPECT_EQ(high.next(), 2147466840u);  // 16807 x (2^31 - 2) mod (2^31 - 1) = 2^31 - 1 - 16807
}

TEST(NoisePool, SizesAndContents) {
  struct Case {
    int32_t q, size;
  } cases[] = {{0, 257}, {1, 257}, {63, 256}, {8, 258}, {12, 258}, {13, 258}, {41, 258}, {44, 252}};
  for (const Case& c : cases) {
    int8_t pool[kNoisePoolCapacity];
    EXPECT_EQ(noise_build_pool(c.q, pool), c.size) << c.q;
    // A short pool, such as the 252 entries for quantiser 44, must be zero up to 256, because the
    // table build indexes it with any value from 0 to 255.
    if (c.size < 256) {
      for (int i = c.size; i < 256; ++i) EXPECT_EQ(pool[i], 0) << c.q;
    }
  }
  // The counts add up to the pool size: 2 x 100 + 57 = 257 here and 2 x 77 + 102 = 256 for
  // quantiser 63.
  const std::map<int, int> q0 = {{-5, 1}, {-4, 5}, {-3, 14}, {-2, 31}, {-1, 49}, {0, 57},
                                 {1, 49}, {2, 31}, {3, 14},  {4, 5},   {5, 1}};
  const std::map<int, int> q63 = {{-3, 1}, {-2, 14}, {-1, 62}, {0, 102}, {1, 62}, {2, 14}, {3, 1}};
  for (const auto& [q, want] : {std::pair{0, q0}, std::pair{63, q63}}) {
    int8_t pool[kNoisePoolCapacity];
    const int32_t n = noise_build_pool(q, pool);
    std::map<int, int> got;
    for (int i = 0; i < n; ++i) ++got[pool[i]];
    EXPECT_EQ(got, want) << q;
    for (int i = 1; i < n; ++i) EXPECT_LE(pool[i - 1], pool[i]) << "appended in order of x";
  }
}

TEST(NoiseTable, BuildDrawsWidthPlus256FromTheTableGenerator) {
  pixel_ops_init();
  int8_t pool[kNoisePoolCapacity];
  noise_build_pool(30, pool);
  ParkMiller expect = noise_table_random();
  const ParkMiller rows_before = noise_row_random();
  noise_build_table(64, 30);
  const int16_t* table = noise_table();
  // The extra 256 entries let a row start at any offset up to 255: the last sample of a 64-wide
  // row then reads entry 318 of 320.
  for (int i = 0; i < 64 + 256; ++i) EXPECT_EQ(table[i], pool[expect.next() & 255u]) << i;
  EXPECT_EQ(noise_table_random().state, expect.state);
  EXPECT_EQ(noise_row_random().state, rows_before.state);
}

TEST(AddNoise, OneDrawPerRowWholeGroupsOfEightAndClamp) {
  pixel_ops_init();
  noise_build_table(16, 0);  // values -5 .. 5
  constexpr int32_t kStride = 32;
  std::vector<uint8_t> rows(3 * kStride);
  for (int x = 0; x < kStride; ++x) {
    // 254 and 1 lie close enough to the ends for noise of up to 5 to clamp, while 128 stays within
    // 123 to 133.
    rows[size_t(x)] = 254;
    rows[size_t(kStride + x)] = 1;
    rows[size_t(2 * kStride + x)] = 128;
  }
  const std::vector<uint8_t> before = rows;
  ParkMiller expect = noise_row_random();
  add_noise_c(rows.data(), 12, 3, kStride);  // width 12: the group 8..15 is done whole
  const int16_t* table = noise_table();
  for (int r = 0; r < 3; ++r) {
    const uint32_t o = expect.next() & 255u;
    for (int x = 0; x < kStride; ++x) {
      const size_t i = size_t(r * kStride + x);
      const uint8_t want = x < 16 ? clamp255(before[i] + table[o + uint32_t(x)]) : before[i];
      EXPECT_EQ(rows[i], want) << r << "," << x;
    }
  }
  EXPECT_EQ(noise_row_random().state, expect.state);
}

}  // namespace
}  // namespace qdx
