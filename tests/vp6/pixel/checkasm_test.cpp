// Every operation of each CPU level's table against the scalar reference, byte for byte,
// on seeded random and extreme inputs, with canaries around every output: the decode-time
// slots and the postprocessing ones. QDX_CHECKASM_SEED
// sets the seed (it is printed); QDX_CHECKASM_BENCH=1 adds the time per call of every version.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tests/vp6/pixel/cpu_levels.h"
#include "vp6/pixel/dering.h"
#include "vp6/pixel/noise.h"
#include "vp6/pixel/pixel_ops.h"
#include "vp6/pixel/pixel_tables.h"
#include "vp6/pixel/postproc_state.h"
#include "vp6/pixel/postproc_tables.h"

namespace qdx {
namespace {

// The seed of every random input: QDX_CHECKASM_SEED when set, else a fixed one; printed once.
uint32_t seed() {
  // A function-local static is initialised once, so the environment is read and the message
  // printed a single time however often this is called.
  static const uint32_t value = [] {
    const char* text = std::getenv("QDX_CHECKASM_SEED");  // NOLINT(concurrency-mt-unsafe)
    // Base 0 lets the variable be given in decimal or, with 0x in front, in hexadecimal, so a
    // printed seed can be passed back as it is.
    const auto v =
        text != nullptr ? static_cast<uint32_t>(std::strtoul(text, nullptr, 0)) : 0x51D3u;
    std::printf("checkasm seed %u (QDX_CHECKASM_SEED overrides)\n", v);
    return v;
  }();
  return value;
}
// Set during static initialisation, before main runs the tests.
const uint32_t kSeed = seed();
constexpr uint8_t kCanary = 0xA5;

using test::pixel_cpu_levels;

// A byte area with canaries all around; `at` is the operation's origin inside it.
struct Area {
  std::vector<uint8_t> bytes;
  ptrdiff_t origin;
  // `org` leaves room for canaries in front of the block and `size` for those behind it. Area(24 *
  // 10, 24) is ten rows of 24 bytes with the block starting in the second row, so one full row
  // guards each side.
  Area(size_t size, ptrdiff_t org) : bytes(size, kCanary), origin(org) {}
  uint8_t* at() { return bytes.data() + origin; }
};

// Bytes of area outside rows x cols at its origin (stride apart) still hold the canary.
::testing::AssertionResult only_block_written(const Area& a, int rows, int cols, int stride) {
  for (size_t i = 0; i < a.bytes.size(); ++i) {
    // A negative offset lies before the block. A write just left of a row shows up as the last
    // column of the row above, which is outside as long as `cols` is less than `stride`.
    const ptrdiff_t rel = ptrdiff_t(i) - a.origin;
    const bool inside = rel >= 0 && rel / stride < rows && rel % stride < cols;
    if (!inside && a.bytes[i] != kCanary)
      return ::testing::AssertionFailure() << "write outside the block at offset " << rel;
  }
  return ::testing::AssertionSuccess();
}

// Source sample patterns: random, then the extremes.
void fill_pattern(std::vector<uint8_t>& v, int pattern, std::mt19937& rng) {
  for (size_t i = 0; i < v.size(); ++i) {
    switch (pattern) {
      case 0: v[i] = 0; break;
      case 1: v[i] = 255; break;
      // With a row length of 40 this is a checkerboard of 0 and 255, so neighbouring samples
      // differ by the full range. At other row lengths the phase shifts within the rows.
      case 2: v[i] = (i ^ (i / 40)) & 1 ? 255 : 0; break;
      default: v[i] = static_cast<uint8_t>(rng());
    }
  }
}
constexpr int kPatterns = 6;  // three extremes, three random planes

class PixelCheck : public ::testing::TestWithParam<unsigned> {
 protected:
  void SetUp() override {
    // The scalar table is the reference and the table of the level under test is compared with it.
    // Both have the same slots, so a test calls the same member on each.
    ref_ = pixel_ops_build(kPixelCpuC);
    test_ = pixel_ops_build(GetParam());
  }
  // recon_intra, recon_copy_add (over ref) and recon_pred_add (of pred) of res at both
  // levels: the same bytes, and nothing written outside the block.
  ::testing::AssertionResult same_reconstructions(const int16_t* res, const uint8_t* ref,
                                                  const uint8_t* pred) const {
    // Six separate outputs, a reference and a tested one per operation, so that no result can hide
    // behind an earlier one.
    Area w1(24 * 10, 24), g1(24 * 10, 24), w2(24 * 10, 24), g2(24 * 10, 24), w3(24 * 10, 24),
        g3(24 * 10, 24);
    ref_.transform.recon_intra(w1.at(), res, 24);
    test_.transform.recon_intra(g1.at(), res, 24);
    ref_.transform.recon_copy_add(w2.at(), ref, res, 24);
    test_.transform.recon_copy_add(g2.at(), ref, res, 24);
    // The argument order differs here: prediction and residual come first and the output third,
    // while the two calls above take the output first.
    ref_.transform.recon_pred_add(pred, res, w3.at(), 24);
    test_.transform.recon_pred_add(pred, res, g3.at(), 24);
    const char* names[] = {"recon_intra", "recon_copy_add", "recon_pred_add"};
    const Area* want[] = {&w1, &w2, &w3};
    const Area* got[] = {&g1, &g2, &g3};
    for (int i = 0; i < 3; ++i) {
      if (want[i]->bytes != got[i]->bytes)
        return ::testing::AssertionFailure() << names[i] << " differs";
      // The comparison above covers the canaries too, but it would pass if both versions wrote
      // outside the block in the same way, hence this second test.
      const ::testing::AssertionResult inside = only_block_written(*got[i], 8, 8, 24);
      if (!inside) return ::testing::AssertionFailure() << names[i] << ": " << inside.message();
    }
    return ::testing::AssertionSuccess();
  }

  PixelOps ref_, test_;
  // googletest builds a new fixture for each test, so the random sequence restarts from the seed.
  // A test sees the same inputs at every level, and also when it is run alone.
  std::mt19937 rng_{kSeed};
};

std::string level_name(const ::testing::TestParamInfo<unsigned>& p) {
  // The scalar level is matched by equality, the others by bits from the highest set down, so a
  // mask with several bits is named after its highest. The name becomes part of the test's name
  // and has to differ between levels.
  if (p.param == kPixelCpuC) return "c";
  if ((p.param & kPixelCpuAvx2) != 0) return "avx2";
  return (p.param & kPixelCpuSsse3) != 0 ? "ssse3" : "sse2";
}

TEST(PixelCheckSlots, EveryEntryIsSet) {
  // The tests below call slots of both tables without checking them, so a slot that a level does
  // not speed up must still hold a usable version.
  for (unsigned level : pixel_cpu_levels()) {
    PixelOps ops;
    ops = pixel_ops_build(level);
    SCOPED_TRACE(level);
    EXPECT_NE(ops.predict.predict_subpel, nullptr);
    EXPECT_NE(ops.predict.load_block_12, nullptr);
    EXPECT_NE(ops.predict.load_block_12_filtered, nullptr);
    EXPECT_NE(ops.predict.copy_block, nullptr);
    EXPECT_NE(ops.end_simd, nullptr);
    EXPECT_NE(ops.predict.load_block, nullptr);
    for (IdctFn f : ops.transform.inverse_transform) EXPECT_NE(f, nullptr);
    EXPECT_NE(ops.transform.recon_copy_add, nullptr);
    EXPECT_NE(ops.transform.recon_pred_add, nullptr);
    EXPECT_NE(ops.transform.recon_pred_copy, nullptr);
    EXPECT_NE(ops.transform.recon_intra, nullptr);
    EXPECT_NE(ops.transform.build_scan_map, nullptr);
    EXPECT_NE(ops.postproc.add_noise, nullptr);
    EXPECT_NE(ops.postproc.build_noise_table, nullptr);
    EXPECT_NE(ops.postproc.build_tent_table, nullptr);
    EXPECT_NE(ops.postproc.light_filter_vertical, nullptr);
    EXPECT_NE(ops.postproc.deblock_strip, nullptr);
    EXPECT_NE(ops.postproc.deblock_strip_pair, nullptr);
    EXPECT_NE(ops.postproc.deblock_strip_triple, nullptr);
    EXPECT_NE(ops.postproc.deblock_strip_quad, nullptr);
    EXPECT_NE(ops.postproc.light_filter_horizontal, nullptr);
    EXPECT_NE(ops.postproc.dering_strong, nullptr);
    EXPECT_NE(ops.loop_filter.loop_filter_vertical, nullptr);
    EXPECT_NE(ops.loop_filter.loop_filter_horizontal, nullptr);
    EXPECT_NE(ops.postproc.dering_weak, nullptr);
    EXPECT_NE(ops.postproc.dering_strip, nullptr);
    EXPECT_NE(ops.postproc.deblock_last_strip, nullptr);
    EXPECT_NE(ops.end_simd, nullptr);
  }
}

TEST_P(PixelCheck, PredictSubpel) {
  SCOPED_TRACE(testing::Message() << "seed " << kSeed);
  constexpr int kStride = 48;
  std::vector<uint8_t> src(kStride * 32);
  const int w = kStride;
  // Distances from the first reference block to the second: one sample left or right, one row up
  // or down, and the four diagonals.
  const int offsets[] = {1, -1, w, -w, w - 1, -(w - 1), w + 1, -(w + 1)};
  for (int pattern = 0; pattern < kPatterns; ++pattern) {
    fill_pattern(src, pattern, rng_);
    for (int trial = 0; trial < 64; ++trial) {
      // Twelve rows and at least twelve columns lie before the block, so filter taps and negative
      // distances stay inside the plane. The random 0 to 3 varies the alignment of the source.
      const uint8_t* a = src.data() + 12 * kStride + 12 + int(rng_() % 4);
      const int d = offsets[trial % 8];
      const int32_t fx = int32_t(rng_() % 8), fy = int32_t(rng_() % 8);
      const uint8_t bicubic = rng_() % 2, bank = static_cast<uint8_t>(rng_() % 17);
      // The output is 64 bytes in a row with no gaps between lines, so it is checked as one row of
      // 64 columns with 32 canaries on either side.
      Area want(128, 32), got(128, 32);
      ref_.predict.predict_subpel(a, a + d, want.at(), w, fx, fy, bicubic, bank);
      test_.predict.predict_subpel(a, a + d, got.at(), w, fx, fy, bicubic, bank);
      ASSERT_EQ(want.bytes, got.bytes) << "d " << d << " f " << fx << "," << fy << " bicubic "
                                       << int(bicubic) << " bank " << int(bank);
      ASSERT_TRUE(only_block_written(got, 1, 64, 64));
    }
  }
}

TEST_P(PixelCheck, LoadsAndCopies) {
  std::vector<uint8_t> src(40 * 16);
  for (int pattern = 0; pattern < kPatterns; ++pattern) {
    fill_pattern(src, pattern, rng_);
    Area w8(128, 32), g8(128, 32), w12(16 * 14, 16), g12(16 * 14, 16);
    // load_block packs its 8x8 samples into 64 bytes, while load_block_12 writes 12 rows of 12
    // samples 16 bytes apart, leaving four canaries at the end of each row.
    Area wc(40 * 10, 40), gc(40 * 10, 40);
    ref_.predict.load_block(src.data() + 3, w8.at(), 40);
    test_.predict.load_block(src.data() + 3, g8.at(), 40);
    ref_.predict.load_block_12(src.data() + 1, w12.at(), 40);
    test_.predict.load_block_12(src.data() + 1, g12.at(), 40);
    // Source and destination both start at an odd offset, so a copy that needs alignment would
    // show here.
    ref_.predict.copy_block(src.data() + 5, wc.at() + 5, 40);
    test_.predict.copy_block(src.data() + 5, gc.at() + 5, 40);
    EXPECT_EQ(w8.bytes, g8.bytes);
    EXPECT_EQ(w12.bytes, g12.bytes);
    EXPECT_EQ(wc.bytes, gc.bytes);
    EXPECT_TRUE(only_block_written(g8, 1, 64, 64));
    EXPECT_TRUE(only_block_written(g12, 12, 12, 16));
    // The copy went to five bytes past the origin, so the origin is moved there before the check.
    gc.origin += 5;
    EXPECT_TRUE(only_block_written(gc, 8, 8, 40));
  }
}

// Coefficients as conforming streams give them: products and first-pass values in 16 bits, in
// the coefficient layout. Most lie among the first `span` zigzag positions (those the transform
// of a class reads); the others anywhere, as a block's left-over coefficients do.
void random_coeffs(int16_t* coeffs, int16_t* dequant, int count, int span, int16_t limit,
                   std::mt19937& rng) {
  // The DC quantizer falls in 4 to 188 and the others in 4 to 376, in steps of 4.
  dequant[0] = static_cast<int16_t>(4 + 4 * (rng() % 47));
  for (int i = 1; i < 64; ++i) dequant[i] = static_cast<int16_t>(4 + 4 * (rng() % 94));
  for (int k = 0; k < count; ++k) {
    // Three draws in four take one of the first `span` zigzag positions. A position drawn twice
    // keeps its last value, so `count` is an upper bound on the coefficients set.
    const int i = rng() % 4 != 0 ? kZigzagSlot[rng() % unsigned(span)] : int(rng() % 64);
    // Keeps the product of coefficient and quantizer within `limit`. With a limit of 1024 and a
    // quantizer of 376, max is 2 and the coefficient lies in -2 to 2.
    const int max = limit / dequant[i];
    coeffs[i] = static_cast<int16_t>(int(rng() % (2 * max + 1)) - max);
  }
}

// A transform's nonzero answer promises a residual of zeros.
bool zero_answer_holds(int32_t answer, const int16_t* residual) {
  // A 0 promises nothing, even when the residual happens to be zero. The levels may therefore
  // answer differently, and each answer is checked against its own residual instead of against the
  // other.
  if (answer == 0) return true;
  for (int i = 0; i < 64; ++i)
    if (residual[i] != 0) return false;
  return true;
}

TEST_P(PixelCheck, InverseTransforms) {
  SCOPED_TRACE(testing::Message() << "seed " << kSeed);
  for (int n = 0; n < kIdctEntries; ++n) {
    for (int trial = 0; trial < 40; ++trial) {
      int16_t c1[64] = {}, c2[64], dq[64];
      const int16_t limit = trial < 4 ? 8000 : 1024;  // the first few near the top of the range
      // Class 0 is given a span of 1, because random_coeffs takes a remainder by the span.
      random_coeffs(c1, dq, 1 + trial % 12, n < 1 ? 1 : n, limit, rng_);
      // A transform clears coefficients as it goes, so each version needs its own copy of the
      // input.
      std::memcpy(c2, c1, sizeof c1);
      // Eight canary values stand before and after the 64 residuals, which is why the calls below
      // write at offset 8.
      int16_t r1[64 + 16], r2[64 + 16];
      std::memset(r1, kCanary, sizeof r1);
      std::memset(r2, kCanary, sizeof r2);
      const int32_t zero1 = ref_.transform.inverse_transform[n](c1, dq, r1 + 8);
      const int32_t zero2 = test_.transform.inverse_transform[n](c2, dq, r2 + 8);
      ASSERT_EQ(0, std::memcmp(r1, r2, sizeof r1)) << "class " << n;
      ASSERT_TRUE(zero_answer_holds(zero1, r1 + 8) && zero_answer_holds(zero2, r2 + 8))
          << "class " << n;
      // What is left of the coefficients must agree as well, since a later block would see
      // anything that was not cleared.
      ASSERT_EQ(0, std::memcmp(c1, c2, sizeof c1)) << "class " << n << " clears differently";
      for (int i = 0; i < 8; ++i) {
        // Two canary bytes 0xA5 read as one 16-bit value are 0xA5A5, which is 0xA5 * 0x101.
        ASSERT_EQ(r2[i], int16_t(kCanary * 0x101));
        ASSERT_EQ(r2[72 + i], int16_t(kCanary * 0x101));
      }
    }
  }
}

TEST_P(PixelCheck, Reconstructions) {
  std::vector<uint8_t> ref(24 * 8), pred(64);
  for (int pattern = 0; pattern < kPatterns; ++pattern) {
    fill_pattern(ref, pattern, rng_);
    fill_pattern(pred, pattern, rng_);
    int16_t res[64];
    // The first three patterns get residuals that leave the sample range, such as 255 + 300 and 0
    // - 300, so that clamping is tested at both ends. The random planes get -400 to 400.
    for (int16_t& r : res)
      r = pattern < 3 ? int16_t(pattern == 1 ? 300 : -300) : int16_t(int(rng_() % 801) - 400);
    EXPECT_TRUE(same_reconstructions(res, ref.data(), pred.data())) << "pattern " << pattern;
    // The prediction alone is the prediction plus zeros.
    Area w4(24 * 10, 24), g4(24 * 10, 24);
    const int16_t zeros[64] = {};
    // The reference is the scalar addition with a residual of zeros, so the plain copy is held to
    // the same result as the general operation.
    ref_.transform.recon_pred_add(pred.data(), zeros, w4.at(), 24);
    test_.transform.recon_pred_copy(pred.data(), g4.at(), 24);
    EXPECT_EQ(w4.bytes, g4.bytes);
    EXPECT_TRUE(only_block_written(g4, 8, 8, 24));
  }
}

TEST_P(PixelCheck, LoopFilters) {
  std::vector<uint8_t> work(16 * 12);
  for (int pattern = 0; pattern < kPatterns; ++pattern) {
    for (int q = 0; q < 64; ++q) {
      fill_pattern(work, pattern, rng_);
      // Edges at 2, 6 and 10 in a block of 12: the outer two leave just two samples on one side,
      // the middle one has six on both.
      for (int e = 2; e <= 10; e += 4) {
        Area wv(16 * 14, 16), gv(16 * 14, 16), wh(16 * 14, 16), gh(16 * 14, 16);
        // Twelve samples per row are filled in and the last four keep their canaries, so a filter
        // that runs past the block along a row is noticed.
        for (Area* a : {&wv, &gv, &wh, &gh})
          for (int r = 0; r < 12; ++r) std::memcpy(a->at() + 16 * r, work.data() + 16 * r, 12);
        ref_.loop_filter.loop_filter_vertical(q, wv.at() + e, 16);
        test_.loop_filter.loop_filter_vertical(q, gv.at() + e, 16);
        ref_.loop_filter.loop_filter_horizontal(q, wh.at() + 16 * e, 16);
        // The same `e` now counts rows, so the edge starts at 16 * e.
        test_.loop_filter.loop_filter_horizontal(q, gh.at() + 16 * e, 16);
        ASSERT_EQ(wv.bytes, gv.bytes) << "q " << q << " column " << e;
        ASSERT_EQ(wh.bytes, gh.bytes) << "q " << q << " row " << e;
        ASSERT_TRUE(only_block_written(gv, 12, 12, 16));
        ASSERT_TRUE(only_block_written(gh, 12, 12, 16));
      }
    }
  }
}

// The filtered copy: every edge position (none, column only, row only, both) at the extremes of
// the limit and between, on every pattern; bytes 12 to 15 of a row are the kernel's own.
TEST_P(PixelCheck, LoadBlock12Filtered) {
  std::vector<uint8_t> src(40 * 16);
  for (int pattern = 0; pattern < kPatterns; ++pattern) {
    fill_pattern(src, pattern, rng_);
    // -5 and 99 lie outside the range 0 to 63 used by the loop filter test; both versions have to
    // treat such values alike.
    for (const int q : {-5, 0, 9, 31, 58, 63, 99})
      for (int column = 0; column < 8; ++column)
        for (int row = 0; row < 8; ++row) {
          Area want(16 * 14, 16), got(16 * 14, 16);
          ref_.predict.load_block_12_filtered(src.data() + 1, want.at(), 40, q, column, row);
          test_.predict.load_block_12_filtered(src.data() + 1, got.at(), 40, q, column, row);
          for (int r = 0; r < 12; ++r)
            ASSERT_EQ(0, std::memcmp(want.at() + 16 * r, got.at() + 16 * r, 12))
                << "q " << q << " column " << column << " row " << row << " line " << r;
          // All sixteen columns count as inside here, so this check guards the row above the block
          // and the row below it.
          ASSERT_TRUE(only_block_written(got, 12, 16, 16));
        }
  }
}

TEST_P(PixelCheck, ScanMap) {
  struct Maps {
    uint8_t position_map[64] = {};
    uint8_t zigzag_inverse[64] = {};
  } a, b;
  // 0xFF is no position in a block of 64, so an entry of the inverse map that is left unset cannot
  // pass for a valid one.
  std::memset(a.zigzag_inverse, 0xFF, 64);
  std::memset(b.zigzag_inverse, 0xFF, 64);
  ref_.transform.build_scan_map(a.position_map, a.zigzag_inverse);
  test_.transform.build_scan_map(b.position_map, b.zigzag_inverse);
  EXPECT_EQ(0, std::memcmp(a.position_map, b.position_map, 64));
  EXPECT_EQ(0, std::memcmp(a.zigzag_inverse, b.zigzag_inverse, 64));
  // Agreement between the two versions is not enough here: the maps are also compared with the
  // zigzag tables themselves, and the second check shows that the inverse really undoes the first
  // table.
  for (int j = 0; j < 64; ++j) {
    EXPECT_EQ(a.position_map[j], kZigzagSlot[j]);
    EXPECT_EQ(a.zigzag_inverse[kZigzag[j]], j);
  }
}

// Every bank (and the banks past the last, which use the last), every pair of fractions, both
// filter lengths and every distance, in the picture and in a 16-byte-stride copy.
TEST_P(PixelCheck, PredictSubpelEveryFilter) {
  SCOPED_TRACE(testing::Message() << "seed " << kSeed);
  for (const int w : {48, 16}) {
    std::vector<uint8_t> src(size_t(w) * 24);
    const int offsets[] = {1, -1, w, -w, w - 1, -(w - 1), w + 1, -(w + 1)};
    // The step of 2 takes the all-zero plane, the alternating one and one random plane, which
    // limits the cost of the nested loops below.
    for (int pattern = 0; pattern < kPatterns; pattern += 2) {
      fill_pattern(src, pattern == 4 ? 5 : pattern, rng_);
      // Eight rows down and four columns in leaves room for the taps around the block even when a
      // row is just 16 bytes long.
      const uint8_t* a = src.data() + 8 * w + 4;
      for (int bank = 0; bank < kFilterBanks + 2; ++bank)
        for (int f = 0; f < 64; ++f)
          for (const uint8_t bicubic : {uint8_t{0}, uint8_t{1}})
            for (const int d : offsets) {
              Area want(128, 32), got(128, 32);
              // The low three bits of `f` are the x fraction and the high three the y fraction, so
              // f = 43 means 3 and 5.
              ref_.predict.predict_subpel(a, a + d, want.at(), w, f & 7, f >> 3, bicubic,
                                          uint8_t(bank));
              test_.predict.predict_subpel(a, a + d, got.at(), w, f & 7, f >> 3, bicubic,
                                           uint8_t(bank));
              ASSERT_EQ(want.bytes, got.bytes)
                  << "w " << w << " d " << d << " f " << (f & 7) << "," << (f >> 3) << " bicubic "
                  << int(bicubic) << " bank " << bank << " pattern " << pattern;
              ASSERT_TRUE(only_block_written(got, 1, 64, 64));
            }
    }
  }
}

// Inputs no conforming stream gives: products that wrap, single inputs and sums of magnitudes
// around the largest sum the 16-bit lanes carry exactly, the extremes of the sample range.
TEST_P(PixelCheck, InverseTransformsHostile) {
  SCOPED_TRACE(testing::Message() << "seed " << kSeed);
  // Runs one class at both levels and reports success when residuals, canaries and remaining
  // coefficients agree and both zero answers hold. The class goes into the message because the
  // callers loop over several.
  auto check = [&](int n, const int16_t* coeffs, const int16_t* dq, const char* what) {
    int16_t c1[64], c2[64], r1[64 + 16], r2[64 + 16];
    std::memcpy(c1, coeffs, sizeof c1);
    std::memcpy(c2, coeffs, sizeof c2);
    std::memset(r1, kCanary, sizeof r1);
    std::memset(r2, kCanary, sizeof r2);
    const int32_t zero1 = ref_.transform.inverse_transform[n](c1, dq, r1 + 8);
    const int32_t zero2 = test_.transform.inverse_transform[n](c2, dq, r2 + 8);
    return ::testing::AssertionResult(
               std::memcmp(r1, r2, sizeof r1) == 0 && std::memcmp(c1, c2, sizeof c1) == 0 &&
               zero_answer_holds(zero1, r1 + 8) && zero_answer_holds(zero2, r2 + 8))
           << what << " class " << n;
  };
  // Quantizers of 1 hand the inputs to the transform unchanged, so the values below are exactly
  // what it works on.
  int16_t ones[64];
  for (int16_t& q : ones) q = 1;
  // The values step across 32000 on both sides of zero, next to the two ends of the 16-bit range
  // and two ordinary ones.
  const int16_t singles[] = {32767, -32768, 32100, -32100, 32001, 32000, -32000, 31999, 16000, -1};
  for (const int n : {1, 3, 10, 64}) {
    // All 64 positions are tried for the small classes too, so coefficients that a short transform
    // does not use must be left or cleared alike.
    for (int i = 0; i < 64; ++i)
      for (const int16_t v : singles) {
        int16_t c[64] = {};
        c[i] = v;
        ASSERT_TRUE(check(n, c, ones, "single input")) << " at " << i << " value " << v;
      }
    for (int trial = 0; trial < 400; ++trial) {
      int16_t c[64], dq[64];
      if (trial % 2 == 0) {  // anything: the products wrap to 16 bits
        for (int i = 0; i < 64; ++i) {
          c[i] = int16_t(rng_());
          dq[i] = int16_t(rng_());
        }
      } else {  // magnitudes summing to just under, at or just over the exact bound
        std::memcpy(dq, ones, sizeof dq);
        std::memset(c, 0, sizeof c);
        const int count = 1 + int(rng_() % 16);
        // The total lies in 31900 to 32099, on both sides of 32000. It is split evenly: 32005 over
        // 5 coefficients gives 6401 each, with either sign.
        const int total = 31900 + int(rng_() % 200);
        for (int k = 0; k < count; ++k) {
          // Small classes get their coefficients in the first 3 or 13 slots of the layout. A slot
          // drawn twice counts once, which makes the sum smaller.
          const int i = n <= 3 ? int(rng_() % 3) : n <= 10 ? int(rng_() % 13) : int(rng_() % 64);
          const int v = total / count;
          c[i] = int16_t(rng_() % 2 ? v : -v);
        }
      }
      ASSERT_TRUE(check(n, c, dq, "random input")) << " trial " << trial;
    }
  }
}

TEST_P(PixelCheck, ReconstructionsExtremeResiduals) {
  std::vector<uint8_t> ref(24 * 8), pred(64);
  // 32512 + 255 is 32767, the largest 16-bit value, so 32512 still takes the brightest sample
  // without wrapping while 32767 does not; -32513 and -32768 mirror this below. The small values
  // test ordinary clamping.
  const int16_t extremes[] = {32767, -32768, 32512, -32513, 255, -255, 128, -129, 0};
  for (int trial = 0; trial < 32; ++trial) {
    fill_pattern(ref, trial % kPatterns, rng_);
    // The prediction uses the next pattern, so the two sources differ and a mix-up between them
    // would show.
    fill_pattern(pred, (trial + 1) % kPatterns, rng_);
    int16_t res[64];
    for (int16_t& r : res) r = trial < 16 ? extremes[rng_() % 9] : int16_t(rng_());
    ASSERT_TRUE(same_reconstructions(res, ref.data(), pred.data())) << "trial " << trial;
  }
}

// Overlapping copies give the bytes of the row-by-row reference.
TEST_P(PixelCheck, OverlappingCopies) {
  // With a row length of 40, a shift of 40 moves the block down one row and 41 down and right by
  // one. The negative shifts copy to the left or upwards.
  for (const int shift : {1, 3, 40, 41, -1, -40, -43}) {
    std::vector<uint8_t> a(40 * 24), b;
    fill_pattern(a, 5, rng_);
    b = a;
    // Copying one row down in place reads rows that the copy has just written: with a shift of 40,
    // row 0 ends up in all eight rows below it. A version that loads several rows before storing
    // them would give other bytes.
    ref_.predict.copy_block(a.data() + 8 * 40 + 8, a.data() + 8 * 40 + 8 + shift, 40);
    test_.predict.copy_block(b.data() + 8 * 40 + 8, b.data() + 8 * 40 + 8 + shift, 40);
    EXPECT_EQ(a, b) << "shift " << shift;
  }
}

// ---- postprocessing: deblocking, deringing, noise ------------------------------------------

// A postprocessing state of its own: activity sums and a tent table.
struct PpState {
  std::vector<int32_t> activity;
  // The member initialiser sizes the table before the constructor body takes a pointer to it.
  std::vector<int32_t> tent_storage = std::vector<int32_t>(kTentEntries);
  // The state holds raw pointers into the two vectors above. A copied PpState would still point at
  // the original's buffers, so objects of this type are used in place.
  PostprocState s{};
  explicit PpState(int32_t blocks) : activity(size_t(blocks), 0) {
    s.activity = activity.data();
    s.block_count = blocks;
    s.tent_storage = tent_storage.data();
    // The tent pointer stands in the middle of its storage, so it can be indexed with negative
    // values as well as positive ones.
    s.tent = s.tent_storage + kTentEntries / 2;
  }
};

// Pictures that reach both branches of the strong filter and every range of the tent: random,
// nearly flat (smoothing), blocky, and the two extremes.
void fill_picture(std::vector<uint8_t>& px, int kind, int32_t stride, std::mt19937& rng) {
  for (size_t i = 0; i < px.size(); ++i) {
    // Row and column are recovered from the flat index, which is what lets kind 2 follow the 8x8
    // blocks.
    const auto x = int32_t(i % size_t(stride)), y = int32_t(i / size_t(stride));
    switch (kind) {
      case 0: px[i] = uint8_t(rng()); break;
      case 1: px[i] = uint8_t(100 + rng() % 5); break;
      // Blocks of 60, 100 or 140 with 0 to 2 of noise on top. The block at column 1, row 1 has (1
      // + 1) % 3 = 2 and so lies at 140 to 142.
      case 2: px[i] = uint8_t(60 + ((x / 8 + y / 8) % 3) * 40 + rng() % 3); break;
      default: px[i] = uint8_t(rng() % 2 ? 0 : 255); break;
    }
  }
}
constexpr int kPictureKinds = 4;

void build_tent_table_for_bench(PostprocState& s) {
  // Reads s.quant, so the quantizer has to be set before this is called.
  pixel_ops_build(kPixelCpuC).postproc.build_tent_table(&s, kDeblockLimit[s.quant]);
}

// Every strip of a 40x48 plane (an odd number of blocks per row), one by one, with the first
// two as a pair, the last three as a triple and the first four as a quad, then its last strip,
// into outputs filled with canaries; the samples and every activity sum must match.
TEST_P(PixelCheck, DeblockStrips) {
  SCOPED_TRACE(testing::Message() << "seed " << kSeed);
  // Five blocks per row and six rows of blocks, with 16 samples of border all round, which makes
  // the stride 72.
  constexpr int32_t kW = 40, kH = 48, kBorder = 16, kStride = kW + 2 * kBorder, kBlocks = kW / 8;
  for (int kind = 0; kind < kPictureKinds; ++kind) {
    for (int32_t q = 0; q < 64; ++q) {
      std::vector<uint8_t> src(size_t(kStride) * (kH + 2 * kBorder));
      fill_picture(src, kind, kStride, rng_);
      std::vector<uint8_t> dst_c(src.size(), kCanary), dst_s(src.size(), kCanary);
      PpState c(kBlocks * (kH / 8)), s(kBlocks * (kH / 8));
      c.s.quant = s.s.quant = q;
      ref_.postproc.build_tent_table(&c.s, kDeblockLimit[q]);
      test_.postproc.build_tent_table(&s.s, kDeblockLimit[q]);
      // The strips read this table, so it is compared first; a mismatch here is then not mistaken
      // for a fault in the filter.
      ASSERT_EQ(c.tent_storage, s.tent_storage) << "tent table q " << q;
      const size_t origin = size_t(kBorder) * kStride + kBorder;
      // A strip is addressed by the block row below its horizontal edge, so d starts at 1, and its
      // activity sums start at the row above, at (d - 1) * kBlocks.
      for (int32_t d = 1; d < kH / 8; ++d) {
        const size_t at = origin + size_t(8 * d) * kStride;
        ref_.postproc.deblock_strip(&c.s, src.data() + at, dst_c.data() + at, kStride, kBlocks,
                                    (d - 1) * kBlocks, kEdgeLimit);
        test_.postproc.deblock_strip(&s.s, src.data() + at, dst_s.data() + at, kStride, kBlocks,
                                     (d - 1) * kBlocks, kEdgeLimit);
      }
      ASSERT_EQ(dst_s, dst_c) << "kind " << kind << " q " << q;
      ASSERT_EQ(s.activity, c.activity) << "kind " << kind << " q " << q;
      // Strips 1 and 2 as a pair, 1 .. 4 as a quad, or the last three as a triple (which must
      // leave the rows below them alone), the others one by one: the same bytes and sums.
      for (const int32_t group : {2, 3, 4}) {
        std::vector<uint8_t> dst_g(src.size(), kCanary);
        PpState g(kBlocks * (kH / 8));
        g.s.quant = q;
        test_.postproc.build_tent_table(&g.s, kDeblockLimit[q]);
        // With six block rows the triple starts at 3 and covers 3, 4 and 5, the end of the plane.
        // The pair and the quad start at 1.
        const int32_t start = group == 3 ? kH / 8 - 3 : 1;
        const DeblockStripFn slot = group == 2   ? test_.postproc.deblock_strip_pair
                                    : group == 3 ? test_.postproc.deblock_strip_triple
                                                 : test_.postproc.deblock_strip_quad;
        // The step skips the strips that the grouped call has already done: for the quad, d goes
        // from 1 straight to 5.
        for (int32_t d = 1; d < kH / 8; d += d == start ? group : 1) {
          const size_t at = origin + size_t(8 * d) * kStride;
          (d == start ? slot : test_.postproc.deblock_strip)(&g.s, src.data() + at,
                                                             dst_g.data() + at, kStride, kBlocks,
                                                             (d - 1) * kBlocks, kEdgeLimit);
        }
        ASSERT_EQ(dst_g, dst_c) << group << " strips kind " << kind << " q " << q;
        // The grouped versions must also leave each block's sum in the same place as separate
        // calls do.
        ASSERT_EQ(g.activity, c.activity) << group << " strips kind " << kind << " q " << q;
      }
      const size_t last = origin + size_t(kH - 8) * kStride;
      // Taken before the last strip is filtered, so the run with one block less starts from the
      // same output as the full one.
      std::vector<uint8_t> odd_c = dst_c, odd_s = dst_s;
      ref_.postproc.deblock_last_strip(&c.s, src.data() + last, dst_c.data() + last, kStride,
                                       kBlocks, kEdgeLimit);
      test_.postproc.deblock_last_strip(&s.s, src.data() + last, dst_s.data() + last, kStride,
                                        kBlocks, kEdgeLimit);
      ASSERT_EQ(dst_s, dst_c) << "last strip kind " << kind << " q " << q;
      // An odd number of edges (kBlocks - 2 of them) as well as an even one.
      ref_.postproc.deblock_last_strip(&c.s, src.data() + last, odd_c.data() + last, kStride,
                                       kBlocks - 1, kEdgeLimit);
      test_.postproc.deblock_last_strip(&s.s, src.data() + last, odd_s.data() + last, kStride,
                                        kBlocks - 1, kEdgeLimit);
      ASSERT_EQ(odd_s, odd_c) << "last strip, one block less, kind " << kind << " q " << q;
    }
  }
}

TEST_P(PixelCheck, LightFilters) {
  SCOPED_TRACE(testing::Message() << "seed " << kSeed);
  PpState st(1);
  constexpr int32_t kS = 24;
  for (int kind = 0; kind < kPictureKinds; ++kind) {
    for (int32_t q = 0; q < 64; ++q) {
      // Both versions get the table built by the reference, so a difference below comes from the
      // filters alone.
      const int32_t* tent = ref_.postproc.build_tent_table(&st.s, kDeblockLimit[q]);
      std::vector<uint8_t> base(kS * 12);
      fill_picture(base, kind, kS, rng_);
      if (kind == 1) {  // steps across the edges, so that the tent sees every range
        // The first four samples of the top four rows stay nearly flat and the rest are raised by
        // 0 to 63, so jumps appear at column 4 and row 4.
        for (size_t i = 0; i < base.size(); ++i)
          if (i % kS >= 4 || i / kS >= 4) base[i] = uint8_t(base[i] + rng_() % 64);
      }
      std::vector<uint8_t> a = base, b = base;
      // The pointer stands two samples to the left of column 4, where the jumps of kind 1 begin.
      ref_.postproc.light_filter_vertical(&st.s, a.data() + 2 * kS + 2, kS, tent);
      test_.postproc.light_filter_vertical(&st.s, b.data() + 2 * kS + 2, kS, tent);
      ASSERT_EQ(a, b) << "vertical kind " << kind << " q " << q;
      // Works on the output of the vertical filter, already known to be equal in both copies, and
      // starts on row 4 itself.
      ref_.postproc.light_filter_horizontal(&st.s, a.data() + 4 * kS + 3, kS, tent);
      test_.postproc.light_filter_horizontal(&st.s, b.data() + 4 * kS + 3, kS, tent);
      ASSERT_EQ(a, b) << "horizontal kind " << kind << " q " << q;
    }
  }
}

// Whole strips of a plane nine blocks wide (a group of eight and one more), their activity sums
// on both sides of every threshold, on luma and chroma at level 4 and below.
TEST_P(PixelCheck, DeringStrips) {
  SCOPED_TRACE(testing::Message() << "seed " << kSeed);
  constexpr int32_t kBw = 9, kBh = 3, kBorder = 8, kStride = 8 * kBw + 2 * kBorder;
  constexpr int32_t kSums[] = {0, 384, 385, 2304, 2305, 2880, 2881, 5760, 5761, 9000};
  std::vector<int32_t> activity(kBw * kBh);
  // The sums are drawn once, so all pictures, planes and quantizers below share the same choice of
  // filters per block.
  for (int32_t& a : activity) a = kSums[rng_() % std::size(kSums)];
  const struct { bool luma4, chroma4; } planes[] = {{false, false}, {true, false}, {false, true}};
  for (int kind = 0; kind < kPictureKinds; ++kind) {
    std::vector<uint8_t> base(size_t(kStride) * (8 * kBh + 2 * kBorder));
    fill_picture(base, kind, kStride, rng_);
    for (const auto& plane : planes) {
      for (const int32_t q : {0, 9, 17, 33, 50, 63}) {
        std::vector<uint8_t> a = base, b = base;
        // The strips are filtered in place from the top down, so each one meets rows that the
        // strip before it may have changed, and a difference would carry on.
        for (int32_t d = 0; d < kBh; ++d) {
          const size_t at = size_t(kBorder + 8 * d) * kStride + kBorder;
          const DeringStripJob ja{
              a.data() + at,   kStride,     kBw,           kBh, d,
              activity.data(), plane.luma4, plane.chroma4, q,   kDeringModifier};
          // The second job is the first with just the sample pointer replaced, so both versions
          // get the same sums, flags and quantizer.
          DeringStripJob jb = ja;
          jb.first = b.data() + at;
          // The state argument is null in both calls: what a strip needs comes from its job.
          ref_.postproc.dering_strip(nullptr, ja);
          test_.postproc.dering_strip(nullptr, jb);
        }
        ASSERT_EQ(a, b) << "kind " << kind << " luma4 " << plane.luma4 << " chroma4 "
                        << plane.chroma4 << " q " << q;
      }
    }
  }
}

TEST_P(PixelCheck, Dering) {
  SCOPED_TRACE(testing::Message() << "seed " << kSeed);
  const struct {
    const char* name;
    DeringFn c, simd;
  } pairs[] = {{"strong", ref_.postproc.dering_strong, test_.postproc.dering_strong},
               {"weak", ref_.postproc.dering_weak, test_.postproc.dering_weak}};
  constexpr int32_t kS = 16;
  for (const auto& pair : pairs) {
    for (int kind = 0; kind < 4; ++kind) {
      for (int32_t q = 0; q < 64; ++q) {
        std::vector<uint8_t> base(kS * 12);
        for (size_t i = 0; i < base.size(); ++i) {
          const auto v = int32_t(rng_() % 256);
          // Four kinds of texture: the full range, a narrow band of 100 to 108, two levels 120
          // apart, and a mix of 0, 128 and 255.
          base[i] = kind == 0   ? uint8_t(v)
                    : kind == 1 ? uint8_t(100 + v % 9)
                    : kind == 2 ? uint8_t(v % 2 ? 220 : 100)
                                : uint8_t(v % 3 == 0 ? 0 : (v % 3 == 1 ? 255 : 128));
        }
        // In place, as the driver calls it, and into a separate block with canaries.
        std::vector<uint8_t> a = base, b = base;
        // Starting one row down and one column in gives the 8x8 block a neighbour on every side
        // inside the buffer.
        pair.c(nullptr, a.data() + kS + 1, a.data() + kS + 1, kS, q, kDeringModifier);
        pair.simd(nullptr, b.data() + kS + 1, b.data() + kS + 1, kS, q, kDeringModifier);
        ASSERT_EQ(a, b) << pair.name << " kind " << kind << " q " << q;
        Area out_c(base.size(), kS + 1), out_s(base.size(), kS + 1);
        // Reading from an untouched source shows a version that depends on having written its own
        // input, which the in-place run cannot tell apart.
        pair.c(nullptr, base.data() + kS + 1, out_c.at(), kS, q, kDeringModifier);
        pair.simd(nullptr, base.data() + kS + 1, out_s.at(), kS, q, kDeringModifier);
        ASSERT_EQ(out_c.bytes, out_s.bytes) << pair.name << " kind " << kind << " q " << q;
        ASSERT_TRUE(only_block_written(out_s, 8, 8, kS));
      }
    }
  }
}

// The same rows of noise from the same generator state, the same number of draws, and no
// sample past the last group of eight touched.
TEST_P(PixelCheck, AddNoise) {
  for (int32_t width : {16, 12, 40, 640, 4096}) {
    for (int32_t q : {0, 63}) {
      // The noise table is shared state, so it is built once here and both versions read the same
      // entries.
      noise_build_table(width, q);
      constexpr int32_t kRows = 5;
      const int32_t stride = width + 24;
      std::vector<uint8_t> base(size_t(stride) * kRows);
      // About a quarter of the samples are 0 or 255, so that added noise runs into both ends of
      // the range.
      for (auto& p : base) p = uint8_t(rng_() % 4 == 0 ? (rng_() % 2 ? 0 : 255) : rng_());
      std::vector<uint8_t> a = base, b = base;
      // A copy of the generator state, taken before the first version draws from it.
      const ParkMiller start = noise_row_random();
      ref_.postproc.add_noise(a.data(), width, kRows, stride);
      const ParkMiller after_c = noise_row_random();
      // noise_row_random returns a reference to the shared generator. Setting it back gives the
      // second version the same random numbers.
      noise_row_random() = start;
      test_.postproc.add_noise(b.data(), width, kRows, stride);
      EXPECT_EQ(noise_row_random().state, after_c.state);
      EXPECT_EQ(a, b) << "width " << width << " q " << q;
      // Rounds the width up to a multiple of 8: 12 becomes 16, so four samples past the width may
      // change but the rest of the row may not.
      const int32_t touched = (width + 7) / 8 * 8;
      for (int32_t r = 0; r < kRows; ++r)
        for (int32_t x = touched; x < stride; ++x)
          ASSERT_EQ(b[size_t(r * stride + x)], base[size_t(r * stride + x)]) << "width " << width;
    }
  }
}

// The same table entries from the same generator state (any state, even one no draw gives),
// the same number of draws and no entry past width + 256 written.
TEST_P(PixelCheck, NoiseTable) {
  // The generator is shared with the rest of the program, so its state is kept here and put back
  // at the end.
  const ParkMiller before = noise_table_random();
  // A Park-Miller generator works modulo 2147483647, so its normal states are 1 to 2147483646. The
  // list adds 0, the modulus itself and the largest 32-bit value, which lie outside that range.
  for (const uint32_t start : {kNoiseSeed, 0u, 1u, 2147483646u, 2147483647u, 0xFFFFFFFFu}) {
    // Zero, a negative width and one above 4096 are included, so both versions must agree on those
    // as well.
    for (const int32_t width : {0, 1, 13, 16, 640, 4095, 4096, 5000, -8}) {
      for (const int32_t q : {0, 30, 63}) {
        std::vector<int16_t> tables[2];
        uint32_t after[2];
        for (int i = 0; i < 2; ++i) {
          // Building the table must not draw from the generator used for the rows; its state is
          // compared again after the call.
          const ParkMiller rows = noise_row_random();
          // The entire table is reset before each version runs, so entries left over from the
          // first cannot hide a missing write in the second, and a stray write by one of them
          // shows in the comparison.
          std::fill_n(noise_table(), kNoiseTableSize, int16_t(kCanary * 0x101));
          noise_table_random() = ParkMiller{start};
          (i == 0 ? ref_ : test_).postproc.build_noise_table(width, q);
          tables[i].assign(noise_table(), noise_table() + kNoiseTableSize);
          // Copies the generator to look at its state; equal states mean the same number of draws
          // from the same start.
          after[i] = ParkMiller(noise_table_random()).state;
          EXPECT_EQ(ParkMiller(noise_row_random()).state, rows.state);
        }
        ASSERT_EQ(tables[0], tables[1]) << "start " << start << " width " << width << " q " << q;
        ASSERT_EQ(after[0], after[1]) << "start " << start << " width " << width << " q " << q;
      }
    }
  }
  noise_table_random() = before;
}

// ---- bench mode: QDX_CHECKASM_BENCH=1 prints the time per call of every version ------------

bool bench_mode() {
  const char* text = std::getenv("QDX_CHECKASM_BENCH");  // NOLINT(concurrency-mt-unsafe)
  // Unset, empty or starting with 0 means off; other text turns the benchmark on.
  return text != nullptr && *text != '\0' && *text != '0';
}

// Nanoseconds per call of fn, the best of a few rounds.
double ns_per_call(const std::function<void()>& fn) {
  constexpr int kCalls = 20000;
  // Other work on the machine can only add time, so the fastest of the five rounds is the closest
  // to the real cost.
  double best = 1e30;
  for (int round = 0; round < 5; ++round) {
    const auto t0 = std::chrono::steady_clock::now();
    // The clock is read once around 20000 calls, which spreads its cost thin. The call through
    // std::function is part of the time, equally for every version.
    for (int i = 0; i < kCalls; ++i) fn();
    const auto t1 = std::chrono::steady_clock::now();
    const double ns = std::chrono::duration<double, std::nano>(t1 - t0).count() / kCalls;
    if (ns < best) best = ns;
  }
  return best;
}

TEST(PixelCheckBench, NanosecondsPerCall) {
  // GTEST_SKIP returns from the test, so a normal run sets up none of the buffers below.
  if (!bench_mode()) GTEST_SKIP() << "set QDX_CHECKASM_BENCH=1 for the times per call";
  std::mt19937 rng(kSeed);
  std::vector<uint8_t> plane(48 * 32);
  fill_pattern(plane, 5, rng);
  const uint8_t* a = plane.data() + 12 * 48 + 12;
  // Scratch outputs shared by the cases. They are overwritten over and over and not compared,
  // since the tests above do that.
  alignas(16) uint8_t out[64], work[16 * 12];
  alignas(16) int16_t coeffs[64], dq[64], res[64];
  for (int i = 0; i < 64; ++i) {
    dq[i] = int16_t(4 + rng() % 60);
    res[i] = int16_t(int(rng() % 81) - 40);
  }
  struct Case {
    std::string name;
    std::function<void(const PixelOps&)> call;
  };
  // Each call starts from the same coefficients (the transforms clear what they read).
  static int16_t start[65][64];
  // The first index is the class itself, so the array has 65 rows, four of which are filled: class
  // n gets n coefficients at the first zigzag positions.
  for (const int n : {1, 3, 10, 64})
    for (int i = 0; i < n; ++i) start[n][kZigzagSlot[i]] = int16_t(int(rng() % 21) - 10);
  std::vector<Case> cases;
  // `n` is captured by value because the loop variable is gone when the case runs. The buffers are
  // captured by reference, as they live until the end of the test.
  for (const int n : {1, 3, 10, 64})
    cases.push_back({"inverse_transform[" + std::to_string(n) + "]", [&, n](const PixelOps& o) {
                       std::memcpy(coeffs, start[n], sizeof coeffs);
                       o.transform.inverse_transform[n](coeffs, dq, res);
                     }});
  const char* kinds[] = {"h", "v", "hv"};
  // With rows of 48 samples these are the neighbour to the right, the one below and the one on the
  // diagonal, in the order of the names.
  const int dist[] = {1, 48, 49};
  for (int bicubic = 0; bicubic < 2; ++bicubic)
    for (int k = 0; k < 3; ++k)
      cases.push_back({std::string("predict_subpel ") + (bicubic ? "4-tap " : "2-tap ") + kinds[k],
                       [&, bicubic, k](const PixelOps& o) {
                         o.predict.predict_subpel(a, a + dist[k], out, 48, 3, 5, uint8_t(bicubic),
                                                  9);
                       }});
  cases.push_back(
      {"recon_intra", [&](const PixelOps& o) { o.transform.recon_intra(work, res, 16); }});
  cases.push_back(
      {"recon_copy_add", [&](const PixelOps& o) { o.transform.recon_copy_add(work, a, res, 16); }});
  cases.push_back({"recon_pred_add",
                   [&](const PixelOps& o) { o.transform.recon_pred_add(out, res, work, 16); }});
  cases.push_back(
      {"recon_pred_copy", [&](const PixelOps& o) { o.transform.recon_pred_copy(out, work, 16); }});
  cases.push_back({"load_block", [&](const PixelOps& o) { o.predict.load_block(a, out, 48); }});
  cases.push_back(
      {"load_block_12", [&](const PixelOps& o) { o.predict.load_block_12(a, work, 48); }});
  cases.push_back({"load_block_12_filtered", [&](const PixelOps& o) {
                     o.predict.load_block_12_filtered(a, work, 48, 20, 3, 5);
                   }});
  cases.push_back({"copy_block", [&](const PixelOps& o) { o.predict.copy_block(a, work, 16); }});
  cases.push_back({"loop_filter_vertical", [&](const PixelOps& o) {
                     o.loop_filter.loop_filter_vertical(20, work + 5, 16);
                   }});
  cases.push_back({"loop_filter_horizontal", [&](const PixelOps& o) {
                     o.loop_filter.loop_filter_horizontal(20, work + 16 * 5, 16);
                   }});
  // Postprocessing on a blocky 640-sample plane: one strip, the last strip, the passes over
  // one block, sixteen rows of noise.
  constexpr int32_t kPpStride = 704, kPpBlocks = 80;
  static std::vector<uint8_t> pp_src(size_t(kPpStride) * 64), pp_dst(size_t(kPpStride) * 64);
  fill_picture(pp_src, 2, kPpStride, rng);
  // Room for five rows of 80 sums, because the pair and the quad fill more than one row.
  static PpState pp(kPpBlocks * 5);
  // The quantizer goes in first, as the table builder takes its limit from it.
  pp.s.quant = 30;
  build_tent_table_for_bench(pp.s);
  // Sixteen rows down and 32 samples in, past the left border, so the filters can reach above and
  // to the left of the strip.
  uint8_t* const pp_at = pp_dst.data() + 16 * kPpStride + 32;
  const uint8_t* const pp_from = pp_src.data() + 16 * kPpStride + 32;
  // Fills the shared noise table, which add_noise reads.
  noise_build_table(640, 30);
  cases.push_back({"deblock_strip (80 blocks)", [&](const PixelOps& o) {
                     o.postproc.deblock_strip(&pp.s, pp_from, pp_at, kPpStride, kPpBlocks, 0,
                                              kEdgeLimit);
                   }});
  cases.push_back({"deblock_strip_pair (80 blocks)", [&](const PixelOps& o) {
                     o.postproc.deblock_strip_pair(&pp.s, pp_from, pp_at, kPpStride, kPpBlocks, 0,
                                                   kEdgeLimit);
                   }});
  cases.push_back({"deblock_strip_quad (80 blocks)", [&](const PixelOps& o) {
                     o.postproc.deblock_strip_quad(&pp.s, pp_from, pp_at, kPpStride, kPpBlocks, 0,
                                                   kEdgeLimit);
                   }});
  cases.push_back({"deblock_last_strip (80 blocks)", [&](const PixelOps& o) {
                     o.postproc.deblock_last_strip(&pp.s, pp_from, pp_at, kPpStride, kPpBlocks,
                                                   kEdgeLimit);
                   }});
  // Six samples into the block, two to the left of the edge at 8, the same placement as in the
  // LightFilters test.
  cases.push_back({"light_filter_vertical", [&](const PixelOps& o) {
                     o.postproc.light_filter_vertical(&pp.s, pp_at + 6, kPpStride, pp.s.tent);
                   }});
  cases.push_back({"light_filter_horizontal", [&](const PixelOps& o) {
                     o.postproc.light_filter_horizontal(&pp.s, pp_at + 8 * kPpStride, kPpStride,
                                                        pp.s.tent);
                   }});
  cases.push_back({"dering_strong", [&](const PixelOps& o) {
                     o.postproc.dering_strong(&pp.s, pp_at, pp_at, kPpStride, 30, kDeringModifier);
                   }});
  cases.push_back({"dering_weak", [&](const PixelOps& o) {
                     o.postproc.dering_weak(&pp.s, pp_at, pp_at, kPpStride, 30, kDeringModifier);
                   }});
  cases.push_back({"build_noise_table (640)",
                   [&](const PixelOps& o) { o.postproc.build_noise_table(640, 30); }});
  cases.push_back({"add_noise (16 rows of 640)", [&](const PixelOps& o) {
                     o.postproc.add_noise(pp_dst.data(), 640, 16, kPpStride);
                   }});
  std::vector<PixelOps> tables(pixel_cpu_levels().size());
  // The tables are built before the timing starts, so choosing the functions does not count.
  // Columns and headings both follow the order of pixel_cpu_levels.
  for (size_t l = 0; l < tables.size(); ++l) tables[l] = pixel_ops_build(pixel_cpu_levels()[l]);
  std::printf("%-28s", "ns per call");
  // level_name expects googletest's parameter record, so one is made up here with the index 0,
  // which the function does not read.
  for (const unsigned level : pixel_cpu_levels())
    std::printf("%10s", level_name({level, 0}).c_str());
  std::printf("\n");
  for (const Case& c : cases) {
    std::printf("%-28s", c.name.c_str());
    for (const PixelOps& t : tables) std::printf("%10.1f", ns_per_call([&] { c.call(t); }));
    std::printf("\n");
  }
}

// Runs each PixelCheck test once per level of pixel_cpu_levels, with the level's name at the end
// of the test's name.
INSTANTIATE_TEST_SUITE_P(Levels, PixelCheck, ::testing::ValuesIn(pixel_cpu_levels()), level_name);

}  // namespace
}  // namespace qdx
