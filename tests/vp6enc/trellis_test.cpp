// The rate-distortion choice of AC levels: the bits it answers are the token bits of the
// levels it wrote, it never does worse than plain rounding under its own measure, and it only
// ever keeps a level within one of the rounded one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

#include "vp6/prob_model.h"
#include "vp6/syntax.h"
#include "vp6enc/enc_internal.h"

namespace qdx {
namespace {

// Squared error of the AC levels in quantiser steps squared.
float ac_error(const float* t, int32_t q, const int16_t* co) {
  const float f = static_cast<float>(4 * kDequantAcBase[q]);
  float e = 0;
  for (int i = 1; i < 64; ++i) {
    const float d = t[kZigzagToRaster[i]] / f - static_cast<float>(co[i]);
    e += d * d;
  }
  return e;
}

TEST(EncoderTrellis, ChosenLevelsCostWhatTheTokensCostAndBeatRounding) {
  ProbTables pt{};
  prob_load_key(pt, 8);
  // Skewed probabilities in every context, so that the contexts and bands matter.
  std::mt19937 rng(7);
  for (auto& plane : pt.ac_probs)
    for (auto& ctx : plane)
      for (auto& band : ctx)
        for (uint8_t& p : band) p = static_cast<uint8_t>(1 + rng() % 255);
  for (auto& g : pt.run_probs)
    for (uint8_t& p : g) p = static_cast<uint8_t>(1 + rng() % 255);
  struct Case {
    int32_t q;
    float amplitude;  // of the residual samples
    float decay;      // of the coefficients with their zigzag position
    int32_t dc;
  };
  const Case cases[] = {{10, 60, 0.02f, 0}, {40, 30, 0.05f, 1}, {40, 8, 0.0f, 0},
                        {55, 20, 0.1f, -3}, {63, 40, 0.01f, 2}, {20, 255, 0.0f, 0}};
  for (const Case& c : cases)
    for (int trial = 0; trial < 40; ++trial) {
      int16_t residual[64];
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
          const float u = static_cast<float>(rng() % 2001) / 1000.0f - 1.0f;
          residual[y * 8 + x] = static_cast<int16_t>(
              std::lround(c.amplitude * u * std::exp(-c.decay * static_cast<float>(x + y))));
        }
      float t[64];
      enc_fdct(residual, t);
      int16_t rounded[64], chosen[64];
      enc_quantize(t, c.q, 0.5f, 0.5f, rounded);
      rounded[0] = static_cast<int16_t>(c.dc);
      std::memcpy(chosen, rounded, sizeof chosen);
      const int32_t plane = trial & 1;
      const float lambda = 0.11f;
      const float bits = enc_trellis_ac(pt, plane, t, c.q, c.dc, lambda, chosen);
      EXPECT_EQ(chosen[0], c.dc);
      EXPECT_NEAR(bits, enc_ac_bits(pt, plane, chosen, c.dc), 1e-2f * (1 + bits));
      const float j_chosen = ac_error(t, c.q, chosen) + lambda * bits;
      const float j_rounded =
          ac_error(t, c.q, rounded) + lambda * enc_ac_bits(pt, plane, rounded, c.dc);
      EXPECT_LE(j_chosen, j_rounded + 1e-3f * j_rounded) << c.q << " " << trial;
      for (int i = 1; i < 64; ++i) {
        EXPECT_TRUE(chosen[i] == 0 || std::abs(rounded[i] - chosen[i]) <= 1) << i;
        EXPECT_TRUE(chosen[i] == 0 || (chosen[i] < 0) == (rounded[i] < 0)) << i;
      }
    }
}

}  // namespace
}  // namespace qdx
