// The transform skip of blocks without residual against the pixel table's transforms.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "vp6/pixel/pixel_ops.h"
#include "vp6/pixel/pixel_tables.h"
#include "vp6/residual_zero.h"

namespace qdx {
namespace {

struct Coeffs {
  const char* what;
  std::vector<std::pair<int, int16_t>> set;  // (zigzag position, value); others zero
};

// Wherever the skip applies, the transform would give zeros and leave the coefficients as the
// skip does; blocks with zero inputs in the classes it covers are skipped.
TEST(Vp6ResidualZero, SkipMatchesTheTransform) {
  const Coeffs cases[] = {
      {"all zero", {}},
      {"DC only", {{0, 3}}},
      {"first AC", {{1, -1}}},
      {"second AC", {{2, 7}}},
      {"left over at 3", {{3, 5}}},
      {"left over past the corner", {{12, 9}, {24, -4}, {63, 1}}},
      {"left over at 1 with zero DC", {{1, 2}, {40, 3}}},
  };
  alignas(32) int16_t dequant[64];
  dequant[0] = 60;
  for (int i = 1; i < 64; ++i) dequant[i] = 100;
  for (const unsigned cpu : {unsigned{kPixelCpuC}, pixel_cpu_flags()}) {
    const PixelOps ops = pixel_ops_build(cpu);
    for (const Coeffs& c : cases) {
      for (int32_t cls = 0; cls < kIdctEntries; ++cls) {
        SCOPED_TRACE(testing::Message() << c.what << ", class " << cls << ", CPU flags " << cpu);
        alignas(32) int16_t skipped[64] = {}, transformed[64] = {}, residual[64];
        for (const auto& [pos, v] : c.set)
          skipped[kZigzagSlot[pos]] = transformed[kZigzagSlot[pos]] = v;
        std::memset(residual, 0x5a, sizeof residual);
        const int16_t* z = skipped;
        const bool inputs_zero =
            cls <= 1 ? z[0] == 0 : (z[kZigzagSlot[0]] | z[kZigzagSlot[1]] | z[kZigzagSlot[2]]) == 0;
        const bool skip = residual_zero(cls, skipped);
        EXPECT_EQ(skip, cls <= 3 && inputs_zero);
        if (!skip) continue;
        ops.transform.inverse_transform[cls](transformed, dequant, residual);
        for (int i = 0; i < 64; ++i) ASSERT_EQ(residual[i], 0) << "residual " << i;
        EXPECT_EQ(std::memcmp(skipped, transformed, sizeof skipped), 0);
      }
    }
  }
}

}  // namespace
}  // namespace qdx
