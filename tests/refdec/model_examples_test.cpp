// The model against the worked examples of the decoding rules, so that an agreement with the
// decoder cannot rest on a misreading both share.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/refdec/model/model.h"
#include "tests/refdec/model/model_tables.h"

namespace {

TEST(ModelExamples, BoolDecoderHalfBitLeavesRange256) {
  const uint8_t zeros[4] = {0, 0, 0, 0};
  refdec::BoolDec d;
  refdec::bool_init(d, zeros, 0, 4);
  EXPECT_EQ(refdec::bool_decode_half(d), 0);
  EXPECT_EQ(d.range, 256u);
  // The next decode splits at 1 + ((255 * p) >> 8).
  EXPECT_EQ(refdec::bool_decode(d, 200), 0);
  EXPECT_EQ(d.range, 1u + ((255u * 200u) >> 8));
}

TEST(ModelExamples, InverseTransformShortcutsAndClears) {
  int32_t dequant[64];
  for (int32_t& f : dequant) f = 113;
  struct Case {
    int32_t cls;
    int16_t dc;
    int32_t residual0;
  };
  // DC-only shortcut: 113 gives 4 (the full transform 3); -47 gives -1 (the full one -2).
  const Case cases[] = {{1, 1, 4}, {11, 1, 3}};
  for (const Case& c : cases) {
    int16_t coeffs[64] = {c.dc};
    int32_t residual[64];
    bool overflow = false;
    refdec::model_inverse_transform(coeffs, dequant, c.cls, residual, &overflow);
    EXPECT_EQ(residual[0], c.residual0) << "class " << c.cls;
    EXPECT_EQ(residual[63], c.residual0) << "class " << c.cls;
  }
  dequant[0] = 47;
  for (int32_t cls : {0, 11}) {
    int16_t coeffs[64] = {-1};
    int32_t residual[64];
    bool overflow = false;
    refdec::model_inverse_transform(coeffs, dequant, cls, residual, &overflow);
    EXPECT_EQ(residual[0], cls == 0 ? -1 : -2);
  }
  // idct_10 reads position 12 and leaves it; clears 0 to 11.
  int16_t coeffs[64] = {};
  coeffs[10] = 5;
  coeffs[11] = 6;
  coeffs[12] = 7;
  int32_t residual[64];
  bool overflow = false;
  refdec::model_inverse_transform(coeffs, dequant, 10, residual, &overflow);
  EXPECT_EQ(coeffs[10], 0);
  EXPECT_EQ(coeffs[11], 0);
  EXPECT_EQ(coeffs[12], 7);
}

TEST(ModelExamples, LoopFilterSteps) {
  struct Case {
    int32_t q, a, b, c, d, b_after, c_after;
  };
  const Case cases[] = {
      {63, 100, 100, 108, 108, 102, 106},  // v = 2 = L
      {63, 100, 100, 101, 101, 100, 101},  // v = 0
      {10, 0, 0, 46, 46, 4, 42},           // v = 12, L = 8: f = 4
      {10, 0, 0, 62, 62, 0, 62},           // v = 16: no change
      {0, 233, 254, 255, 200, 255, 250},   // v = 5: b + 5 clamps to 255
  };
  for (const Case& k : cases) {
    uint8_t line[16 * 12] = {};
    for (int32_t r = 0; r < 12; ++r) {
      uint8_t* p = line + 16 * r + 2;
      p[-2] = static_cast<uint8_t>(k.a);
      p[-1] = static_cast<uint8_t>(k.b);
      p[0] = static_cast<uint8_t>(k.c);
      p[1] = static_cast<uint8_t>(k.d);
    }
    refdec::model_loop_filter(k.q, line + 2, 16, 1);
    EXPECT_EQ(line[16 * 11 + 1], k.b_after) << "q " << k.q << " step " << k.c - k.b;
    EXPECT_EQ(line[16 * 11 + 2], k.c_after) << "q " << k.q << " step " << k.c - k.b;
  }
}

TEST(ModelExamples, ScanAndModeProbabilities) {
  auto m = std::make_unique<refdec::Model>();
  m->version = 6;
  for (int32_t i = 0; i < 64; ++i) m->scan_groups[i] = refdec::kDefaultScanGroups[i];
  refdec::model_rebuild_scan(*m);
  EXPECT_EQ(m->idct_class_table[5], 5);
  m->version = 7;
  m->scan_groups[5] = 0;
  refdec::model_rebuild_scan(*m);
  const uint8_t head[9] = {0, 1, 5, 2, 3, 4, 6, 7, 8};
  for (int32_t i = 0; i < 9; ++i) EXPECT_EQ(m->scan_order[i], head[i]) << i;
  EXPECT_EQ(m->idct_class_table[2], 6);

  for (int32_t t = 0; t < 20; ++t) m->mode_stats[0][t] = 255;
  m->mode_stats[0][10 + 1] = 0;  // A[1] = 0
  refdec::model_derive_mode_probs(*m);
  EXPECT_EQ(m->same_mode_probs[0][0], 128);  // 255 - 65025 / 511
  EXPECT_EQ(m->same_mode_probs[0][1], 255);
}

TEST(ModelExamples, FourTapClampsAndBilinearQuarterLeft) {
  // Bank 15, f = 4 over 0, 255, 255, 0: 319 before the clamp.
  std::vector<uint8_t> row(16 * 12, 0);
  for (int32_t r = 0; r < 12; ++r) {
    row[size_t(16 * r + 1)] = 255;
    row[size_t(16 * r + 2)] = 255;
  }
  refdec::Source src;
  src.buf = row.data();
  src.buf_len = static_cast<ptrdiff_t>(row.size());
  uint8_t out[64] = {};
  refdec::model_subpel(src, 17, 18, 16, 4, 0, true, 15, out);
  EXPECT_EQ(out[0], 255);
  // Bilinear at six eighths from A - 1: (32 x 0 + 96 x 255 + 64) >> 7 at column 0 of row 0.
  refdec::model_subpel(src, 17, 16, 16, 6, 0, false, 0, out);
  EXPECT_EQ(out[0], (32 * 0 + 96 * 255 + 64) >> 7);
}

}  // namespace
