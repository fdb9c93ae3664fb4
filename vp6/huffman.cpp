// Huffman code construction, the plain bit reader and the Huffman token syntax.
#include "vp6/huffman.h"

#include <cstddef>

#include "vp6/prob_model.h"
#include "vp6/records.h"
#include "vp6/tokens.h"

namespace qdx {

namespace {

// Every product is truncated by 8 bits right after its multiplication.
inline uint32_t mul8(uint32_t a, uint32_t b) { return (a * b) >> 8; }

}  // namespace

// Each weight is the product of the branch probabilities on the path to its symbol, scaled to 256.
// With p0 = p1 = 128, w[11] is 64 and w[0] is (127 * 128) >> 8 = 63. Truncation makes the order of
// the products matter: regrouping them can change a weight and with it the codes.
void huffman_token_weights(const uint8_t* p, uint32_t* w) {
  const uint32_t p0 = p[0], p1 = p[1], p2 = p[2], p3 = p[3], p4 = p[4], p5 = p[5];
  const uint32_t p6 = p[6], p7 = p[7], p8 = p[8], p9 = p[9], p10 = p[10];
  w[11] = mul8(p0, p1);
  w[0] = mul8(255 - p1, p0);
  w[1] = mul8(p2, 255 - p0);
  // s carries what is left after symbols 0, 1 and 11. t passes its part on to symbols 2 to 4, and
  // s2 the rest to 5 to 10.
  const uint32_t s = mul8(255 - p2, 255 - p0);
  const uint32_t t = mul8(p3, s);
  w[2] = mul8(p4, t);
  const uint32_t u = mul8(255 - p4, t);
  w[3] = mul8(p5, u);
  w[4] = mul8(255 - p5, u);
  const uint32_t s2 = mul8(255 - p3, s);
  const uint32_t t2 = mul8(p6, s2);
  w[5] = mul8(p7, t2);
  w[6] = mul8(255 - p7, t2);
  const uint32_t s3 = mul8(255 - p6, s2);
  const uint32_t t3 = mul8(p8, s3);
  w[7] = mul8(p9, t3);
  w[8] = mul8(255 - p9, t3);
  const uint32_t s4 = mul8(255 - p8, s3);
  w[9] = mul8(p10, s4);
  w[10] = mul8(255 - p10, s4);
}

// Same scheme for the nine run symbols: r0 separates 0 to 3 from 4 to 8, and symbol 8 takes the
// branch that decode_block extends with six more bits.
void huffman_run_weights(const uint8_t* r, uint32_t* w) {
  const uint32_t r0 = r[0], r1 = r[1], r2 = r[2], r3 = r[3], r4 = r[4], r5 = r[5];
  const uint32_t r6 = r[6], r7 = r[7];
  const uint32_t a = mul8(r0, r1);
  w[0] = mul8(r2, a);
  w[1] = mul8(255 - r2, a);
  const uint32_t b = mul8(255 - r1, r0);
  w[2] = mul8(r3, b);
  w[3] = mul8(255 - r3, b);
  const uint32_t e = mul8(255 - r0, r4);
  const uint32_t c = mul8(e, r5);
  w[4] = mul8(r6, c);
  w[5] = mul8(255 - r6, c);
  const uint32_t d = mul8(e, 255 - r5);
  w[6] = mul8(r7, d);
  w[7] = mul8(255 - r7, d);
  w[8] = mul8(255 - r0, 255 - r4);
}

// Builds the tree as n - 1 pairs of entries, one entry per bit value. An odd entry 2 * i + 1 is
// the leaf of symbol i; an even one is the index of the child pair. Weights 5, 1, 1 give the table
// 2, 1, 5, 3: symbol 0 is coded 1, symbol 2 is 00 and symbol 1 is 01.
void huffman_build(uint32_t* weights, int n, uint16_t* table) {
  struct Node {
    uint32_t weight;
    uint16_t value;
  };
  Node list[kHuffTokenSymbols];
  int count = 0;
  // Rule: insert before the first node of greater or equal weight, so among equal weights the
  // node inserted last comes first.
  auto insert = [&](Node node) {
    int at = 0;
    while (at < count && list[at].weight < node.weight) ++at;
    for (int j = count; j > at; --j) list[j] = list[j - 1];
    list[at] = node;
    ++count;
  };
  // The node list holds kHuffTokenSymbols entries; for an n outside the range the table is left
  // untouched.
  if (n < 2 || n > kHuffTokenSymbols) return;
  for (int i = 0; i < n; ++i) {
    // The raised weight is written back to the caller's array and ties with real weights of 1 in
    // the ordering.
    if (weights[i] == 0) weights[i] = 1;
    insert(Node{weights[i], static_cast<uint16_t>(2 * i + 1)});
  }
  int k = n - 1;
  while (count >= 2) {
    const Node a = list[0];
    const Node b = list[1];
    // Pairs are filled from the last to the first, so the final merge, the root, lands in pair 0,
    // where read_symbol starts.
    --k;
    table[2 * k] = a.value;
    table[2 * k + 1] = b.value;
    for (int j = 2; j < count; ++j) list[j - 2] = list[j];
    count -= 2;
    insert(Node{a.weight + b.weight, static_cast<uint16_t>(2 * k)});
  }
}

void huffman_build_codes(HuffmanCodes& codes, const ProbTables& pt) {
  for (int p = 0; p < 2; ++p) {
    huffman_token_weights(pt.dc_probs[p], codes.dc_weights[p]);
    huffman_build(codes.dc_weights[p], kHuffTokenSymbols, codes.dc[p]);
  }
  for (int t = 0; t < 3; ++t) {
    for (int p = 0; p < 2; ++p) {
      for (int b = 0; b < 6; ++b) {
        // The index runs by type, plane, band, although ac_probs has the plane first. decode_block
        // uses the same formula, so the two must change together; type 2, plane 1, band 5 is table
        // 35.
        const int idx = (t * 2 + p) * 6 + b;
        huffman_token_weights(pt.ac_probs[p][t][b], codes.ac_weights[idx]);
        huffman_build(codes.ac_weights[idx], kHuffTokenSymbols, codes.ac[idx]);
      }
    }
  }
  for (int g = 0; g < 2; ++g) {
    huffman_run_weights(pt.run_probs[g], codes.run_weights[g]);
    huffman_build(codes.run_weights[g], kHuffRunSymbols, codes.run[g]);
  }
}

void huffman_reader_init(HuffmanBitReader& r, const uint8_t* start, const uint8_t* end) {
  r.bits = 0;
  r.window = 0;
  r.cur = start;
  r.end = end;
}

namespace {

// Loads the next four bytes big-endian. Bytes at or past `end` are not loaded: a partial
// window gets zero low bytes; with nothing left the old window stays and is read again.
inline void reload(HuffmanBitReader& r) {
  const size_t left = r.cur < r.end ? static_cast<size_t>(r.end - r.cur) : 0;
  if (left > 0) {
    const size_t take = left < 4 ? left : 4;
    uint32_t w = 0;
    for (size_t j = 0; j < take; ++j) w |= uint32_t{r.cur[j]} << (24 - 8 * j);
    r.window = w;
    r.cur += take;
  }
  r.bits = 32;
}

// The window is not shifted; bits counts down and is the position of the bit just taken, highest
// first.
inline uint32_t read_bit(HuffmanBitReader& r) {
  if (r.bits == 0) reload(r);
  --r.bits;
  return (r.window >> r.bits) & 1u;
}

inline uint32_t read_bits(HuffmanBitReader& r, int n) {
  // The fast path needs all n bits in the current window. Otherwise the bits are taken singly, so
  // that read_bit can reload in the middle. n must stay below 32 for the mask.
  if (r.bits >= static_cast<uint32_t>(n)) {
    r.bits -= static_cast<uint32_t>(n);
    return (r.window >> r.bits) & ((1u << n) - 1u);
  }
  uint32_t v = 0;
  for (int j = 0; j < n; ++j) v = (v << 1) | read_bit(r);
  return v;
}

inline uint32_t read_symbol(HuffmanBitReader& r, const uint16_t* table) {
  // A built table reaches a leaf within 11 steps; the bound only guards a table that was
  // never built (all zeros), which would otherwise loop for ever.
  uint32_t v = 0;
  for (int step = 0; step < kHuffTokenSymbols; ++step) {
    v = table[v + read_bit(r)];
    if ((v & 1u) != 0) return v >> 1;
  }
  return kTokenEndOfBlock;
}

// Prefixes 0 and 1 are the count itself, 2 covers 2 to 5, 3 with a clear bit 6 to 9, and 3 with a
// set bit 10 to 73.
inline uint32_t read_skip_count(HuffmanBitReader& r) {
  const uint32_t v = read_bits(r, 2);
  if (v < 2) return v;
  if (v == 2) return 2 + read_bits(r, 2);
  if (read_bit(r) == 0) return 6 + read_bits(r, 2);
  return 10 + read_bits(r, 6);
}

// The sign bit follows the extra bits. type becomes 1 for magnitude 1 and 2 for larger ones, and
// selects the table of the next AC symbol.
inline int16_t read_value(HuffmanBitReader& r, uint32_t sym, int& type) {
  int32_t v = kTokenSymbolBase[sym];
  if (kTokenSymbolExtraBits[sym] != 0) {
    v += static_cast<int32_t>(read_bits(r, kTokenSymbolExtraBits[sym]));
  }
  type = v > 1 ? 2 : 1;
  return static_cast<int16_t>(read_bit(r) != 0 ? -v : v);
}

// Decodes the DC symbol, then AC symbols until the block ends, and answers the transform class
// looked up by the end position. The skip counters outlive the call: they count later blocks of
// the same plane with a zero DC or no AC symbols. Zeros are not stored, so coeffs must arrive
// cleared.
inline int32_t decode_block(HuffmanBitReader& r, const HuffmanCodes& codes, const ProbTables& pt,
                            int plane, uint32_t& dc_skip, uint32_t& ac_skip, int16_t* coeffs) {
  int type = 0;
  if (dc_skip > 0) {
    --dc_skip;
  } else {
    const uint32_t sym = read_symbol(r, codes.dc[plane]);
    if (sym == kTokenZero) {
      dc_skip = read_skip_count(r);
    } else if (sym == kTokenEndOfBlock) {
      // Ending here leaves a pending ac_skip uncounted, to be used by a later block.
      return pt.idct_class_table[0];
    } else {
      coeffs[0] = read_value(r, sym, type);
    }
  }

  if (ac_skip > 0) {
    --ac_skip;
    return pt.idct_class_table[1];
  }
  int32_t i = 1;
  while (i < 64) {
    const uint16_t* table = codes.ac[(type * 2 + plane) * 6 + pt.band_table[i]];
    const uint32_t sym = read_symbol(r, table);
    if (sym == kTokenZero) {
      const uint32_t run = read_symbol(r, codes.run[i >= 6 ? 1 : 0]);
      // The step includes the zero just read: at i = 5, run 2 covers positions 5 to 7 and goes on
      // at 8. Symbol 8 steps 9 to 72, possibly past 63, where the loop test ends the block before
      // any store.
      i += run < 8 ? static_cast<int32_t>(run) + 1 : 9 + static_cast<int32_t>(read_bits(r, 6));
      type = 0;
    } else if (sym == kTokenEndOfBlock) {
      // An end before any AC symbol also announces how many following blocks of this plane have
      // none.
      if (i == 1) ac_skip = read_skip_count(r);
      return pt.idct_class_table[i];
    } else {
      coeffs[pt.transform_scan[i]] = read_value(r, sym, type);
      ++i;
    }
  }
  return pt.idct_class_table[63];
}

}  // namespace

uint32_t huffman_read_bits(HuffmanBitReader& r, int n) { return read_bits(r, n); }
uint32_t huffman_read_symbol(HuffmanBitReader& r, const uint16_t* table) {
  return read_symbol(r, table);
}
uint32_t huffman_read_skip_count(HuffmanBitReader& r) { return read_skip_count(r); }

int32_t huffman_decode_block(HuffmanBitReader& r, const HuffmanCodes& codes, const ProbTables& pt,
                             int plane, uint32_t& dc_skip, uint32_t& ac_skip, int16_t* coeffs) {
  return decode_block(r, codes, pt, plane, dc_skip, ac_skip, coeffs);
}

// The codes derive from the probabilities, so this must follow the frame's probability updates.
// Clearing the counters keeps skips from running into the next frame.
void huffman_frame_setup(Vp6Core& core) {
  huffman_build_codes(core.huff, core.probs);
  prob_load_band_table(core.probs, true);
  core.dc_skip[0] = core.dc_skip[1] = 0;
  core.ac_skip[0] = core.ac_skip[1] = 0;
}

void huffman_decode_mb(Vp6Core& core) {
  HuffmanBitReader r = core.huff_reader;
  for (int b = 0; b < 6; ++b) {
    const int plane = b < 4 ? 0 : 1;
    core.blocks[b].idct_class = decode_block(r, core.huff, core.probs, plane, core.dc_skip[plane],
                                             core.ac_skip[plane], core.blocks[b].coeffs);
  }
  // Decoding works on a copy of the reader; without storing it back, the next macroblock would
  // read the same bits again.
  core.huff_reader = r;
}

}  // namespace qdx
