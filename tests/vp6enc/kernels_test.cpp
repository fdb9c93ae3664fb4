// Every version of the encoder's kernels gives the scalar version's results bit for bit, at
// each processor level this machine offers, on random and extreme blocks.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "common/cpu.h"
#include "vp6enc/enc_internal.h"
#include "vp6enc/enc_kernels.h"

namespace qdx {
namespace {

// Base 0 lets strtoul take decimal, 0x-prefixed hex or 0-prefixed octal. Text that doesn't start
// with a number gives seed 0, not the default.
uint32_t test_seed() {
  const char* s = std::getenv("QDX_TEST_SEED");  // NOLINT(concurrency-mt-unsafe): test setup
  return s ? static_cast<uint32_t>(std::strtoul(s, nullptr, 0)) : 20261225u;
}

// The trial number steers everything: 0 and 1 are extreme blocks, 2 to 65 are sign patterns and
// the rest stay random. It also selects the residual range, a threshold, the quantizer and the
// dead zone, so a failing trial can be repeated from the seed and its number.
TEST(EncoderKernels, EveryLevelMatchesTheScalarVersions) {
  const uint32_t seed = test_seed();
  std::printf("seed %u (QDX_TEST_SEED overrides)\n", seed);
  const EncKernels c = enc_kernels_build(kCpuC);
  for (const unsigned level : {unsigned{kCpuSse2}, unsigned{kCpuSse2 | kCpuSsse3 | kCpuAvx2}}) {
    // All bits of the level must be present. A machine with SSSE3 but no AVX2 therefore runs just
    // the SSE2 pass, and the other is skipped without a message.
    if ((cpu_detected_flags() & level) != level) continue;
    const EncKernels k = enc_kernels_build(level);
    // Reseeding here gives each level the same sequence of blocks.
    std::mt19937 rng(seed);
    uint8_t a[24 * 16], b[24 * 16];
    for (int trial = 0; trial < 300; ++trial) {
      for (uint8_t& x : a) x = static_cast<uint8_t>(rng());
      for (uint8_t& x : b) x = static_cast<uint8_t>(rng());
      if (trial == 0) std::memset(a, 255, sizeof a), std::memset(b, 0, sizeof b);
      if (trial == 1)
        for (int i = 0; i < 24 * 16; ++i) a[i] = (i & 1) ? 255 : 0, b[i] = (i & 1) ? 0 : 255;
      if (trial >= 2 && trial < 66)  // +-255 along each Hadamard basis pattern: its largest sums
        for (int i = 0; i < 24 * 16; ++i) {
          // u picks the row bits and v the column bits whose parity sets the sign, repeating every
          // 8 samples. Trial 11 gives 9, so u = 1 and v = 1: a checkerboard.
          const int u = (trial - 2) >> 3, v = (trial - 2) & 7;
          const bool odd = (std::popcount(static_cast<unsigned>((i / 24) & u)) +
                            std::popcount(static_cast<unsigned>((i % 24) & v))) &
                           1;
          a[i] = odd ? 255 : 0;
          b[i] = static_cast<uint8_t>(255 - a[i]);
        }
      for (int32_t w : {8, 16})
        for (int32_t h : {8, 16})
          EXPECT_EQ(k.sad(a, 24, b, 20, w, h), c.sad(a, 24, b, 20, w, h)) << trial;
      EXPECT_EQ(k.satd8(a, 24, b, 20), c.satd8(a, 24, b, 20)) << trial;
      EXPECT_EQ(k.satd_mb(a, 24, b), c.satd_mb(a, 24, b)) << trial;
      int16_t rc[64], rk[64];
      c.residual(a, 24, b, rc);
      k.residual(a, 24, b, rk);
      EXPECT_EQ(std::memcmp(rc, rk, sizeof rc), 0) << trial;
      // Lengths cover an empty row, less than one 16-byte vector, exactly one, one plus a 7-byte
      // tail, and two plus 8. Just the first n bytes are compared because the rest of both buffers
      // is uninitialised.
      for (const int32_t n : {0, 5, 16, 23, 40}) {
        uint8_t hc[40], hk[40];
        c.halve_rows(a, a + 80, n, hc);
        k.halve_rows(a, a + 80, n, hk);
        EXPECT_EQ(std::memcmp(hc, hk, static_cast<size_t>(n)), 0) << trial << " " << n;
      }
      for (const int32_t n : {1, 4, 5}) {
        int32_t sc[5], qc[5], sk[5], qk[5];
        c.cell_stats(a, 24, n, sc, qc);
        k.cell_stats(a, 24, n, sk, qk);
        EXPECT_EQ(std::memcmp(sc, sk, sizeof(int32_t) * static_cast<size_t>(n)), 0) << trial;
        EXPECT_EQ(std::memcmp(qc, qk, sizeof(int32_t) * static_cast<size_t>(n)), 0) << trial;
      }
      const EncDiffStats dc = c.diff_stats(a, 24, b), dk = k.diff_stats(a, 24, b);
      EXPECT_EQ(dk.sad, dc.sad) << trial;
      EXPECT_EQ(dk.sum, dc.sum) << trial;
      EXPECT_EQ(dk.squares, dc.squares) << trial;
      int16_t residual[64];
      for (int i = 0; i < 64; ++i)
        residual[i] = static_cast<int16_t>(trial == 0    ? ((i & 1) ? 255 : -255)
                                           : trial < 150 ? a[i] - b[i]
                                                         : a[i] % 41 - 20);
      // The scalar result in want also feeds at_least and quantize for both versions, so a
      // transform mismatch can't spread into those checks.
      float want[64], got[64];
      c.fdct(residual, want);
      k.fdct(residual, got);
      int32_t differing = 0;  // bit patterns, so that -0 against 0 counts too
      for (int i = 0; i < 64; ++i)
        differing += std::bit_cast<uint32_t>(want[i]) != std::bit_cast<uint32_t>(got[i]);
      EXPECT_EQ(differing, 0) << trial;
      float fast_want[64], fast_got[64];
      c.fdct_butterfly(residual, fast_want);
      k.fdct_butterfly(residual, fast_got);
      // The count continues from the fdct comparison, so a mismatch there shows up in this
      // expectation as well.
      for (int i = 0; i < 64; ++i)
        differing += std::bit_cast<uint32_t>(fast_want[i]) != std::bit_cast<uint32_t>(fast_got[i]);
      EXPECT_EQ(differing, 0) << trial;
      // Thresholds at, between and beyond the values themselves.
      for (const float th : {0.0f, std::fabs(want[trial % 64]), 37.5f, 1e30f})
        EXPECT_EQ(k.at_least(want, th), c.at_least(want, th)) << trial;
      // Every quantiser, near-boundary roundings and the largest levels included.
      const int32_t q = trial % 64;
      // 64 leaves remainder 1 when divided by 3, so successive visits to a quantizer change the
      // dead zone: q = 0 comes at trials 0, 64 and 128, with 0.5, 0.26 and 0.26.
      const float dz = trial % 3 == 0 ? 0.5f : 0.26f;
      int16_t cq[64], kq[64];
      const int32_t cn = c.quantize(want, q, 0.5f, dz, cq), kn = k.quantize(want, q, 0.5f, dz, kq);
      EXPECT_EQ(cn, kn) << trial;
      EXPECT_EQ(std::memcmp(cq, kq, sizeof cq), 0) << trial;
    }
  }
}

// The butterfly transform of the fast speeds agrees with the basis one up to float rounding.
TEST(EncoderKernels, ButterflyTransformAgreesWithTheBasis) {
  std::mt19937 rng(test_seed());
  for (int trial = 0; trial < 100; ++trial) {
    int16_t residual[64];
    for (int i = 0; i < 64; ++i)
      residual[i] = static_cast<int16_t>(trial == 0 ? ((i & 1) ? 255 : -255)
                                                    : static_cast<int32_t>(rng() % 511) - 255);
    float want[64], got[64];
    enc_fdct_c(residual, want);
    enc_fdct_butterfly_c(residual, got);
    // The two algorithms round in different orders, so a tolerance replaces the bit comparison,
    // but both must use the same coefficient order and scale.
    for (int i = 0; i < 64; ++i) EXPECT_NEAR(got[i], want[i], 0.05f) << trial << " " << i;
  }
}

}  // namespace
}  // namespace qdx
