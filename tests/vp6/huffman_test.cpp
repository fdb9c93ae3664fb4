// Huffman code construction with its tie rule, the plain bit reader, skip counts and the
// Huffman token syntax with its DC and AC run counters.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "tests/vp6/test_coder.h"
#include "tests/vp6/token_writer.h"
#include "vp6/huffman.h"
#include "vp6/records.h"

namespace qdx {
namespace {

using test::BitListWriter;
using test::eob;
using test::Item;
using test::run;
using test::val;

// Code of every symbol of a built tree, found by walking it from the root.
std::vector<std::vector<int>> codes_of(const uint16_t* table, int n) {
  std::vector<std::vector<int>> codes(static_cast<size_t>(n));
  std::vector<int> prefix;
  // Walks the table depth first. `prefix` holds the bits taken from the root to the current pair,
  // so at a leaf it is that symbol's whole code.
  auto walk = [&](auto&& self, uint16_t pair) -> void {
    for (int c = 0; c < 2; ++c) {
      prefix.push_back(c);
      const uint16_t e = table[pair + c];
      // An odd entry is a leaf with its symbol in the upper bits; an even one is the index of the
      // next pair. In {2, 7, 4, 1, 5, 3}, entry 1 is 7, so symbol 3 has the code "1", while entry
      // 0 sends a 0 bit on to the pair at index 2.
      if (e & 1) {
        codes[e >> 1] = prefix;
      } else {
        self(self, e);
      }
      prefix.pop_back();
    }
  };
  walk(walk, 0);
  return codes;
}

// Writes the code of `sym` from the root down, one bit at a time, which is the order in which the
// reader walks the tree. The codes are worked out again from the table on each call.
void put_code(BitListWriter& w, const uint16_t* table, int n, int sym) {
  const std::vector<std::vector<int>> codes = codes_of(table, n);
  for (int b : codes[static_cast<size_t>(sym)]) w.put(static_cast<uint32_t>(b), 1);
}

// Inverse of huffman_read_skip_count, with four ranges: 0 to 1, 2 to 5, 6 to 9 and 10 to 73. A
// count of 5 is written as 2 then 3 in two bits each; 40 is written as 3, a 1 bit and 30 in six
// bits. Six bits end at 63, so 73 is the largest count that fits.
void put_skip(BitListWriter& w, uint32_t count) {
  if (count < 2) {
    w.put(count, 2);
  } else if (count < 6) {
    w.put(2, 2), w.put(count - 2, 2);
  } else if (count < 10) {
    w.put(3, 2), w.put(0, 1), w.put(count - 6, 2);
  } else {
    w.put(3, 2), w.put(1, 1), w.put(count - 10, 6);
  }
}

// The reader keeps pointers into `data`, so the vector must outlive the reader returned here.
HuffmanBitReader reader_on(const std::vector<uint8_t>& data) {
  HuffmanBitReader r{};
  huffman_reader_init(r, data.data(), data.data() + data.size());
  return r;
}

TEST(Vp6Huffman, LeafWeights) {
  uint8_t half[14];
  std::memset(half, 128, sizeof half);
  uint32_t w[12];
  huffman_token_weights(half, w);
  // With each probability at 128 the weight roughly halves at every branch. The exact values also
  // fix the rounding: 128 * 128 / 256 gives 64 for symbol 11, while the 127 side of a branch gives
  // 63.
  const uint32_t want[12] = {63, 63, 15, 7, 7, 7, 7, 3, 3, 3, 3, 64};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(w[i], want[i]) << i;

  uint32_t rw[9];
  huffman_run_weights(half, rw);
  const uint32_t run_want[9] = {32, 31, 31, 31, 15, 15, 15, 15, 63};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(rw[i], run_want[i]) << i;

  // Probabilities of 255 push the whole weight to symbol 11 and leave the other eleven at 0, the
  // case the tree builder has to cope with next.
  uint8_t full[11];
  std::memset(full, 255, sizeof full);
  huffman_token_weights(full, w);
  EXPECT_EQ(w[11], 254u);
  for (int i = 0; i < 11; ++i) EXPECT_EQ(w[i], 0u) << i;
  uint16_t table[24];
  huffman_build(w, 12, table);
  for (int i = 0; i < 11; ++i) EXPECT_EQ(w[i], 1u) << i;  // zero weights are kept as 1
  // Symbol 11 weighs 254 against 11 for the rest together, so it is merged last and gets a one-bit
  // code.
  EXPECT_EQ(codes_of(table, 12)[11].size(), 1u);
}

TEST(Vp6Huffman, ConstructionAndTieRule) {
  // Leaves 1 and 2 tie (weight 1): 2 was inserted later, so it comes first and takes the code
  // ending in 0. Their merged node (2) then ties with leaf 0 and, being newer, goes first.
  uint32_t w[4] = {2, 1, 1, 5};
  uint16_t table[8] = {};
  huffman_build(w, 4, table);
  // Four leaves make three pairs, so six entries count. The merges weigh 1 + 1 = 2, then 2 + 2 =
  // 4, which sorts before leaf 3 with its 5; that puts symbol 3 at the end of the root pair as 3 *
  // 2 + 1 = 7.
  const uint16_t want[6] = {2, 7, 4, 1, 5, 3};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(table[i], want[i]) << i;

  struct Case {
    uint32_t bits;
    int n;
    uint32_t sym;
  };
  BitListWriter bw;
  // The codes read off the table above, as bits, length and symbol: "1" is 3, "01" is 0, "000" is
  // 2 and "001" is 1.
  const Case cases[] = {{1, 1, 3}, {1, 2, 0}, {0, 3, 2}, {1, 3, 1}};
  for (const Case& c : cases) bw.put(c.bits, c.n);
  const std::vector<uint8_t> data = bw.finish();
  HuffmanBitReader r = reader_on(data);
  for (const Case& c : cases) EXPECT_EQ(huffman_read_symbol(r, table), c.sym);
}

TEST(Vp6Huffman, EverySymbolOfBuiltTablesDecodes) {
  ProbTables pt{};
  test::fill_irregular(pt, 99);
  auto codes = std::make_unique<HuffmanCodes>();
  huffman_build_codes(*codes, pt);
  // The AC tables are indexed by (type * 2 + plane) * 6 + band, as in put_hblock, so 29 is type 2,
  // plane 0, band 5.
  const uint16_t* tables[] = {codes->dc[1], codes->ac[29], codes->run[0]};
  const int sizes[] = {12, 12, 9};
  for (int t = 0; t < 3; ++t) {
    BitListWriter bw;
    for (int s = 0; s < sizes[t]; ++s) put_code(bw, tables[t], sizes[t], s);
    const std::vector<uint8_t> data = bw.finish();
    HuffmanBitReader r = reader_on(data);
    // The codes lie back to back, so a symbol read with the wrong length also shifts those after
    // it.
    for (int s = 0; s < sizes[t]; ++s)
      EXPECT_EQ(huffman_read_symbol(r, tables[t]), static_cast<uint32_t>(s));
  }
}

TEST(Vp6Huffman, BitReaderLoadsWordsAndRepeatsTheLastOneAtTheEnd) {
  const std::vector<uint8_t> data = {0x12, 0x34, 0x56, 0x78, 0x9A};
  HuffmanBitReader r = reader_on(data);
  EXPECT_EQ(huffman_read_bits(r, 4), 0x1u);
  EXPECT_EQ(huffman_read_bits(r, 11), 0x11Au);  // 0010 0011 010
  EXPECT_EQ(huffman_read_bits(r, 11), 0x159u);  // 0 1011 0011 11
  // 26 bits of the first 32-bit word are used up by now, so this read has to join the end of one
  // word to the start of the next.
  EXPECT_EQ(huffman_read_bits(r, 10), 0x389u);  // last 6 bits of 0x78, then 0x9A's top 4
  // The partial word is 9A 00 00 00; with nothing left it is read again.
  EXPECT_EQ(huffman_read_bits(r, 4), 0xAu);
  EXPECT_EQ(huffman_read_bits(r, 11), 0u);
  EXPECT_EQ(huffman_read_bits(r, 11), 0u);
  EXPECT_EQ(huffman_read_bits(r, 10), 0x9Au);  // 2 zero bits, then 9A from the repeated word
  // Reading the partial word a second time must not move the position past the end of the data.
  EXPECT_EQ(r.cur, data.data() + data.size());
}

TEST(Vp6Huffman, SkipCounts) {
  // Both ends of each of the four ranges in put_skip, and 40 from inside the last one.
  for (uint32_t count : {0u, 1u, 2u, 5u, 6u, 9u, 10u, 40u, 73u}) {
    BitListWriter bw;
    put_skip(bw, count);
    // The marker reads back correctly just when the count took exactly the bits written for it.
    bw.put(0x2D, 6);
    const std::vector<uint8_t> data = bw.finish();
    HuffmanBitReader r = reader_on(data);
    EXPECT_EQ(huffman_read_skip_count(r), count);
    EXPECT_EQ(huffman_read_bits(r, 6), 0x2Du) << count;
  }
}

// Writes one block in the Huffman syntax. `dc_skip_count` follows a zero DC, `ac_skip_count`
// an end of block at index 1; `skip_dc` / `skip_ac` leave out what a run counter skips.
void put_hblock(BitListWriter& w, const HuffmanCodes& hc, const ProbTables& pt, int plane, bool skip_dc,
                int32_t dc, uint32_t dc_skip_count, bool skip_ac, const std::vector<Item>& items,
                uint32_t ac_skip_count) {
  // Context left by the previous token: 0 after a zero or a run, 1 after a magnitude of 1, 2 after
  // a larger one. It picks the next AC table. A DC that is left out keeps it at 0, just as a coded
  // zero does.
  int type = 0;
  // Writes symbol, extra bits and sign, in that order. `v` must not be 0, since a zero token
  // carries no sign bit.
  auto put_value = [&](const uint16_t* table, int32_t v) {
    const int32_t m = v < 0 ? -v : v;
    // Magnitudes up to 4 are their own symbol. From 5 on, the search climbs while the next
    // symbol's base still fits and stops at 10, the last value symbol.
    int sym = m <= 4 ? m : 5;
    while (sym < 10 && m >= kTokenSymbolBase[sym + 1]) ++sym;
    put_code(w, table, 12, sym);
    if (kTokenSymbolExtraBits[sym] != 0) {
      w.put(static_cast<uint32_t>(m - kTokenSymbolBase[sym]), kTokenSymbolExtraBits[sym]);
    }
    w.put(v < 0, 1);
    type = m > 1 ? 2 : 1;
  };
  if (!skip_dc) {
    if (dc == 0) {
      put_code(w, hc.dc[plane], 12, kTokenZero);
      put_skip(w, dc_skip_count);
    } else {
      put_value(hc.dc[plane], dc);
    }
  }
  if (skip_ac) return;
  int32_t i = 1;
  for (const Item& it : items) {
    // A block that has reached index 64 ends by itself, so no end of block is written and leftover
    // items are dropped.
    if (i >= 64) break;
    const uint16_t* table = hc.ac[(type * 2 + plane) * 6 + pt.band_table[i]];
    if (it.kind == Item::kEnd) {
      put_code(w, table, 12, kTokenEndOfBlock);
      if (i == 1) put_skip(w, ac_skip_count);
      return;
    }
    if (it.kind == Item::kRun) {
      put_code(w, table, 12, kTokenZero);
      // The run table depends on the index where the run starts, not on where it ends.
      const uint16_t* rt = hc.run[i >= 6 ? 1 : 0];
      // Runs of 1 to 8 are symbols 0 to 7. Symbol 8 is an escape followed by the length minus 9 in
      // six bits, which reaches 9 + 63 = 72.
      if (it.v <= 8) {
        put_code(w, rt, 9, it.v - 1);
      } else {
        put_code(w, rt, 9, 8);
        w.put(static_cast<uint32_t>(it.v - 9), 6);
      }
      i += it.v;
      type = 0;
      continue;
    }
    put_value(table, it.v);
    ++i;
  }
}

struct HuffFixture {
  std::unique_ptr<Vp6Core> core = std::make_unique<Vp6Core>();
  int16_t coeffs[6][64] = {};

  HuffFixture() {
    test::fill_irregular(core->probs, 3);
    core->version = 7;
    std::memcpy(core->probs.scan_groups, kDefaultScanGroups, 64);
    // The group has to change before the scan orders are built from the groups; the frame setup
    // comes last because it builds the codes from the finished probabilities.
    core->probs.scan_groups[3] = 0;
    prob_build_scan_order(core->probs, 7);
    uint8_t identity[64];
    for (int i = 0; i < 64; ++i) identity[i] = static_cast<uint8_t>(i);
    prob_build_transform_scan(core->probs, identity);
    core->dc_skip[1] = 5;  // cleared by the frame setup
    huffman_frame_setup(*core);
    // The blocks point into this object's own arrays, so a fixture must stay where it was
    // constructed.
    for (int b = 0; b < 6; ++b) core->blocks[b].coeffs = coeffs[b];
  }
};

TEST(Vp6Huffman, BlockValuesRunsAndTypeTables) {
  HuffFixture f;
  const ProbTables& pt = f.core->probs;
  EXPECT_EQ(f.core->dc_skip[1], 0u);
  EXPECT_EQ(pt.band_table[40], 3);
  struct Case {
    const char* what;
    int32_t dc;
    std::vector<Item> items;
    std::vector<std::pair<int, int32_t>> want;
    // Index at which the block ended, at most 63. In the second case the items take 3 + 1 + 8 + 1
    // + 9 + 1 + 30 + 1 = 54 positions after the DC, so the end of block stands at index 55.
    int class_index;
  };
  const Case cases[] = {
      {"values of every symbol",
       -2,
       {val(1), val(-2), val(3), val(4), val(-5), val(6), val(7), val(10), val(11), val(18),
        val(19), val(34), val(35), val(66), val(67), val(-2114), eob()},
       {{0, -2},
        {1, 1},
        {2, -2},
        {3, 3},
        {4, 4},
        {5, -5},
        {6, 6},
        {7, 7},
        {8, 10},
        {9, 11},
        {10, 18},
        {11, 19},
        {12, 34},
        {13, 35},
        {14, 66},
        {15, 67},
        {16, -2114}},
       17},
      {"short and long runs in both run groups",
       1,
       {run(3), val(1), run(8), val(-1), run(9), val(2), run(30), val(3), eob()},
       {{0, 1}, {4, 1}, {13, -1}, {23, 2}, {54, 3}},
       55},
      {"zero after a run is coded, not implied", 0, {run(2), run(1), val(1), eob()}, {{4, 1}}, 5},
      {"run past the end", 5, {val(1), run(72)}, {{0, 5}, {1, 1}}, 63},
      {"all values up to 63", 0, std::vector<Item>(63, val(2)), {}, 63},
  };
  for (const Case& c : cases) {
    for (int plane = 0; plane < 2; ++plane) {
      BitListWriter w;
      put_hblock(w, f.core->huff, pt, plane, false, c.dc, 0, false, c.items, 0);
      w.put(0x5A, 7);
      const std::vector<uint8_t> data = w.finish();
      HuffmanBitReader r = reader_on(data);
      int16_t coeffs[64] = {};
      uint32_t dc_skip = 0, ac_skip = 0;
      const int32_t cls =
          huffman_decode_block(r, f.core->huff, pt, plane, dc_skip, ac_skip, coeffs);
      std::vector<std::pair<int, int32_t>> want = c.want;
      // The case with 63 equal values leaves its list empty above and has it filled in here.
      if (c.items.size() == 63) {
        for (int i = 1; i < 64; ++i) want.push_back({i, 2});
      }
      int16_t expect[64] = {};
      for (const auto& [index, v] : want) {
        // The expected lists use scan indices, while the decoder stores through transform_scan.
        expect[pt.transform_scan[index]] = static_cast<int16_t>(v);
      }
      for (int k = 0; k < 64; ++k) ASSERT_EQ(coeffs[k], expect[k]) << c.what << " at " << k;
      EXPECT_EQ(cls, pt.idct_class_table[c.class_index]) << c.what;
      EXPECT_EQ(huffman_read_bits(r, 7), 0x5Au) << c.what << " plane " << plane;
      EXPECT_EQ(dc_skip + ac_skip, 0u) << c.what;
    }
  }
}

TEST(Vp6Huffman, RunCountersSkipDcAndAcOfLaterBlocks) {
  HuffFixture f;
  const ProbTables& pt = f.core->probs;
  const HuffmanCodes& hc = f.core->huff;
  BitListWriter w;
  // Macroblock 1. Block 0: zero DC with DC skip 3, end at index 1 with AC skip 0 (nothing
  // skipped). Blocks 1 to 3: no DC coded. Block 3 ends at index 1 with AC skip 2.
  put_hblock(w, hc, pt, 0, false, 0, 3, false, {eob()}, 0);
  // A DC skip of 3 is used up by blocks 1, 2 and 3, so the writer leaves out their DC tokens and
  // each AC part starts with type 0.
  put_hblock(w, hc, pt, 0, true, 0, 0, false, {val(3), eob()}, 0);
  put_hblock(w, hc, pt, 0, true, 0, 0, false, {run(4), val(-1), eob()}, 0);
  put_hblock(w, hc, pt, 0, true, 0, 0, false, {eob()}, 2);
  // Chroma: U ends at index 5 (no skip count read there); V's DC is the end of block.
  put_hblock(w, hc, pt, 1, false, 7, 0, false, {val(1), val(1), val(1), val(1), eob()}, 0);
  put_code(w, hc.dc[1], 12, kTokenEndOfBlock);
  // Macroblock 2: blocks 0 and 1 skip their AC; block 2 codes DC 2 and ends at index 1
  // with AC skip 0.
  put_hblock(w, hc, pt, 0, false, -4, 0, true, {}, 0);
  put_hblock(w, hc, pt, 0, false, 0, 0, true, {}, 0);
  put_hblock(w, hc, pt, 0, false, 2, 0, false, {eob()}, 0);
  w.put(0x33, 6);
  const std::vector<uint8_t> data = w.finish();
  huffman_reader_init(f.core->huff_reader, data.data(), data.data() + data.size());

  huffman_decode_mb(*f.core);
  // The index where each block ended: block 2 has a run of 4 over indices 1 to 4, a value at 5 and
  // its end at 6. V ended on its DC token and gets 0.
  const int classes1[6] = {1, 2, 6, 1, 5, 0};
  for (int b = 0; b < 6; ++b) {
    EXPECT_EQ(f.core->blocks[b].idct_class, pt.idct_class_table[classes1[b]]) << b;
  }
  EXPECT_EQ(f.coeffs[1][pt.transform_scan[1]], 3);
  EXPECT_EQ(f.coeffs[2][pt.transform_scan[5]], -1);
  EXPECT_EQ(f.coeffs[4][0], 7);
  EXPECT_EQ(f.core->dc_skip[0], 0u);
  // The AC count set by block 3 is still whole here, because chroma has its own counters; it
  // carries over into the next macroblock.
  EXPECT_EQ(f.core->ac_skip[0], 2u);

  // Macroblock 2 holds only the three luma blocks written above; read them one by one.
  HuffmanBitReader& r = f.core->huff_reader;
  const int32_t dcs[3] = {-4, 0, 2};
  // A block whose AC is skipped gets the same class as one that ends at index 1.
  const int classes2[3] = {1, 1, 1};
  for (int b = 0; b < 3; ++b) {
    int16_t coeffs[64] = {};
    const int32_t cls = huffman_decode_block(r, f.core->huff, pt, 0, f.core->dc_skip[0],
                                             f.core->ac_skip[0], coeffs);
    EXPECT_EQ(coeffs[0], dcs[b]) << b;
    EXPECT_EQ(cls, pt.idct_class_table[classes2[b]]) << b;
  }
  EXPECT_EQ(f.core->ac_skip[0], 0u);
  EXPECT_EQ(huffman_read_bits(r, 6), 0x33u);
}

TEST(Vp6Huffman, EndOfBlockAsDcLeavesTheAcCounter) {
  HuffFixture f;
  BitListWriter w;
  put_code(w, f.core->huff.dc[0], 12, kTokenEndOfBlock);
  w.put(0x15, 5);
  const std::vector<uint8_t> data = w.finish();
  HuffmanBitReader r = reader_on(data);
  int16_t coeffs[64] = {};
  // A block that ends on its DC token has no AC part to skip, so the pending 4 must survive and no
  // skip count may be read before the marker.
  uint32_t dc_skip = 0, ac_skip = 4;
  EXPECT_EQ(huffman_decode_block(r, f.core->huff, f.core->probs, 0, dc_skip, ac_skip, coeffs),
            f.core->probs.idct_class_table[0]);
  EXPECT_EQ(ac_skip, 4u);
  EXPECT_EQ(huffman_read_bits(r, 5), 0x15u);
}

}  // namespace
}  // namespace qdx
