// The 128-bit multiply-divide against known products and, where the compiler has one, a
// native 128-bit type.
#include "common/muldiv.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

namespace qdx {
namespace {

TEST(MulDivSat, KnownQuotientsRoundTowardZeroAndSaturate) {
  struct Case {
    int64_t a, b, d, want;
  };
  constexpr int64_t kTicks = 2'400'000'000;
  const Case cases[] = {
      {0, 5, 7, 0},
      {7, 3, 2, 10},
      {-7, 3, 2, -10},  // toward zero, not floor
      {7, -3, 2, -10},
      {7, 3, -2, -10},
      {-7, -3, -2, -10},
      {-7, -3, 2, 10},
      // index x ticks per second x scale needs 75 bits here before the division.
      {100000, kTicks * 1001, 30000, 8'008'000'000'000},
      {INT64_MAX, 1000, kTicks, 3'843'071'682'022},
      {INT64_MIN, 1000, kTicks, -3'843'071'682'022},
      {INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX},
      {INT64_MIN, 1, 1, INT64_MIN},
      {INT64_MIN, 1, -1, INT64_MAX},  // 2^63 does not fit: saturated
      {INT64_MIN, -1, 1, INT64_MAX},
      {INT64_MAX, 2, 1, INT64_MAX},
      {INT64_MAX, -2, 1, INT64_MIN},
      {INT64_MAX, 2, 2, INT64_MAX},
      {INT64_MIN, 2, 2, INT64_MIN},
      {int64_t{1} << 62, 4, 2, INT64_MAX},
      {-(int64_t{1} << 62), 4, 2, INT64_MIN},
      {-(int64_t{1} << 62), 2, 1, INT64_MIN},  // exactly -2^63 still fits
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mul_div_sat(c.a, c.b, c.d), c.want) << c.a << " x " << c.b << " / " << c.d;
  }
  static_assert(mul_div_sat(6, 7, 2) == 21);
}

#ifdef __SIZEOF_INT128__
TEST(MulDivSat, MatchesNativeWideArithmetic) {
  std::mt19937_64 rng(11);
  for (int i = 0; i < 200000; ++i) {
    // Mix full-width and short operands so both the saturating and the exact paths run.
    const auto pick = [&rng](int shift) { return static_cast<int64_t>(rng()) >> shift; };
    const int64_t a = pick(static_cast<int>(rng() % 63));
    const int64_t b = pick(static_cast<int>(rng() % 63));
    int64_t d = pick(static_cast<int>(rng() % 63));
    if (d == 0) d = 1;
    const __int128 q = static_cast<__int128>(a) * b / d;
    const int64_t want = q > INT64_MAX   ? INT64_MAX
                         : q < INT64_MIN ? INT64_MIN
                                         : static_cast<int64_t>(q);
    ASSERT_EQ(mul_div_sat(a, b, d), want) << a << " x " << b << " / " << d;
  }
}
#endif

}  // namespace
}  // namespace qdx
