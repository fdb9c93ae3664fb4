// Boolean-coded tokens of hand-built blocks and macroblocks, and DC prediction.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "tests/vp6/token_writer.h"
#include "vp6/bool_decoder.h"
#include "vp6/dc_predict.h"
#include "vp6/records.h"
#include "vp6/tokens.h"

namespace qdx {
namespace {

using test::BoolEncoder;
using test::eob;
using test::Item;
using test::run;
using test::val;

// Gives the writer and the decoder the same tables, so both walk the same trees. The scan groups
// are changed before the scan is built from them, and the identity permutation lets transform_scan
// hold plain scan positions.
ProbTables irregular_tables(int version) {
  ProbTables pt{};
  test::fill_irregular(pt, 7);
  // A non-identity scan, so the transform scan decides where values land.
  std::memcpy(pt.scan_groups, kDefaultScanGroups, 64);
  // Position 5 joins the earliest group, so it becomes decode index 2, straight after 0 and 1;
  // ClassFollowsTheVersionTable counts on this.
  pt.scan_groups[5] = 0;
  pt.scan_groups[40] = 1;
  prob_build_scan_order(pt, version);
  uint8_t identity[64];
  for (int i = 0; i < 64; ++i) identity[i] = static_cast<uint8_t>(i);
  prob_build_transform_scan(pt, identity);
  prob_load_band_table(pt, false);
  return pt;
}

// One hand-built block. class_index is the decode index at which decoding stops, at most 63: an
// end read at index 3 gives 3, and a block that fills or overruns its positions gives 63.
struct BlockCase {
  const char* what;
  int32_t dc;
  std::vector<Item> items;
  std::vector<std::pair<int, int32_t>> want;  // (decode index, value); others zero
  int class_index;                            // idct_class = idct_class_table[class_index]
};

TEST(Vp6Tokens, BlocksDecodeToTheirCoefficients) {
  // Values at all 63 AC indices, alternating -2 and 1, so the type that picks the next
  // probabilities alternates too and the block stops only because its index reaches 64.
  std::vector<Item> full;
  std::vector<std::pair<int, int32_t>> full_want = {{0, -1}};
  for (int i = 1; i < 64; ++i) {
    full.push_back(val(i % 2 ? -2 : 1));
    full_want.push_back({i, i % 2 ? -2 : 1});
  }
  std::vector<Item> upto62 = {run(61), val(3), run(1)};  // run at 63 ends the block
  // The magnitudes sit at the ends of the ranges that share a token: 5-6, 7-10, 11-18, 19-34,
  // 35-66, then 67 and up. The runs cover the short tree, 1-4 and 5-8, and the six-bit form from
  // 9, whose largest is 9 + 63 = 72. A value after a run is written without node 0. In the run
  // case run(1) takes the index from 1 to 2, the value 2 sits there, run(2) goes from 3 to 5, and
  // so on until the end at 55.
  const BlockCase cases[] = {
      {"zero DC, end at 1", 0, {eob()}, {}, 1},
      {"values then end", -5, {val(1), val(2114), eob()}, {{0, -5}, {1, 1}, {2, 2114}}, 3},
      {"every magnitude class",
       3,
       {val(4), val(-5), val(6), val(7), val(-10), val(11), val(18), val(19), val(34), val(35),
        val(66), val(67), val(-1000), eob()},
       {{0, 3},
        {1, 4},
        {2, -5},
        {3, 6},
        {4, 7},
        {5, -10},
        {6, 11},
        {7, 18},
        {8, 19},
        {9, 34},
        {10, 35},
        {11, 66},
        {12, 67},
        {13, -1000}},
       14},
      {"runs of every form",
       1,
       {run(1), val(2), run(2), val(1), run(3), val(-1), run(4), val(1), run(5), val(1), run(6),
        val(1), run(7), val(1), run(8), val(1), run(9), val(2), eob()},
       {{0, 1}, {2, 2}, {5, 1}, {9, -1}, {14, 1}, {20, 1}, {27, 1}, {35, 1}, {44, 1}, {54, 2}},
       55},
      {"long run, then a value right after it", 0, {run(40), val(-7), eob()}, {{41, -7}}, 42},
      {"run reaching 63 ends the block", 0, upto62, {{62, 3}}, 63},
      {"run past the end", 2, {run(72)}, {{0, 2}}, 63},
      {"all 63 values, no end read", -1, full, full_want, 63},
  };
  const ProbTables pt = irregular_tables(7);
  for (const BlockCase& c : cases) {
    for (int plane = 0; plane < 2; ++plane) {
      for (int ctx = 0; ctx < 3; ++ctx) {
        BoolEncoder e;
        test::put_block(e, pt, plane, ctx, c.dc, c.items);
        e.put(1, 100);  // marker: the block must consume exactly its own bits
        const std::vector<uint8_t> data = e.finish();
        BoolDecoder bd{};
        bool_init(bd, data.data(), data.data() + data.size());
        ContextEntry above{}, left{};
        // ctx counts the neighbours with a nonzero DC: 0 is neither, 1 is above alone, 2 is both.
        // It must agree with the ctx given to put_block, or the DC is read with the wrong
        // probabilities.
        above.nonzero = ctx >= 1;
        left.nonzero = ctx == 2;
        int16_t coeffs[64] = {};
        const int32_t cls = tokens_decode_block(bd, pt, plane, above, left, coeffs);

        int16_t want[64] = {};
        for (const auto& [index, v] : c.want) {
          // The DC stays at position 0, while an AC value goes where transform_scan sends its
          // index; a decoder that used the index as the position would fail.
          want[index == 0 ? 0 : pt.transform_scan[index]] = static_cast<int16_t>(v);
        }
        for (int k = 0; k < 64; ++k) {
          ASSERT_EQ(coeffs[k], want[k])
              << c.what << " plane " << plane << " ctx " << ctx << " position " << k;
        }
        EXPECT_EQ(cls, pt.idct_class_table[c.class_index]) << c.what;
        // Both entries now tell of this block's DC alone: in the long run case the DC is 0 and the
        // -7 at index 41 does not set them.
        EXPECT_EQ(above.nonzero, c.dc != 0) << c.what;
        EXPECT_EQ(left.nonzero, c.dc != 0) << c.what;
        EXPECT_EQ(bool_decode(bd, 100), 1u) << c.what << " plane " << plane << " ctx " << ctx;
      }
    }
  }
}

TEST(Vp6Tokens, ClassFollowsTheVersionTable) {
  // A value at decode index 1 and the end at index 2: the class is idct_class_table[2], the
  // highest of the first three scan positions (0, 1, 5 with this scan), plus 1 from version 7.
  for (int version : {6, 8}) {
    const ProbTables pt = irregular_tables(version);
    BoolEncoder e;
    test::put_block(e, pt, 0, 0, 0, {val(9), eob()});
    const std::vector<uint8_t> data = e.finish();
    BoolDecoder bd{};
    bool_init(bd, data.data(), data.data() + data.size());
    ContextEntry above{}, left{};
    int16_t coeffs[64] = {};
    EXPECT_EQ(tokens_decode_block(bd, pt, 0, above, left, coeffs), version > 6 ? 6 : 5);
  }
}

// The blocks of a macroblock wired as the frame driver wires them.
struct MbFixture {
  // The core and its blocks point into this object's own arrays, so a fixture has to stay where it
  // was built; moving it would leave those pointers on the old arrays.
  std::unique_ptr<Vp6Core> core = std::make_unique<Vp6Core>();
  ContextEntry above[3][16] = {};
  int16_t coeffs[6][64] = {};

  MbFixture() {
    for (int p = 0; p < 3; ++p) {
      core->above_ctx[p] = above[p];
      core->above_count[p] = 16;
    }
    for (int b = 0; b < 6; ++b) {
      BlockState& blk = core->blocks[b];
      blk.coeffs = coeffs[b];
      // Blocks 0 and 1 share left entry 0, blocks 2 and 3 entry 1, and U and V take 2 and 3.
      // Within a pair the first block overwrites what the second reads.
      blk.left = &core->left_ctx[b < 4 ? b / 2 : b - 2];
      // Luma entries 6 and 7 and chroma entry 3 belong to macroblock column 3. Blocks 2 and 3
      // reuse the entries of 0 and 1, so they see the upper blocks as above.
      blk.above = b < 4 ? &above[0][6 + (b & 1)] : &above[b - 3][3];
      blk.last_dc = core->last_dc[b < 4 ? 0 : b - 3];
    }
    tokens_reset_above(*core);
    tokens_reset_left(*core);
  }
};

TEST(Vp6Tokens, MacroblockContextsAndPartitionChoice) {
  // DC nonzero flags of the six blocks; block 1's left is block 0, block 2's above is block 0,
  // block 3 sees blocks 1 and 2.
  const int32_t dcs[6] = {4, 0, -1, 2, 0, 3};
  const int ctxs[6] = {0, 1, 1, 1, 0, 0};
  for (int partition = 0; partition < 2; ++partition) {
    MbFixture f;
    f.core->probs = irregular_tables(7);
    // With profile 1 the tokens come from bool_dec[separated], so the two rounds read partition 0
    // and then partition 1.
    f.core->separated = static_cast<uint8_t>(partition);
    f.core->profile = 1;
    BoolEncoder e;
    for (int b = 0; b < 6; ++b) {
      // The AC value b + 1 differs from block to block, so swapped blocks would show; the end at
      // index 2 selects idct_class_table[2].
      test::put_block(e, f.core->probs, b < 4 ? 0 : 1, ctxs[b], dcs[b], {val(b + 1), eob()});
    }
    e.put(0, 77);
    const std::vector<uint8_t> data = e.finish();
    const std::vector<uint8_t> other(8, 0xA5);
    BoolDecoder& used = f.core->bool_dec[partition];
    bool_init(used, data.data(), data.data() + data.size());
    bool_init(f.core->bool_dec[1 - partition], other.data(), other.data() + other.size());
    const BoolDecoder untouched = f.core->bool_dec[1 - partition];

    tokens_decode_mb(*f.core);
    for (int b = 0; b < 6; ++b) {
      EXPECT_EQ(f.coeffs[b][0], dcs[b]) << b;
      EXPECT_EQ(f.coeffs[b][f.core->probs.transform_scan[1]], b + 1) << b;
      EXPECT_EQ(f.core->blocks[b].idct_class, f.core->probs.idct_class_table[2]) << b;
    }
    EXPECT_EQ(bool_decode(used, 77), 0u);
    EXPECT_EQ(f.core->bool_dec[1 - partition].ptr, untouched.ptr);
    EXPECT_EQ(f.core->bool_dec[1 - partition].count, untouched.count);
    EXPECT_EQ(f.core->left_ctx[0].nonzero, 0);  // block 1 wrote the upper pair last
    EXPECT_EQ(f.core->left_ctx[1].nonzero, 1);
    EXPECT_EQ(f.above[0][6].nonzero, 1);  // block 2
    EXPECT_EQ(f.above[0][7].nonzero, 1);  // block 3
  }
}

// With profile 0 the tokens come from bool_dec[1] although separated is 0. Both decoders start on
// the same bytes, so the coefficients could not reveal a wrong choice; the marker in partition 1
// and the unmoved state of partition 0 do.
TEST(Vp6Tokens, ProfileZeroReadsTheCoefficientPartition) {
  MbFixture f;
  f.core->probs = irregular_tables(7);
  f.core->separated = 0;
  f.core->profile = 0;
  BoolEncoder e;
  for (int b = 0; b < 6; ++b) test::put_block(e, f.core->probs, b < 4 ? 0 : 1, 0, 0, {eob()});
  e.put(1, 9);
  const std::vector<uint8_t> data = e.finish();
  bool_init(f.core->bool_dec[1], data.data(), data.data() + data.size());
  bool_init(f.core->bool_dec[0], data.data(), data.data() + data.size());
  const BoolDecoder first = f.core->bool_dec[0];
  tokens_decode_mb(*f.core);
  EXPECT_EQ(bool_decode(f.core->bool_dec[1], 9), 1u);
  EXPECT_EQ(f.core->bool_dec[0].range, 255u);
  EXPECT_EQ(f.core->bool_dec[0].ptr, first.ptr);
  EXPECT_EQ(f.core->bool_dec[0].count, first.count);
}

TEST(Vp6Contexts, ResetsSetNoReferenceAndStartingDcs) {
  MbFixture f;
  // Index 9 belongs to no wired block, so the reset has to reach beyond the entries of the current
  // macroblock.
  f.above[1][9] = ContextEntry{1, 0, 2, 77, {}};
  f.core->left_ctx[3] = ContextEntry{1, 0, 1, -5, {}};
  f.core->last_dc[2][0] = 9;
  tokens_reset_above(*f.core);
  tokens_reset_left(*f.core);
  EXPECT_EQ(f.above[1][9].nonzero, 0);
  // 4 matches none of the references 0, 1 and 2, so the DC prediction does not count the entry as
  // a neighbour.
  EXPECT_EQ(f.above[1][9].ref, 4);
  EXPECT_EQ(f.above[1][9].dc, 0);
  EXPECT_EQ(f.core->left_ctx[3].ref, 4);
  EXPECT_EQ(f.core->left_ctx[3].dc, 0);
  const int16_t want[3][3] = {{0, 0, 0}, {128, 0, 0}, {128, 0, 0}};
  EXPECT_EQ(0, std::memcmp(f.core->last_dc, want, sizeof want));
}

TEST(Vp6DcPredict, NeighboursWithTheSameReference) {
  // A neighbour counts only when its ref equals the block's. Two give their mean cut toward zero:
  // 11 + 4 = 15 gives 7, and 0 - 3 = -3 gives -1, where a right shift would give -2. One gives its
  // own DC, none gives last_dc[ref]. The coded value is then added in 16 bits, so 32767 + 1
  // becomes -32768.
  struct Case {
    const char* what;
    int16_t left_ref, left_dc, above_ref, above_dc;
    int32_t ref;
    int16_t last, coded, want;
  };
  const Case cases[] = {
      {"no neighbour: last DC", 4, 0, 4, 0, 1, 30, 5, 35},
      {"left only", 1, -20, 2, 99, 1, 30, 5, -15},
      {"above only", 0, 50, 1, 12, 1, 30, 5, 17},
      {"both: mean", 2, 11, 2, 4, 2, 30, 0, 7},
      {"both: negative mean rounds toward zero", 1, 0, 1, -3, 1, 30, 1, 0},
      {"both: negative mean", 1, -4, 1, -7, 1, 0, 0, -5},
      {"intra beside an inter block uses intra last DC", 1, 100, 4, 0, 0, 128, 0, 128},
      {"16-bit wrap", 4, 0, 4, 0, 1, 32767, 1, -32768},
  };
  for (const Case& c : cases) {
    ContextEntry left{}, above{};
    left.ref = c.left_ref;
    left.dc = c.left_dc;
    above.ref = c.above_ref;
    above.dc = c.above_dc;
    // The slots of the other references hold -1, so taking the last DC from a wrong one changes
    // the result.
    int16_t last_dc[3] = {-1, -1, -1};
    last_dc[c.ref] = c.last;
    int16_t coeffs[64] = {};
    coeffs[0] = c.coded;
    dc_predict_block(coeffs, c.ref, left, above, last_dc);
    EXPECT_EQ(coeffs[0], c.want) << c.what;
    EXPECT_EQ(last_dc[c.ref], c.want) << c.what;
    EXPECT_EQ(left.dc, c.want) << c.what;
    EXPECT_EQ(above.dc, c.want) << c.what;
    EXPECT_EQ(left.ref, c.ref) << c.what;
    EXPECT_EQ(above.ref, c.ref) << c.what;
  }
}

TEST(Vp6DcPredict, MacroblockChainsThroughSharedContexts) {
  MbFixture f;
  f.core->mb_mode = kModeGoldenNearest;  // reference 2
  f.core->last_dc[0][2] = 10;
  f.core->last_dc[1][2] = 40;
  f.above[0][7] = ContextEntry{0, 0, 2, 20, {}};
  const int16_t coded[6] = {1, 2, 3, 4, 5, 6};
  for (int b = 0; b < 6; ++b) f.coeffs[b][0] = coded[b];
  dc_predict_mb(*f.core);
  // 0: last DC 10 -> 11. 1: left 11, above 20 -> (31 >> 1) + 2 = 17. 2: above is block 0
  // -> 14. 3: left 14, above 17 -> 15 + 4 = 19. U: last 40 -> 45. V: last 0 -> 6.
  const int16_t want[6] = {11, 17, 14, 19, 45, 6};
  for (int b = 0; b < 6; ++b) EXPECT_EQ(f.coeffs[b][0], want[b]) << b;
  EXPECT_EQ(f.core->last_dc[0][2], 19);
  EXPECT_EQ(f.core->last_dc[0][1], 0);
}

// The driver's fused call gives what the tokens then the DC prediction give, over macroblocks
// that chain their contexts, for each reference and with stale contexts from another one.
TEST(Vp6DcPredict, FusedWithTheTokensAsDecodedThenPredicted) {
  const int32_t dcs[3][6] = {{4, 0, -1, 2, 0, 3}, {0, 0, 0, 0, 0, 0}, {-7, 5, 0, 1, -2, 0}};
  for (const int32_t mode : {kModeIntra, kModeInterNear, kModeGoldenCoded}) {
    // One fixture runs the two separate calls, the other the fused one, over the same data. The
    // checks compare the fixtures with each other and not with dcs, so what they establish is
    // agreement.
    MbFixture apart, fused;
    BoolEncoder e;
    for (MbFixture* f : {&apart, &fused}) {
      f->core->probs = irregular_tables(7);
      f->core->profile = 1;
      f->core->separated = 1;
      f->above[0][7] = ContextEntry{1, 0, 2, 20, {}};  // a golden block's
      f->above[1][3] = ContextEntry{0, 0, 1, -9, {}};  // an inter block's
      f->core->last_dc[0][1] = 33;
    }
    // Contexts as the decoder will see them: a macroblock's blocks chain through left and
    // above, the second and third macroblocks start from the first's left entries.
    const ProbTables& pt = apart.core->probs;
    const int ctx[3][6] = {{1, 1, 1, 1, 0, 0}, {1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0}};
    for (int m = 0; m < 3; ++m)
      for (int b = 0; b < 6; ++b)
        test::put_block(e, pt, b < 4 ? 0 : 1, ctx[m][b], dcs[m][b], {val(b + 2), eob()});
    const std::vector<uint8_t> data = e.finish();
    for (MbFixture* f : {&apart, &fused}) {
      bool_init(f->core->bool_dec[1], data.data(), data.data() + data.size());
      f->core->mb_mode = mode;
    }
    // The contexts, last DCs and decoder state run on between macroblocks. All three use the same
    // entries, so the second and third see their predecessor both at the left and above.
    for (int m = 0; m < 3; ++m) {
      tokens_decode_mb(*apart.core);
      dc_predict_mb(*apart.core);
      tokens_decode_mb_predict_dc(*fused.core);
      SCOPED_TRACE(testing::Message() << "mode " << mode << ", macroblock " << m);
      EXPECT_EQ(std::memcmp(apart.coeffs, fused.coeffs, sizeof apart.coeffs), 0);
      EXPECT_EQ(std::memcmp(apart.above, fused.above, sizeof apart.above), 0);
      EXPECT_EQ(
          std::memcmp(apart.core->left_ctx, fused.core->left_ctx, sizeof fused.core->left_ctx), 0);
      EXPECT_EQ(std::memcmp(apart.core->last_dc, fused.core->last_dc, sizeof fused.core->last_dc),
                0);
      for (int b = 0; b < 6; ++b)
        EXPECT_EQ(apart.core->blocks[b].idct_class, fused.core->blocks[b].idct_class) << b;
      EXPECT_EQ(apart.core->bool_dec[1].ptr, fused.core->bool_dec[1].ptr);
      EXPECT_EQ(apart.core->bool_dec[1].value, fused.core->bool_dec[1].value);
      EXPECT_EQ(apart.core->bool_dec[1].range, fused.core->bool_dec[1].range);
      // Clears the blocks so that the next macroblock's coefficients do not mix with these.
      std::memset(apart.coeffs, 0, sizeof apart.coeffs);
      std::memset(fused.coeffs, 0, sizeof fused.coeffs);
    }
  }
}

}  // namespace
}  // namespace qdx
