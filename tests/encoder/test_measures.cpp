// The block measures the mode decision relies on, against plain formulas: random blocks and
// the extreme differences that reach the ends of the 16-bit range.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "vp6enc/enc_internal.h"

namespace qdx {
namespace {

uint32_t satd_reference(const uint8_t* a, int32_t as, const uint8_t* b, int32_t bs) {
  // H[i][j] = (-1)^popcount(i & j): the Hadamard matrix in natural order.
  uint32_t sum = 0;
  for (int u = 0; u < 8; ++u)
    for (int v = 0; v < 8; ++v) {
      int32_t c = 0;
      for (int r = 0; r < 8; ++r)
        for (int k = 0; k < 8; ++k) {
          const int sign = (__builtin_popcount(static_cast<unsigned>((u & r) ^ (v & k))) & 1) ? -1 : 1;
          c += sign * (a[r * as + k] - b[r * bs + k]);
        }
      sum += static_cast<uint32_t>(std::abs(c));
    }
  return (sum + 2) >> 2;
}

TEST(EncoderMeasures, SadAndSatdMatchPlainFormulas) {
  std::mt19937 rng(1234);
  uint8_t a[24 * 16], b[24 * 16];
  for (int trial = 0; trial < 200; ++trial) {
    for (uint8_t& x : a) x = static_cast<uint8_t>(rng());
    for (uint8_t& x : b) x = static_cast<uint8_t>(rng());
    if (trial == 0)
      for (int i = 0; i < 24 * 16; ++i) a[i] = 255, b[i] = 0;
    if (trial == 1)
      for (int i = 0; i < 24 * 16; ++i) a[i] = (i & 1) ? 255 : 0, b[i] = (i & 1) ? 0 : 255;
    for (int32_t n : {8, 16}) {
      uint32_t sad = 0;
      for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) sad += static_cast<uint32_t>(std::abs(a[r * 24 + c] - b[r * 20 + c]));
      EXPECT_EQ(enc_sad(a, 24, b, 20, n, n), sad) << trial;
    }
    EXPECT_EQ(enc_satd8(a, 24, b, 20), satd_reference(a, 24, b, 20)) << trial;
  }
}

}  // namespace
}  // namespace qdx
