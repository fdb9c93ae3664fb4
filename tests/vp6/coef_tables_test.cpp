// Spot checks of the constant tables against printed values, and the quantiser update.
#include <gtest/gtest.h>

#include <cstring>

#include "vp6/dequant.h"
#include "vp6/pixel/pixel_tables.h"
#include "vp6/prob_tables.h"
#include "vp6/tokens.h"

namespace qdx {
namespace {

TEST(Vp6Tables, SpotValues) {
  // Holding both values as int lets byte tables and tables with negative entries, such as the -30
  // below, share one list.
  struct Case {
    const char* what;
    int got;
    int want;
  };
  // The "dc context node 1" row checks two tables at once: 0 * 1000 + 1 = 1, so the multiplier
  // must be 0 and the addend 1. A multiplier of 1 would need an addend of -999 to give the same
  // sum.
  const Case cases[] = {
      {"dc update [1][0]", kDcUpdateProbs[1][0], 179},
      {"dc update [0][10]", kDcUpdateProbs[0][10], 249},
      {"scan update [1]", kScanGroupUpdateProbs[1], 132},
      {"scan update [47]", kScanGroupUpdateProbs[47], 243},
      {"scan update [50]", kScanGroupUpdateProbs[50], 253},
      {"run update [1][13]", kRunUpdateProbs[1][13], 255},
      {"run default [1][4]", kRunDefaultProbs[1][4], 98},
      {"ac update c0 p0 b0 n0", kAcUpdateProbs[0][0][0][0], 227},
      {"ac update c1 p1 b2 n1", kAcUpdateProbs[1][1][2][1], 251},
      {"ac update c2 p0 b0 n9", kAcUpdateProbs[2][0][0][9], 253},
      {"ac update c2 p1 b1 n3", kAcUpdateProbs[2][1][1][3], 253},
      {"dc context m node 3 ctx 2", kDcContextMul[3][2], 246},
      {"dc context k node 2 ctx 2", kDcContextAdd[2][2], -30},
      {"dc context node 1", kDcContextMul[1][1] * 1000 + kDcContextAdd[1][1], 1},
      {"default group [35]", kDefaultScanGroups[35], 10},
      {"default group [63]", kDefaultScanGroups[63], 15},
      {"mv update long y", kMvUpdateLongProbs[1], 231},
      {"mv update short y0", kMvUpdateShortProbs[1][0], 245},
      {"mv update long bit x7", kMvUpdateLongBitProbs[0][7], 252},
      {"mv default long x", kMvDefaultLongProbs[0], 162},
      {"mv default short x5", kMvDefaultShortProbs[0][5], 39},
      {"mv default long bit y7", kMvDefaultLongBitProbs[1][7], 253},
      // Storage order B[0..9] then A[0..9]: A[0] of context 1 is the large 229.
      {"mode stats c1 B[0]", kDefaultModeStats[1][0], 8},
      {"mode stats c1 A[0]", kDefaultModeStats[1][10], 229},
      {"mode stats c2 A[3]", kDefaultModeStats[2][13], 46},
      {"preset c0 n7 A[0]", kModeStatsPresets[0][7][0][0], 141},
      {"preset c0 n7 B[0]", kModeStatsPresets[0][7][0][1], 42},
      {"preset c1 n12 B[2]", kModeStatsPresets[1][12][2][1], 172},
      {"preset c2 n15 A[0]", kModeStatsPresets[2][15][0][0], 202},
      {"preset c2 n14 A[3]", kModeStatsPresets[2][14][3][0], 175},
      {"category 10 base", kTokenCategories[5].base, 67},
      {"category 10 bits", kTokenCategories[5].bits, 11},
      {"category 10 last prob", kTokenCategories[5].probs[10], 129},
      {"category 8 third prob", kTokenCategories[3].probs[2], 140},
      {"dequant ac [13]", kDequantAcBase[13], 53},
      {"dequant dc [17]", kDequantDcBase[17], 35},
      {"dequant dc [51]", kDequantDcBase[51], 11},
  };
  // EXPECT keeps the loop going after a mismatch, so one run reports every wrong entry by its
  // label.
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(Vp6Tables, BandTablesFollowTheIndexRanges) {
  struct Range {
    int first, last, band;
  };
  // Both ends are inclusive, and each list covers 1 to 63 without gaps; index 0 is not checked.
  // The two tables agree up to index 10, after which the Huffman one keeps a single band.
  const Range boolean[] = {{1, 1, 0}, {2, 4, 1}, {5, 10, 2}, {11, 21, 3}, {22, 36, 4}, {37, 63, 5}};
  const Range huffman[] = {{1, 1, 0}, {2, 4, 1}, {5, 10, 2}, {11, 63, 3}};
  for (const Range& r : boolean) {
    for (int i = r.first; i <= r.last; ++i) EXPECT_EQ(kBoolBandTable[i], r.band) << i;
  }
  for (const Range& r : huffman) {
    for (int i = r.first; i <= r.last; ++i) EXPECT_EQ(kHuffmanBandTable[i], r.band) << i;
  }
}

TEST(Vp6Dequant, FactorsFollowTheQuantiser) {
  QuantTables* q = quant_tables_create();
  ASSERT_NE(q, nullptr);
  // -1 matches no case below, so even quantiser 0 counts as a change and gets its factors built.
  EXPECT_EQ(q->applied, -1);

  struct Case {
    int quantizer, dc, ac;
  };
  // The expected factors are multiples of four, for example 188 = 47 * 4 and 376 = 94 * 4.
  for (const Case c : {Case{0, 188, 376}, Case{63, 8, 4}, Case{20, 140, 184}}) {
    q->quantizer = c.quantizer;
    quant_update(*q, nullptr);
    EXPECT_EQ(q->applied, c.quantizer);
    EXPECT_EQ(q->y_factors[0], c.dc);
    EXPECT_EQ(q->uv_factors[0], c.dc);
    // Slot 0 holds the DC factor; the other 63 slots share one AC factor.
    for (int k = 1; k < 64; ++k) {
      ASSERT_EQ(q->y_factors[k], c.ac) << k;
      ASSERT_EQ(q->uv_factors[k], c.ac) << k;
    }
  }

  // The same quantiser again rebuilds nothing.
  q->y_factors[5] = 999;
  // The last case left 20 applied, so a rebuild here would put 184 back over the 999.
  quant_update(*q, nullptr);
  EXPECT_EQ(q->y_factors[5], 999);

  for (int j = 0; j < 64; ++j) {
    EXPECT_EQ(q->position_map[j], kZigzagSlot[j]);
    // Going from zigzag position to raster and back must return j for all 64 positions.
    EXPECT_EQ(q->zigzag_inverse[kZigzagToRaster[j]], j);
  }
  EXPECT_EQ(q->zigzag_inverse[8], 2);  // raster (1, 0) is the third zigzag position
  quant_tables_destroy(q);
}

TEST(Vp6Dequant, ScanMapHookReplacesTheBuiltInMaps) {
  QuantTables* q = quant_tables_create();
  ASSERT_NE(q, nullptr);
  // A static can be used in the lambda without a capture, which keeps the lambda convertible to a
  // plain function pointer. It is reset because its value outlives a repeated run.
  static int calls;
  calls = 0;
  q->quantizer = 7;
  quant_update(*q, [](uint8_t* position_map, uint8_t*) {
    ++calls;
    std::memset(position_map, 9, 64);
  });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(q->position_map[0], 9);
  // The hook takes over the maps only; the factors are still computed, here 172.
  EXPECT_EQ(q->y_factors[0], 43 * 4);
  quant_tables_destroy(q);
}

}  // namespace
}  // namespace qdx
