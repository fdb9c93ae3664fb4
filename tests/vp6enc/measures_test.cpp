// Building blocks of the encoder: the forward transform and quantiser against the decoder's
// inverse transform, and the block measures against plain formulas (random blocks and the
// extreme differences that reach the ends of the 16-bit range).
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "vp6/dequant.h"
#include "vp6/pixel/pixel_ops.h"
#include "vp6/pixel/pixel_tables.h"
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
          const int sign =
              (__builtin_popcount(static_cast<unsigned>((u & r) ^ (v & k))) & 1) ? -1 : 1;
          c += sign * (a[r * as + k] - b[r * bs + k]);
        }
      sum += static_cast<uint32_t>(std::abs(c));
    }
  return (sum + 2) >> 2;
}

// At the finest quantiser the decoder's full inverse transform gives the residual back to
// within the rounding of the coefficients.
TEST(EncoderTransform, DecoderInverseRestoresTheResidual) {
  pixel_ops_init();
  QuantTables q;
  q.quantizer = 63;
  quant_update(q, nullptr);
  std::mt19937 rng(99);
  double total = 0;
  int worst = 0;
  for (int trial = 0; trial < 100; ++trial) {
    int16_t residual[64], back[64];
    const int amp = trial < 50 ? 255 : 20;
    for (int16_t& v : residual)
      v = static_cast<int16_t>(static_cast<int>(rng() % (2 * amp + 1)) - amp);
    float t[64];
    enc_fdct(residual, t);
    int16_t zigzag[64], coeffs[64];
    enc_quantize(t, 63, 0.5f, 0.5f, zigzag);
    for (int i = 0; i < 64; ++i) coeffs[kZigzagSlot[i]] = zigzag[i];  // the decoder's layout
    pixel_ops().transform.inverse_transform[64](coeffs, q.y_factors, back);
    for (int i = 0; i < 64; ++i) {
      const int e = std::abs(back[i] - residual[i]);
      total += e;
      worst = e > worst ? e : worst;
    }
  }
  EXPECT_LT(total / 6400.0, 0.6);
  EXPECT_LE(worst, 3);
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
        for (int c = 0; c < n; ++c)
          sad += static_cast<uint32_t>(std::abs(a[r * 24 + c] - b[r * 20 + c]));
      EXPECT_EQ(enc_sad(a, 24, b, 20, n, n), sad) << trial;
    }
    EXPECT_EQ(enc_satd8(a, 24, b, 20), satd_reference(a, 24, b, 20)) << trial;
  }
}

}  // namespace
}  // namespace qdx
