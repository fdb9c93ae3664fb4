// Rate-distortion coding of blocks. The AC levels: the bits answered are the token bits of the
// levels written, never worse than plain rounding under the same measure, each level within
// one of the rounded one. Whole blocks: the DC is priced after the writer's prediction, so a
// block that repeats its neighbour's DC comes out empty and nearly free, and no block codes
// levels that the decoder's inverse transform rounds away.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

#include "vp6/pixel/pixel_ops.h"
#include "vp6/pixel/pixel_tables.h"
#include "vp6/prob_model.h"
#include "vp6/syntax.h"
#include "vp6enc/enc_block.h"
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

// Key-frame tables with every AC and DC probability at one half.
ProbTables even_key_tables() {
  ProbTables pt{};
  prob_load_key(pt, 8);
  prob_load_band_table(pt, false);
  std::memset(pt.ac_probs, 128, sizeof pt.ac_probs);
  std::memset(pt.dc_probs, 128, sizeof pt.dc_probs);
  prob_derive_dc_context(pt);
  return pt;
}

TEST(EncoderBlockCoding, ADcRepeatingItsPredictionIsCodedAsAnEmptyBlock) {
  const ProbTables pt = even_key_tables();
  int16_t flat[64];
  for (int16_t& v : flat) v = 40;  // a flat residual: DC only
  float t[64];
  enc_fdct(flat, t);
  EncDcAbove above;
  EncRowDc row;
  enc_dc_frame_start(above, 2);
  enc_dc_row_start(row, nullptr);
  const float lambda = 0.11f;
  for (int32_t q : {20, 50}) {
    EncMbDc m = enc_dc_load(above, row, 0);
    int16_t first[64], second[64];
    const EncBlockResult a = enc_code_block(pt, 0, 0, t, q, lambda, 8, true, 0.5f, true, m, first);
    const EncBlockResult b = enc_code_block(pt, 1, 0, t, q, lambda, 8, true, 0.5f, true, m, second);
    EXPECT_NE(first[0], 0);
    EXPECT_EQ(second[0], first[0]);  // the block holds its neighbour's DC...
    for (int i = 1; i < 64; ++i) EXPECT_EQ(second[i], 0);
    EXPECT_LT(b.bits, 4.0f);  // ...for a zero DC token and an end of block
    EXPECT_GT(a.bits, b.bits + 4.0f);
    EXPECT_NEAR(a.error, b.error, 1e-3f * (1 + a.error));
  }
}

// The decoder's residual of levels by zigzag position at quantiser q (the full transform: the
// reduced ones give the same, the DC-only one may differ only for a lone DC).
bool residual_is_zero(const int16_t* co, int32_t q) {
  int16_t slots[64], factors[64], residual[64];
  for (int i = 0; i < 64; ++i) {
    slots[kZigzagSlot[i]] = co[i];
    factors[i] = static_cast<int16_t>(4 * kDequantAcBase[q]);
  }
  factors[kZigzagSlot[0]] = static_cast<int16_t>(4 * kDequantDcBase[q]);
  idct_full_c(slots, factors, residual);
  for (const int16_t v : residual)
    if (v != 0) return false;
  return true;
}

TEST(EncoderBlockCoding, LevelsThatRoundAwayAreNotCoded) {
  const ProbTables pt = even_key_tables();
  EncDcAbove above;
  EncRowDc row;
  enc_dc_frame_start(above, 1);
  enc_dc_row_start(row, nullptr);
  std::mt19937 rng(3);
  int32_t emptied = 0;  // blocks whose rounded levels vanish
  for (int32_t q : {63, 62, 60})
    for (int trial = 0; trial < 60; ++trial) {
      // What a still picture leaves against its reconstruction: a few samples a little off.
      int16_t residual[64] = {};
      for (int n = 0; n < 1 + trial % 4; ++n)
        residual[rng() % 64] = static_cast<int16_t>(rng() % 2 ? 1 + trial % 3 : -1 - trial % 3);
      float t[64];
      enc_fdct(residual, t);
      int16_t rounded[64];
      enc_quantize(t, q, 0.5f, 0.0f, rounded);
      if (residual_is_zero(rounded, q)) ++emptied;
      float ac_energy = 0;
      for (int i = 1; i < 64; ++i) ac_energy += t[i] * t[i];
      // The trellis, rounding, the fast coding and the DC alone.
      for (int path = 0; path < 4; ++path) {
        EncMbDc m = enc_dc_load(above, row, 0);
        int16_t co[64];
        const float lambda = 0.002f;
        const EncBlockResult r =
            path == 3   ? enc_code_dc_block(pt, 0, 1, t[0], ac_energy, q, lambda, true, m, co)
            : path == 2 ? enc_code_block_fast(pt, 0, 1, t, q, lambda, 8, 0.0f, true, m, co)
                        : enc_code_block(pt, 0, 1, t, q, lambda, 8, path == 0, 0.0f, true, m, co);
        bool levels = co[0] != 0;  // an inter block's first DC is predicted as zero
        for (int i = 1; i < 64; ++i) levels = levels || co[i] != 0;
        EXPECT_TRUE(!levels || !residual_is_zero(co, q)) << q << " " << trial << " " << path;
        if (!levels) {
          EXPECT_LT(r.bits, 4.0f);
        }
      }
    }
  EXPECT_GT(emptied, 20);
}

}  // namespace
}  // namespace qdx
