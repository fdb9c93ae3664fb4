// Floating-point arithmetic rounds every step to double, as the rate and duration conversions
// rely on (an x87 build with 80-bit intermediates gets 29969 and 105839 below).
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>

namespace {

TEST(FloatEvaluation, ProductsTruncateAsInDoublePrecision) {
  EXPECT_EQ(FLT_EVAL_METHOD, 0);
  struct Case {
    double a, b;
    int64_t want;
  };
  // Read through volatile so that the compiler cannot fold the products at build time.
  volatile Case cases[] = {{29.97, 1000.0, 29970}, {44100.0, 2.4, 105840}, {59.94, 1000.0, 59940}};
  for (const volatile Case& c : cases) {
    const double a = c.a;
    const double b = c.b;
    EXPECT_EQ(static_cast<int64_t>(a * b), c.want) << a << " x " << b;
  }
}

}  // namespace
