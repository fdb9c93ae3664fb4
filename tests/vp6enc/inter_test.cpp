// Inter frames from chosen modes, vectors and tokens, and the writer's refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "test_helpers.h"
#include "vp6/dequant.h"
#include "vp6/pixel/pixel_ops.h"
#include "vp6/pixel/pixel_tables.h"
#include "vp6/records.h"
#include "vp6/vp6.h"
#include "vp6enc/writer.h"

namespace qdx {
namespace {

using test::Rng;
using test::Decoder;


// Visible planes of a decoded frame; planes 0 Y, 1 U, 2 V.
struct Planes {
  int32_t w, h;
  std::vector<uint8_t> p[3];
  explicit Planes(const PlanarFrame& f) : w(f.width), h(f.height) {
    for (int k = 0; k < 3; ++k) {
      const int32_t pw = k ? f.uv_width : f.width, ph = k ? f.uv_height : f.height;
      const int32_t stride = k ? f.uv_stride : f.y_stride;
      const uint8_t* src = k == 0 ? f.y : k == 1 ? f.u : f.v;
      p[k].resize(size_t(pw * ph));
      for (int32_t r = 0; r < ph; ++r)
        std::memcpy(&p[k][size_t(r * pw)], src + r * stride, size_t(pw));
    }
  }
  int32_t width(int k) const { return k ? w / 2 : w; }
  int32_t height(int k) const { return k ? h / 2 : h; }
  uint8_t at(int k, int32_t x, int32_t y) const { return p[k][size_t(y * width(k) + x)]; }
};

FrameDesc key_frame(Rng& rng, int32_t rows, int32_t cols, int32_t version, int32_t profile) {
  FrameDesc f;
  f.header.version = version;
  f.header.profile = profile;
  f.header.quantizer = 20;
  f.header.mb_rows = rows;
  f.header.mb_cols = cols;
  f.macroblocks.resize(size_t(rows * cols));
  for (MacroblockDesc& mb : f.macroblocks)
    for (BlockDesc& b : mb.blocks) {
      b.coeffs[0] = static_cast<int16_t>(rng.in(-40, 40));
      for (int k = 0; k < 3; ++k) b.coeffs[rng.in(1, 20)] = static_cast<int16_t>(rng.in(-12, 12));
    }
  return f;
}

int16_t random_component(Rng& rng) {
  switch (rng.in(0, 3)) {
    case 0: return 0;
    case 1: return static_cast<int16_t>(rng.in(-7, 7));  // short form
    case 2:
      return static_cast<int16_t>(rng.in(8, 15) *
                                  (rng.chance(50) ? 1 : -1));  // long, bit 3 implied
    default: return static_cast<int16_t>(rng.in(16, 40) * (rng.chance(50) ? 1 : -1));
  }
}

struct InterCase {
  const char* name;
  int32_t version, profile;
  bool separated, huffman;
  int32_t filtered_reference;
};
void PrintTo(const InterCase& c, std::ostream* os) { *os << c.name; }

class InterModes : public ::testing::TestWithParam<InterCase> {};

// Every mode with random vectors over three inter frames: the decoder's mode and vector maps
// equal what the writer resolved (the candidate search, mode tree and coded vectors agree).
TEST_P(InterModes, DecoderRecoversModesAndVectors) {
  const InterCase& c = GetParam();
  Rng rng(31);
  constexpr int32_t kRows = 5, kCols = 6;
  Vp6Writer w;
  Decoder d;
  std::vector<uint8_t> bytes;
  FrameDesc key = key_frame(rng, kRows, kCols, c.version, c.profile);
  key.header.separated = c.separated;
  key.header.huffman = c.huffman;
  ASSERT_EQ(vp6enc_write_frame(w, key, bytes), kWriteOk);
  ASSERT_EQ(d.decode(bytes), 0);
  for (int frame = 0; frame < 3; ++frame) {
    FrameDesc f;
    f.header.key = false;
    f.header.quantizer = 30;
    f.header.separated = c.separated;
    f.header.huffman = c.huffman;
    f.header.filtered_reference = c.filtered_reference;
    f.header.filter_mode = 2;
    f.header.golden_refresh = frame == 1;
    f.macroblocks.resize(size_t(kRows * kCols));
    for (MacroblockDesc& mb : f.macroblocks) {
      mb.mode = rng.in(0, 9);
      mb.mv = {random_component(rng), random_component(rng)};
      for (int b = 0; b < 4; ++b) {
        static const int32_t kBlockModes[] = {0, 2, 3, 4};
        mb.block_mode[b] = kBlockModes[rng.in(0, 3)];
        mb.block_mv[b] = {random_component(rng), random_component(rng)};
      }
      for (BlockDesc& b : mb.blocks)
        if (rng.chance(40)) b.coeffs[rng.in(0, 30)] = static_cast<int16_t>(rng.in(-9, 9));
    }
    std::vector<WrittenMacroblock> written;
    ASSERT_EQ(vp6enc_write_frame(w, f, bytes, &written), kWriteOk) << frame;
    ASSERT_EQ(d.decode(bytes), 0) << frame;
    const Vp6Core& k = d.core();
    for (int32_t r = 0; r < kRows; ++r)
      for (int32_t col = 0; col < kCols; ++col) {
        const size_t m = size_t(r * kCols + col);
        const size_t at = size_t((r + 3) * k.ext_mb_cols + col + 3);
        const WrittenMacroblock& wm = written[m];
        ASSERT_EQ(k.mode_map[at], f.macroblocks[m].mode) << "frame " << frame << " mb " << m;
        const MotionVector want = wm.mode == kModeFourVectors ? wm.block_mv[3] : wm.block_mv[0];
        ASSERT_TRUE(k.vector_map[at] == want) << "frame " << frame << " mb " << m;
        if (wm.mode == kModeInterCoded || wm.mode == kModeGoldenCoded) {
          ASSERT_TRUE(wm.block_mv[0] == f.macroblocks[m].mv);
        }
      }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, InterModes,
    ::testing::Values(InterCase{"profile0_v6", 6, 0, false, false, 0},
                      InterCase{"profile3_one_partition_filtered", 8, 3, false, false, 3},
                      InterCase{"profile1_huffman_filtered", 8, 1, true, true, 2},
                      InterCase{"profile2_v7_bool", 7, 2, true, false, 2}),
    [](const ::testing::TestParamInfo<InterCase>& p) { return std::string(p.param.name); });

// Whole-sample and zero-vector predictions with known results: a shift of the previous
// frame, then copies from the previous and the golden frame with a residual on top.
TEST(InterReconstruction, ShiftsCopiesAndGolden) {
  Rng rng(8);
  constexpr int32_t kRows = 4, kCols = 5;
  Vp6Writer w;
  Decoder d;
  std::vector<uint8_t> bytes;
  ASSERT_EQ(vp6enc_write_frame(w, key_frame(rng, kRows, kCols, 8, 0), bytes), kWriteOk);
  ASSERT_EQ(d.decode(bytes), 0);
  const Planes key(d.frame());

  // Luma 2 samples right and 1 up; chroma (the same numbers in eighths) 1 right and half up.
  FrameDesc shift;
  shift.header.key = false;
  shift.header.quantizer = 20;
  shift.macroblocks.resize(size_t(kRows * kCols));
  for (MacroblockDesc& mb : shift.macroblocks) {
    mb.mode = kModeInterCoded;
    mb.mv = {8, -4};
  }
  ASSERT_EQ(vp6enc_write_frame(w, shift, bytes), kWriteOk);
  ASSERT_EQ(d.decode(bytes), 0);
  const Planes moved(d.frame());
  for (int k = 0; k < 3; ++k)
    for (int32_t y = 1; y < moved.height(k); ++y)
      for (int32_t x = 0; x + 2 < moved.width(k); ++x) {
        const int want = k == 0
                             ? key.at(0, x + 2, y - 1)
                             : (64 * key.at(k, x + 1, y - 1) + 64 * key.at(k, x + 1, y) + 64) >> 7;
        ASSERT_EQ(moved.at(k, x, y), want) << "plane " << k << " at " << x << "," << y;
      }

  // Zero vectors on the previous frame and on the golden one (still the key frame), each
  // block with a DC residual: the DC prediction runs separately per reference frame.
  FrameDesc copy;
  copy.header.key = false;
  copy.header.quantizer = 63;  // DC factor 8: a DC of 4k adds k to every sample
  copy.macroblocks.resize(size_t(kRows * kCols));
  for (size_t m = 0; m < copy.macroblocks.size(); ++m) {
    MacroblockDesc& mb = copy.macroblocks[m];
    mb.mode = m % 3 == 0 ? kModeGoldenZero : kModeInterZero;
    for (int b = 0; b < 6; ++b)
      mb.blocks[b].coeffs[0] = static_cast<int16_t>(4 * ((int(m) + b) % 5 - 2));
  }
  ASSERT_EQ(vp6enc_write_frame(w, copy, bytes), kWriteOk);
  ASSERT_EQ(d.decode(bytes), 0);
  const Planes out(d.frame());
  for (int k = 0; k < 3; ++k)
    for (int32_t y = 0; y < out.height(k); ++y)
      for (int32_t x = 0; x < out.width(k); ++x) {
        const int32_t mbsize = k ? 8 : 16;
        const size_t m = size_t((y / mbsize) * kCols + x / mbsize);
        const int b = k ? 3 + k : ((y % 16) / 8) * 2 + (x % 16) / 8;
        // (4j * 8 + 15) >> 5 = j for the DC shortcut; idct_3 of a DC of 32j gives j as well.
        const int add = (int(m) + b) % 5 - 2;
        const Planes& ref = m % 3 == 0 ? key : moved;
        const int want = std::clamp(ref.at(k, x, y) + add, 0, 255);
        ASSERT_EQ(out.at(k, x, y), want) << "plane " << k << " at " << x << "," << y;
      }
}

// Token lists the writer would not choose itself, as coded: the largest values, a zero run
// that reaches the end of the block, and in Huffman frames a run before the end of block.
TEST(ExplicitTokens, DecodeToTheirCoefficients) {
  for (bool huffman : {false, true}) {
    SCOPED_TRACE(huffman ? "huffman" : "bool");
    FrameDesc f;
    f.header.quantizer = 63;  // factors 8 and 4 keep 2114 inside 16 bits
    f.header.huffman = huffman;
    f.header.mb_rows = 1;
    f.header.mb_cols = 2;
    f.macroblocks.resize(2);
    using T = Token;
    const TokenKind V = TokenKind::kValue, R = TokenKind::kZeroRun, E = TokenKind::kEndOfBlock;
    std::vector<std::vector<Token>> lists = {
        {T{V, 2114}, T{R, 62}, T{V, -2114}},  // index 63 last, no end of block
        {T{V, 0}, T{V, 1}, T{R, 62}},         // a run from index 2 past the end
        {T{V, -67}, T{V, 66}, T{V, 35}, T{V, 34}, T{V, 19}, T{V, 18}, T{V, 11}, T{V, 10}, T{V, 7},
         T{V, 6}, T{V, 5}, T{V, 4}, T{V, 3}, T{V, 2}, T{V, -1}, T{E, 0}},
    };
    if (huffman)
      lists.push_back({T{V, 3}, T{R, 4}, T{E, 0}});
    else
      lists.push_back({T{V, 3}, T{R, 4}, T{V, 9}, T{E, 0}});
    for (size_t i = 0; i < 12; ++i) {
      BlockDesc& b = f.macroblocks[i / 6].blocks[i % 6];
      b.use_tokens = true;
      b.tokens = lists[i % lists.size()];
    }
    Vp6Writer w;
    std::vector<uint8_t> bytes;
    std::vector<WrittenMacroblock> written;
    ASSERT_EQ(vp6enc_write_frame(w, f, bytes, &written), kWriteOk);
    Decoder d;
    ASSERT_EQ(d.decode(bytes), 0);
    const Planes got(d.frame());
    for (size_t i = 0; i < 12; ++i) {
      const int b = int(i % 6);
      const std::vector<Token>& t = lists[i % lists.size()];
      int16_t coeffs[64] = {}, dequant[64], residual[64];
      int idx = 0;  // default scan: coding index = zigzag position
      for (const Token& tok : t) {
        if (tok.kind == V)
          coeffs[kZigzagSlot[idx++]] = tok.value;  // in the decoder's layout
        else if (tok.kind == R)
          idx += tok.value;
      }
      coeffs[0] = written[i / 6].final_dc[b];
      dequant[0] = 8;
      for (int k = 1; k < 64; ++k) dequant[k] = 4;
      idct_full_c(coeffs, dequant, residual);
      const int k = b < 4 ? 0 : b - 3;
      const int32_t x0 = (k ? 8 : 16) * int32_t(i / 6) + (k ? 0 : 8 * (b & 1));
      const int32_t y0 = k ? 0 : 8 * (b >> 1);
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
          ASSERT_EQ(got.at(k, x0 + x, y0 + y), std::clamp(residual[y * 8 + x] + 128, 0, 255))
              << "block " << i << " at " << x << "," << y;
    }
  }
}

TEST(FrameWriter, RefusesWhatTheSyntaxCannotCarry) {
  struct Case {
    const char* name;
    void (*edit)(FrameDesc&);
    bool inter;
    int32_t want;
  } cases[] = {
      {"inter frame first", [](FrameDesc& f) { f.header.key = false; }, false, kWriteNoKeyFrame},
      {"quantizer 64", [](FrameDesc& f) { f.header.quantizer = 64; }, false, kWriteBadField},
      {"version 9", [](FrameDesc& f) { f.header.version = 9; }, false, kWriteBadField},
      {"threshold not a multiple of 32 before version 8",
       [](FrameDesc& f) {
         f.header.version = 7;
         f.header.filter_mode = 2;
         f.header.variance_threshold = 33;
       },
       false, kWriteBadField},
      {"huffman in the first partition",
       [](FrameDesc& f) {
         f.header.huffman = true;
         f.header.separated = false;
       },
       false, kWriteBadField},
      {"filtered reference 1", [](FrameDesc& f) { f.header.filtered_reference = 1; }, true,
       kWriteBadField},
      {"macroblock count", [](FrameDesc& f) { f.macroblocks.pop_back(); }, false,
       kWriteBadMacroblocks},
      {"mode 10", [](FrameDesc& f) { f.macroblocks[0].mode = 10; }, true, kWriteBadMacroblocks},
      {"vector difference 256",
       [](FrameDesc& f) {
         f.macroblocks[0].mode = kModeInterCoded;
         f.macroblocks[0].mv = {256, 0};
       },
       true, kWriteUnrepresentable},
      {"coefficient 2115", [](FrameDesc& f) { f.macroblocks[0].blocks[0].coeffs[5] = 2115; }, false,
       kWriteUnrepresentable},
      {"end of block after a run (boolean)",
       [](FrameDesc& f) {
         f.macroblocks[0].blocks[1].use_tokens = true;
         f.macroblocks[0].blocks[1].tokens = {
             {TokenKind::kValue, 1}, {TokenKind::kZeroRun, 3}, {TokenKind::kEndOfBlock, 0}};
       },
       false, kWriteUnrepresentable},
      {"mode delta 26",
       [](FrameDesc& f) {
         f.modes.send_deltas[1] = true;
         f.modes.delta[1][4][0] = 26;
       },
       true, kWriteUnrepresentable},
      {"7-bit probability 128", [](FrameDesc& f) { f.coeffs.dc[1][3] = 128; }, false,
       kWriteBadField},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vp6Writer w;
    FrameDesc f;
    f.header.mb_rows = 1;
    f.header.mb_cols = 2;
    f.macroblocks.resize(2);
    std::vector<uint8_t> bytes;
    if (c.inter) {
      ASSERT_EQ(vp6enc_write_frame(w, f, bytes), kWriteOk);
      f.header.key = false;
    }
    const Vp6Writer before = w;
    c.edit(f);
    EXPECT_EQ(vp6enc_write_frame(w, f, bytes), c.want);
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(0, std::memcmp(&before.probs, &w.probs, sizeof w.probs));  // state untouched
  }
}

}  // namespace
}  // namespace qdx

namespace qdx {
namespace {

// The writer's bounds test agrees with the decoder's, which ends the frame body at the first
// macroblock that fails it: later macroblocks keep the key frame's intra entries.
TEST(InterBounds, FailingVectorEndsTheFrameWhereTheWriterSaysSo) {
  struct Case {
    int32_t mb;  // raster index of the macroblock given the vector
    int32_t block;
    MotionVector mv;
    bool passes;
  } cases[] = {
      {0, -1, {-184, 0}, true},   // X = 8 in the first visible column
      {0, -1, {-188, 0}, false},  // X = 4
      {5, -1, {0, 183}, true},    // the last row: Y + 64 = 503, one short of the margin
      {5, -1, {0, 184}, false},
      {4, 3, {-216, 0}, true},  // block 3 of a four-vector macroblock: X = 192 + 32 - 216
      {4, 3, {-217, 0}, false},
      {4, 2, {-188, 0}, false},
  };
  constexpr int32_t kRows = 2, kCols = 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "mb " << c.mb << " block " << c.block << " mv " << c.mv.x << "," << c.mv.y);
    EXPECT_EQ(vp6enc_vector_in_bounds(kRows, kCols, c.mb / kCols, c.mb % kCols, c.block, c.mv),
              c.passes);
    Vp6Writer w;
    Decoder d;
    std::vector<uint8_t> bytes;
    FrameDesc key;
    key.header.mb_rows = kRows;
    key.header.mb_cols = kCols;
    key.macroblocks.resize(size_t(kRows * kCols));
    ASSERT_EQ(vp6enc_write_frame(w, key, bytes), kWriteOk);
    ASSERT_EQ(d.decode(bytes), 0);
    FrameDesc f;
    f.header.key = false;
    f.macroblocks.resize(size_t(kRows * kCols));
    for (MacroblockDesc& mb : f.macroblocks) mb.mode = kModeInterZero;
    MacroblockDesc& mb = f.macroblocks[size_t(c.mb)];
    if (c.block < 0) {
      mb.mode = kModeInterCoded;
      mb.mv = c.mv;
    } else {
      mb.mode = kModeFourVectors;
      mb.block_mode[c.block] = kModeInterCoded;
      mb.block_mv[c.block] = c.mv;
    }
    ASSERT_EQ(vp6enc_write_frame(w, f, bytes), kWriteOk);
    ASSERT_EQ(d.decode(bytes), 0);  // an early end still counts as decoded
    const Vp6Core& k = d.core();
    const size_t next = size_t(c.mb + 1);
    if (next < f.macroblocks.size()) {
      const size_t at =
          size_t((int32_t(next) / kCols + 3) * k.ext_mb_cols + int32_t(next) % kCols + 3);
      EXPECT_EQ(k.mode_map[at], c.passes ? kModeInterZero : kModeIntra);
    }
  }
}

}  // namespace
}  // namespace qdx
