// Reconstruction, block copies, sub-sample prediction and the loop filter: worked results.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "vp6/pixel/pixel_ops.h"

namespace qdx {
namespace {

// Runs the C kernels directly on small inputs and compares them with fixed results or with results
// composed from simpler calls. Reconstruction and block copies are checked for clamping and for
// separate strides on each side. Sub-sample prediction goes from a plain copy through
// one-directional filters to the two-dimensional cases, which are rebuilt from two one-directional
// passes. The loop filter gets the same four samples across a vertical and a horizontal edge.
// Known fill bytes around many outputs reveal writes outside the intended area.
TEST(Recon, ClampsToTheSampleRange) {
  struct Case {
    // Intra blocks add 128 to the residual, the others add the reference, and both clamp to
    // 0..255. A residual of -129 gives -1, so 0, in an intra block, but 200 - 129 = 71 on a
    // reference of 200.
    int16_t residual;
    uint8_t ref;
    uint8_t intra, copy_add;
  } cases[] = {{-128, 5, 0, 0},     {-129, 200, 0, 71}, {127, 250, 255, 255}, {128, 0, 255, 128},
               {10, 250, 138, 255}, {-10, 5, 118, 0},   {0, 77, 128, 77}};
  for (const Case& c : cases) {
    int16_t res[64];
    uint8_t ref[16 * 8], pred[64], intra[16 * 8] = {}, copy[16 * 8] = {}, padd[16 * 8] = {};
    for (int i = 0; i < 64; ++i) res[i] = c.residual;
    std::memset(ref, c.ref, sizeof ref);
    std::memset(pred, c.ref, sizeof pred);
    recon_intra_c(intra, res, 16);
    recon_copy_add_c(copy, ref, res, 16);
    recon_pred_add_c(pred, res, padd, 16);
    for (int r = 0; r < 8; ++r)
      for (int k = 0; k < 16; ++k) {
        // Columns 8 to 15 lie between the rows of the block and must keep their initial zero.
        const bool in = k < 8;
        ASSERT_EQ(intra[r * 16 + k], in ? c.intra : 0) << c.residual;
        ASSERT_EQ(copy[r * 16 + k], in ? c.copy_add : 0) << c.residual << "+" << int(c.ref);
        ASSERT_EQ(padd[r * 16 + k], in ? c.copy_add : 0);
      }
  }
}

TEST(Recon, RowsFollowTheirStrides) {
  // Residual rows are 8 apart, frame rows `stride` apart, the prediction 8 apart.
  int16_t res[64];
  uint8_t pred[64], ref[24 * 8], out[24 * 8] = {}, out2[24 * 8] = {};
  // Values differ from row to row, so a wrong stride changes the sums. The largest are 175 + 63 =
  // 238 and 100 + 126 = 226, so clamping never hides an error.
  for (int i = 0; i < 64; ++i) {
    res[i] = static_cast<int16_t>(i);
    pred[i] = static_cast<uint8_t>(100 + i);
  }
  for (int i = 0; i < 24 * 8; ++i) ref[i] = static_cast<uint8_t>(i);
  recon_copy_add_c(out, ref, res, 24);
  recon_pred_add_c(pred, res, out2, 24);
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) {
      EXPECT_EQ(out[r * 24 + c], uint8_t(r * 24 + c + r * 8 + c));
      EXPECT_EQ(out2[r * 24 + c], uint8_t(100 + 2 * (r * 8 + c)));
    }
}

TEST(BlockCopy, LoadsAndCopies) {
  uint8_t src[20 * 14];
  // Since 7 is odd, the bytes repeat only after 256 samples, so a shifted read gives different
  // values.
  for (int i = 0; i < 20 * 14; ++i) src[i] = static_cast<uint8_t>(i * 7);
  uint8_t b8[64], b12[16 * 12];
  std::memset(b12, 0xEE, sizeof b12);
  // Offset 21 is row 1, column 1 of the source; the 12x12 load starts at row 0, column 1 and
  // writes rows 16 apart, leaving columns 12 to 15 alone.
  load_block_c(src + 21, b8, 20);
  load_block_12_c(src + 1, b12, 20);
  for (int r = 0; r < 12; ++r)
    for (int c = 0; c < 16; ++c) {
      if (r < 8 && c < 8) {
        EXPECT_EQ(b8[r * 8 + c], src[21 + r * 20 + c]);
      }
      EXPECT_EQ(b12[r * 16 + c], c < 12 ? src[1 + r * 20 + c] : 0xEE) << r << "," << c;
    }
  uint8_t dst[20 * 8] = {};
  copy_block_c(src, dst, 20);
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 20; ++c) EXPECT_EQ(dst[r * 20 + c], c < 8 ? src[r * 20 + c] : 0);
  copy_block_c(dst, dst, 20);  // the same block: nothing changes
  for (int r = 0; r < 8; ++r) EXPECT_EQ(dst[r * 20 + 3], src[r * 20 + 3]);
}

// A plane with a 16-sample margin on every side, stride 40.
struct Plane {
  static constexpr int kStride = 40;
  uint8_t data[kStride * 40];
  explicit Plane(uint32_t seed) {
    std::mt19937 rng(seed);
    for (uint8_t& v : data) v = static_cast<uint8_t>(rng());
  }
  // Coordinates count from the corner of the 8x8 block and may run from -16 to 23 in both
  // directions.
  uint8_t* at(int x, int y) { return data + (16 + y) * kStride + 16 + x; }
};

struct Pred {
  uint8_t v[64];
  // Two fresh objects compare equal, so a block that a call leaves unwritten can be recognised.
  Pred() { std::memset(v, 0xCD, sizeof v); }
  bool operator==(const Pred& o) const { return std::memcmp(v, o.v, 64) == 0; }
};

TEST(PredictSubpel, FractionZeroCopies) {
  Plane p(5);
  for (uint8_t bicubic : {uint8_t{0}, uint8_t{1}}) {
    Pred h, v;
    // With B beside A only the horizontal fraction counts, so the 5 passed for the vertical one
    // must have no effect; the next call is the mirrored case with B below A.
    predict_subpel_c(p.at(0, 0), p.at(1, 0), h.v, Plane::kStride, 0, 5, bicubic, 3);
    predict_subpel_c(p.at(0, 0), p.at(0, 1), v.v, Plane::kStride, 5, 0, bicubic, 3);
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c) {
        EXPECT_EQ(h.v[r * 8 + c], *p.at(c, r));
        EXPECT_EQ(v.v[r * 8 + c], *p.at(c, r));
      }
  }
}

TEST(PredictSubpel, QuarterSampleLeftIsBilinearAtSixEighths) {
  Plane p(6);
  Pred out;
  // Luma x = -1: A is the block itself, B = A - 1, fraction 6 counted from A - 1.
  predict_subpel_c(p.at(0, 0), p.at(-1, 0), out.v, Plane::kStride, 6, 0, 0, 0);
  // Fraction 6 weighs the left sample by 32 and the block's own by 96. The weights add up to 128,
  // hence the rounding 64 and the shift by 7.
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c)
      EXPECT_EQ(out.v[r * 8 + c], (32 * *p.at(c - 1, r) + 96 * *p.at(c, r) + 64) >> 7);
}

TEST(PredictSubpel, FourTapExactResults) {
  struct Case {
    uint8_t s[4];  // samples at -1, 0, +1, +2
    int bank, f, want;
  } cases[] = {
      {{0, 255, 255, 0}, 15, 4, 255},   // 319 before the clamp
      {{255, 0, 0, 255}, 15, 4, 0},     // negative before the clamp
      {{10, 20, 200, 40}, 10, 6, 176},  // (-50 + 680 + 22400 - 520 + 64) >> 7
      {{10, 20, 200, 40}, 10, 2, 68},   // (-140 + 2260 + 6800 - 200 + 64) >> 7
  };
  for (const Case& c : cases) {
    uint8_t row[8 * 16] = {};
    // The four samples land in columns 3 to 6, so row + 4 is the sample at 0 and only output
    // column 0 sees exactly these four taps.
    for (int r = 0; r < 8; ++r) std::memcpy(row + r * 16 + 3, c.s, 4);
    Pred out;
    predict_subpel_c(row + 4, row + 5, out.v, 16, c.f, 0, 1, static_cast<uint8_t>(c.bank));
    EXPECT_EQ(out.v[0], c.want) << c.bank << "/" << c.f;
    EXPECT_EQ(out.v[7 * 8], c.want);
  }
}

// The two-dimensional cases equal a horizontal pass into bytes followed by a vertical pass,
// both made of one-dimensional calls; A and B may come in either order; d = stride - 1
// starts one sample left of the lower address.
TEST(PredictSubpel, TwoDimensionalCasesAndTheirOrigin) {
  Plane p(7);
  const int w = Plane::kStride;
  std::mt19937 rng(8);
  for (int trial = 0; trial < 200; ++trial) {
    const int fx = 1 + int(rng() % 7), fy = 1 + int(rng() % 7);
    const uint8_t bicubic = rng() % 2, bank = static_cast<uint8_t>(rng() % 17);
    SCOPED_TRACE(testing::Message()
                 << fx << "," << fy << " bicubic " << int(bicubic) << " bank " << int(bank));
    // Horizontal pass over rows -1 .. 9 (the two-tap filter needs 0 .. 8) into a 16-stride block.
    uint8_t mid[16 * 16];
    Pred top, bottom;
    predict_subpel_c(p.at(0, -1), p.at(1, -1), top.v, w, fx, 0, bicubic, bank);
    predict_subpel_c(p.at(0, 2), p.at(1, 2), bottom.v, w, fx, 0, bicubic, bank);
    // Row r of mid holds plane row r - 1. The first call covers plane rows -1 to 6 and the second
    // 2 to 9, so r = 8 takes row 5 of the second, which is plane row 7.
    for (int r = 0; r < 11; ++r)
      std::memcpy(mid + r * 16, r < 8 ? top.v + r * 8 : bottom.v + (r - 3) * 8, 8);
    Pred want, got, swapped, left;
    // Starts at the second row of mid, which is plane row 0, so the four-tap filter finds the row
    // above it.
    predict_subpel_c(mid + 16, mid + 32, want.v, 16, 0, fy, bicubic, bank);
    predict_subpel_c(p.at(0, 0), p.at(1, 1), got.v, w, fx, fy, bicubic, bank);
    predict_subpel_c(p.at(1, 1), p.at(0, 0), swapped.v, w, fx, fy, bicubic, bank);
    ASSERT_TRUE(got == want);
    ASSERT_TRUE(swapped == want);
    // The two addresses are stride - 1 apart, and the block still starts at (0, 0), one left of
    // the lower address, so the same expected block applies.
    predict_subpel_c(p.at(1, 0), p.at(0, 1), left.v, w, fx, fy, bicubic, bank);
    ASSERT_TRUE(left == want);
    predict_subpel_c(p.at(0, 1), p.at(1, 0), left.v, w, fx, fy, bicubic, bank);
    ASSERT_TRUE(left == want);
  }
}

TEST(PredictSubpel, OtherDistancesWriteNothing) {
  Plane p(9);
  // Includes distance 0: even A and B at the same address produce no copy, although both fractions
  // are nonzero.
  for (int d : {0, 2, -2, 3 * Plane::kStride, Plane::kStride + 2}) {
    Pred out, untouched;
    predict_subpel_c(p.at(0, 0), p.at(0, 0) + d, out.v, Plane::kStride, 3, 3, 1, 4);
    EXPECT_TRUE(out == untouched) << d;
  }
}

// The loop filter on a 12x12 copy (stride 16) with one edge across it.
struct Scratch {
  uint8_t v[16 * 14];
  Scratch() { std::memset(v, 0x5A, sizeof v); }
};

TEST(LoopFilter, EdgeFilterResults) {
  // The step is v = (a - 3b + 3c - d + 4) >> 3, added to b and taken from c. For 100, 100, 108,
  // 108 it is 20 >> 3 = 2, giving 102 and 106; for 100, 100, 101, 101 it is 6 >> 3 = 0 and nothing
  // changes.
  struct Line {
    int q;
    // A step above the limit shrinks to twice the limit minus the step. At quantiser 20 the limit
    // is 8: samples ending in 146 give v = 12, reduced to 4, and those ending in 162 give v = 16,
    // reduced to 0, so a strong real edge is kept.
    int a, b, c, d, b_out, c_out;
  } lines[] = {
      {63, 100, 100, 100, 100, 100, 100},
      {63, 100, 100, 101, 101, 100, 101},
      {63, 100, 100, 108, 108, 102, 106},
      {20, 100, 100, 146, 146, 104, 142},
      {20, 100, 100, 162, 162, 100, 162},
      {0, 40, 254, 255, 0, 255, 250},
      {0, 0, 3, 0, 40, 0, 6},  // v = (-40 - 9 + 4) >> 3 = -6: b = 3 - 6 clamps to 0
  };
  for (const Line& l : lines) {
    Scratch vert, horz;
    for (int r = 0; r < 12; ++r) {
      const int vals[4] = {l.a, l.b, l.c, l.d};
      for (int k = 0; k < 4; ++k) {
        // The samples a to d take columns 4 to 7 in one copy and rows 4 to 7 in the other, below
        // one margin row. The filters are given the position of c, the first sample after the
        // edge.
        vert.v[16 + r * 16 + 4 + k] = static_cast<uint8_t>(vals[k]);
        horz.v[16 + (4 + k) * 16 + r] = static_cast<uint8_t>(vals[k]);
      }
    }
    Scratch vert0 = vert, horz0 = horz;
    loop_filter_vertical_c(l.q, vert.v + 16 + 6, 16);
    loop_filter_horizontal_c(l.q, horz.v + 16 + 6 * 16, 16);
    for (int i = 0; i < 16 * 14; ++i) {
      // Row -1 is the margin row. Only b and c on the 12 filtered lines may change; every other
      // byte is compared with the copy taken before the call.
      const int r = i / 16 - 1, c = i % 16;
      const bool in_v = r >= 0 && r < 12 && (c == 5 || c == 6);
      const bool in_h = c < 12 && (r == 5 || r == 6);
      const int bv = c == 5 ? l.b_out : l.c_out, bh = r == 5 ? l.b_out : l.c_out;
      ASSERT_EQ(vert.v[i], in_v ? bv : vert0.v[i]) << "vertical q" << l.q << " at " << i;
      ASSERT_EQ(horz.v[i], in_h ? bh : horz0.v[i]) << "horizontal q" << l.q << " at " << i;
    }
  }
}

}  // namespace
}  // namespace qdx
