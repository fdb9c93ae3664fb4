// Coefficient tokens (boolean and Huffman coded) and DC prediction.
#include "tests/refdec/model/model.h"
#include "tests/refdec/model/model_tables.h"

namespace refdec {

namespace {

// Decodes the six blocks of a macroblock into m.coeffs and predicts their first coefficients. The
// boolean and the Huffman path are alternatives; both store values through scan_order and choose
// idct_class from the place where the block ended. Zeros are not written, so the coefficients must
// be clear beforehand. The Huffman path needs model_build_huffman to have run on the current
// probabilities. model_dc_prediction comes after the tokens, since it adds to what they left in
// coefficient 0.
struct Category {
  int32_t base;
  int32_t bits;
  uint8_t probs[11];
};
const Category kCategories[6] = {
    {5, 1, {159}},
    {7, 2, {165, 145}},
    {11, 3, {173, 148, 140}},
    {19, 4, {176, 155, 140, 135}},
    {35, 5, {180, 157, 141, 134, 130}},
    {67, 11, {254, 254, 243, 230, 196, 177, 153, 140, 133, 130, 129}},
};

// Token value from the tree nodes N2..N10 (n[k] is node k); sets t.
int32_t read_token_value(BoolDec& d, const uint8_t* n, int32_t& t) {
  // The context t for the next token is 1 after a magnitude of one and 2 after a larger one; the
  // callers set 0 for a zero.
  int32_t value;
  if (!bool_decode(d, n[2])) {
    value = 1;
    t = 1;
  } else {
    t = 2;
    if (!bool_decode(d, n[3])) {
      if (!bool_decode(d, n[4]))
        value = 2;
      else
        value = 3 + bool_decode(d, n[5]);
    } else {
      int32_t cat;
      if (!bool_decode(d, n[6])) {
        cat = 5 + bool_decode(d, n[7]);
      } else if (!bool_decode(d, n[8])) {
        cat = 7 + bool_decode(d, n[9]);
      } else {
        cat = 9 + bool_decode(d, n[10]);
      }
      // The extra bits come highest first, each with its own probability. Category 7 starts at 11,
      // so the bits 101 give 16.
      const Category& k = kCategories[cat - 5];
      int32_t extra = 0;
      for (int32_t b = 0; b < k.bits; ++b) extra = (extra << 1) | bool_decode(d, k.probs[b]);
      value = k.base + extra;
    }
  }
  if (bool_decode_half(d)) value = -value;
  return value;
}

Context& above_of(Model& m, int32_t b, int32_t c) {
  // Column 3 maps to entries 6 and 7 here and to entry 3 of the other two rows; column 4 maps to 8
  // and 9, and to 4.
  if (b < 4) return m.above_y[static_cast<size_t>(6 + 2 * (c - 3) + (b & 1))];
  if (b == 4) return m.above_u[static_cast<size_t>(3 + (c - 3))];
  return m.above_v[static_cast<size_t>(3 + (c - 3))];
}
// Blocks 0 and 1 share an entry, as do 2 and 3, so the second of a pair sees what the first has
// just stored.
Context& left_of(Model& m, int32_t b) { return m.left[b < 4 ? (b >> 1) : b - 2]; }

void bool_block(Model& m, int32_t b, int32_t c) {
  BoolDec& d = *m.coeff_bd;
  const int32_t p = b < 4 ? 0 : 1;
  int16_t* coeffs = m.coeffs[b];
  Context& above = above_of(m, b, c);
  Context& left = left_of(m, b);
  // Counts the neighbours whose first coefficient was coded as nonzero, 0 to 2. Later coefficients
  // do not affect these flags.
  int32_t x = above.nonzero + left.nonzero;
  const uint8_t* Q = m.dc_context_probs[p][x];
  int32_t t;
  if (!bool_decode(d, Q[0])) {
    above.nonzero = left.nonzero = 0;
    t = 0;
  } else {
    above.nonzero = left.nonzero = 1;
    uint8_t n[11];
    // Only the first five nodes depend on the neighbours.
    for (int32_t k = 0; k < 11; ++k) n[k] = k < 5 ? Q[k] : m.dc_probs[p][k];
    coeffs[0] = static_cast<int16_t>(read_token_value(d, n, t));
  }
  int32_t i = 1;
  while (i < 64) {
    const uint8_t* A = m.ac_probs[p][t][m.band[i]];
    // After a zero run the next token must be a value, so neither the zero nor the end-of-block
    // decision is in the stream. At position 1 a zero t comes from the first coefficient, and both
    // decisions are still coded.
    bool value_follows = (i > 1 && t == 0);
    if (!value_follows) {
      if (!bool_decode(d, A[0])) {
        if (!bool_decode(d, A[1])) {
          i += 1;  // one past the end-of-block position
          m.idct_class[b] = m.idct_class_table[(i < 64 ? i : 64) - 1];
          return;
        }
        const uint8_t* R = m.run_probs[i < 6 ? 0 : 1];
        int32_t run;
        if (!bool_decode(d, R[0])) {
          if (!bool_decode(d, R[1]))
            run = 1 + bool_decode(d, R[2]);
          else
            run = 3 + bool_decode(d, R[3]);
        } else if (!bool_decode(d, R[4])) {
          if (!bool_decode(d, R[5]))
            run = 5 + bool_decode(d, R[6]);
          else
            run = 7 + bool_decode(d, R[7]);
        } else {
          run = 9;
          // These six bits come lowest first, unlike the category bits. The run is 9 to 72 and may
          // carry i past 63, which ends the block.
          for (int32_t k = 0; k < 6; ++k) run += bool_decode(d, R[8 + k]) << k;
        }
        t = 0;
        i += run;
        continue;
      }
    }
    coeffs[m.scan_order[i]] = static_cast<int16_t>(read_token_value(d, A, t));
    i += 1;
  }
  m.idct_class[b] = m.idct_class_table[63];
}

int32_t read_symbol(HuffBits& r, const HuffTable& tab) {
  int32_t v = 0;
  do {
    // An odd entry is a leaf holding 2 * symbol + 1; an even one is the index of the next pair.
    // The walk starts at pair 0, where build_code puts the root.
    v = tab.entry[v + huff_bit(r)];
  } while ((v & 1) == 0);
  return v >> 1;
}

int32_t read_skip_count(HuffBits& r) {
  // The ranges join without a gap: 0 to 1, 2 to 5, 6 to 9 and 10 to 73. The count covers blocks
  // after the current one.
  int32_t v = huff_value(r, 2);
  if (v <= 1) return v;
  if (v == 2) return 2 + huff_value(r, 2);
  if (huff_bit(r) == 0) return 6 + huff_value(r, 2);
  return 10 + huff_value(r, 6);
}

int32_t huffman_value(HuffBits& r, int32_t s, int32_t& t) {
  static const int32_t kBase[11] = {0, 1, 2, 3, 4, 5, 7, 11, 19, 35, 67};
  int32_t v = kBase[s];
  // Symbols 5 to 9 carry 1 to 5 extra bits: symbol 7 reads three and covers 11 to 18.
  if (s >= 5 && s <= 9) v += huff_value(r, s - 4);
  if (s == 10) v += huff_value(r, 11);
  t = v > 1 ? 2 : 1;
  if (huff_bit(r)) v = -v;
  return v;
}

void huffman_block(Model& m, int32_t b) {
  HuffBits& r = m.hb;
  const int32_t p = b < 4 ? 0 : 1;
  int16_t* coeffs = m.coeffs[b];
  int32_t t = 0;
  // A pending count means a zero first coefficient with no symbol in the stream. Blocks 0 to 3
  // share one counter and 4 and 5 the other, and counts carry over into the next macroblock.
  if (m.dc_skip[p] > 0) {
    m.dc_skip[p] -= 1;
    t = 0;
  } else {
    int32_t s = read_symbol(r, m.dc_huff[p]);
    if (s == 0) {
      t = 0;
      m.dc_skip[p] = read_skip_count(r);
    } else if (s == 11) {
      // Ends the block before the AC part, so a pending ac_skip is not used up.
      m.idct_class[b] = m.idct_class_table[0];
      return;
    } else {
      coeffs[0] = static_cast<int16_t>(huffman_value(r, s, t));
    }
  }
  if (m.ac_skip[p] > 0) {
    m.ac_skip[p] -= 1;
    m.idct_class[b] = m.idct_class_table[1];
    return;
  }
  int32_t i = 1;
  while (i < 64) {
    int32_t s = read_symbol(r, m.ac_huff[t][p][m.band[i]]);
    if (s == 0) {
      int32_t rs = read_symbol(r, m.run_huff[i >= 6 ? 1 : 0]);
      i += rs < 8 ? rs + 1 : 9 + huff_value(r, 6);
      t = 0;
    } else if (s == 11) {
      // Only a block that ends before its first AC token is followed by a count of further such
      // blocks.
      if (i == 1) m.ac_skip[p] = read_skip_count(r);
      m.idct_class[b] = m.idct_class_table[i];
      return;
    } else {
      coeffs[m.scan_order[i]] = static_cast<int16_t>(huffman_value(r, s, t));
      i += 1;
    }
  }
  m.idct_class[b] = m.idct_class_table[63];
}

}  // namespace

void model_read_tokens_bool(Model& m, int32_t c) {
  for (int32_t b = 0; b < 6; ++b) bool_block(m, b, c);
}

void model_read_tokens_huffman(Model& m) {
  for (int32_t b = 0; b < 6; ++b) huffman_block(m, b);
}

void model_dc_prediction(Model& m, int32_t c) {
  for (int32_t b = 0; b < 6; ++b) {
    const int32_t r = mode_ref(m.mb_mode);
    Context& L = left_of(m, b);
    Context& U = above_of(m, b, c);
    int32_t* last = m.last_dc[b < 4 ? 0 : b - 3];
    // The fallback is the last value with the same reference. A neighbour with that reference
    // takes precedence, and two are averaged.
    int32_t P = last[r];
    if (L.ref == r) P = L.dc;
    if (U.ref == r) {
      P = U.dc;
      if (L.ref == r) {
        int32_t sum = U.dc + L.dc;
        // Adding 1 to a negative sum makes the shift round toward zero: -5 gives -2, as 5 gives 2.
        P = (sum + (sum < 0 ? 1 : 0)) >> 1;
      }
    }
    int32_t dc = wrap16(m.coeffs[b][0] + P);
    m.coeffs[b][0] = static_cast<int16_t>(dc);
    last[r] = dc;
    // Stored for each block, so the next block in the loop can already predict from it.
    U.dc = L.dc = dc;
    U.ref = L.ref = r;
  }
}

// Leaf weights and prefix codes of the Huffman tables.
namespace {

void build_code(const uint32_t* weights_in, int32_t n, HuffTable& tab) {
  struct Node {
    uint32_t weight;
    int32_t value;
  };
  std::vector<Node> list;
  auto insert = [&list](Node nd) {
    // A new node goes before those of equal weight. This tie rule decides the shape of the tree,
    // and so the codes.
    size_t pos = 0;
    while (pos < list.size() && list[pos].weight < nd.weight) ++pos;
    list.insert(list.begin() + static_cast<ptrdiff_t>(pos), nd);
  };
  for (int32_t i = 0; i < n; ++i) {
    // A zero weight counts as one and ties with real ones.
    uint32_t w = weights_in[i] == 0 ? 1u : weights_in[i];
    Node nd{w, 2 * i + 1};
    if (i == 0)
      list.push_back(nd);
    else
      insert(nd);
  }
  // Pairs are filled from the top down, so the last merge lands in pair 0. Twelve symbols take 11
  // pairs, entries 0 to 21.
  int32_t k = n - 1;
  while (list.size() >= 2) {
    Node a = list[0];
    Node b = list[1];
    k -= 1;
    tab.entry[2 * k] = a.value;
    tab.entry[2 * k + 1] = b.value;
    list.erase(list.begin(), list.begin() + 2);
    insert(Node{a.weight + b.weight, 2 * k});
  }
}

void token_weights(const uint8_t* pr, uint32_t* W) {
  // Each leaf weight is the product of the probabilities along its path, cut to an integer at each
  // step. Regrouping the factors could change a weight and with it the code. With p[0] = p[1] =
  // 128, W[11] is 64 and W[0] is 63.
  auto mul = [](uint32_t a, uint32_t b) { return (a * b) >> 8; };
  uint32_t p[11];
  for (int32_t i = 0; i < 11; ++i) p[i] = pr[i];
  W[11] = mul(p[0], p[1]);
  W[0] = mul(255 - p[1], p[0]);
  W[1] = mul(p[2], 255 - p[0]);
  uint32_t S = mul(255 - p[2], 255 - p[0]);
  uint32_t T = mul(p[3], S);
  W[2] = mul(p[4], T);
  uint32_t U = mul(255 - p[4], T);
  W[3] = mul(p[5], U);
  W[4] = mul(255 - p[5], U);
  uint32_t S2 = mul(255 - p[3], S);
  uint32_t T2 = mul(p[6], S2);
  W[5] = mul(p[7], T2);
  W[6] = mul(255 - p[7], T2);
  uint32_t S3 = mul(255 - p[6], S2);
  uint32_t T3 = mul(p[8], S3);
  W[7] = mul(p[9], T3);
  W[8] = mul(255 - p[9], T3);
  uint32_t S4 = mul(255 - p[8], S3);
  W[9] = mul(p[10], S4);
  W[10] = mul(255 - p[10], S4);
}

void run_weights(const uint8_t* rr, uint32_t* W) {
  auto mul = [](uint32_t a, uint32_t b) { return (a * b) >> 8; };
  uint32_t r[14];
  for (int32_t i = 0; i < 14; ++i) r[i] = rr[i];
  uint32_t A = mul(r[0], r[1]);
  W[0] = mul(r[2], A);
  W[1] = mul(255 - r[2], A);
  uint32_t B = mul(255 - r[1], r[0]);
  W[2] = mul(r[3], B);
  W[3] = mul(255 - r[3], B);
  uint32_t C = mul(mul(255 - r[0], r[4]), r[5]);
  W[4] = mul(r[6], C);
  W[5] = mul(255 - r[6], C);
  uint32_t D = mul(mul(255 - r[0], r[4]), 255 - r[5]);
  W[6] = mul(r[7], D);
  W[7] = mul(255 - r[7], D);
  // One symbol stands for all runs from 9 up; their six length bits are read plainly, so r[8] to
  // r[13] play no part.
  W[8] = mul(255 - r[0], 255 - r[4]);
}

}  // namespace

void model_build_huffman(Model& m) {
  uint32_t W[12];
  for (int32_t p = 0; p < 2; ++p) {
    // Uses dc_probs directly, so these codes do not depend on neighbouring blocks.
    token_weights(m.dc_probs[p], W);
    build_code(W, 12, m.dc_huff[p]);
  }
  for (int32_t t = 0; t < 3; ++t)
    for (int32_t p = 0; p < 2; ++p)
      for (int32_t b = 0; b < 6; ++b) {
        token_weights(m.ac_probs[p][t][b], W);
        build_code(W, 12, m.ac_huff[t][p][b]);
      }
  for (int32_t g = 0; g < 2; ++g) {
    run_weights(m.run_probs[g], W);
    build_code(W, 9, m.run_huff[g]);
  }
  // Drops counts still pending from symbols read with the previous tables.
  m.dc_skip[0] = m.dc_skip[1] = 0;
  m.ac_skip[0] = m.ac_skip[1] = 0;
}

}  // namespace refdec
