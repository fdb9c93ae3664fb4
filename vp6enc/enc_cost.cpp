// Bit-cost estimates of modes, vectors and coefficient tokens.
#include <cmath>
#include <cstdlib>
#include <initializer_list>

#include "vp6/prob_tables.h"
#include "vp6/tokens.h"
#include "vp6enc/enc_internal.h"
#include "vp6enc/syntax.h"

namespace qdx {

// Entry p is the cost in bits of an event of probability p / 256, so p = 128 costs one bit. The
// logarithm has no finite value at p = 0, which takes the 8 bits of p = 1 instead.
EncBitCosts::EncBitCosts() {
  for (int p = 0; p < 256; ++p) zero[p] = p == 0 ? 8.0f : static_cast<float>(-std::log2(p / 256.0));
}
const EncBitCosts kEncBitCosts;

namespace {

// Only the first n entries of node and bit count. Three-step paths leave the fourth at zero, and
// enc_mode_bits stops before it.
struct ModePath {
  int n;
  int node[4];
  int bit[4];
};
// Tree path of each mode: node 0..8 of mode_tree_probs and the bit taken.
constexpr ModePath kPaths[10] = {
    {3, {0, 1, 3}, {0, 0, 0}},       {3, {0, 2, 5}, {1, 0, 0}}, {3, {0, 1, 3}, {0, 0, 1}},
    {3, {0, 1, 4}, {0, 1, 0}},       {3, {0, 1, 4}, {0, 1, 1}}, {4, {0, 2, 6, 7}, {1, 1, 0, 0}},
    {4, {0, 2, 6, 7}, {1, 1, 0, 1}}, {3, {0, 2, 5}, {1, 0, 1}}, {4, {0, 2, 6, 8}, {1, 1, 1, 0}},
    {4, {0, 2, 6, 8}, {1, 1, 1, 1}},
};

}  // namespace

// Magnitudes below 8 walk a three-level tree, larger ones go bit by bit. For -5 the sum is a 0 for
// the short form, a 1 under s[0], a 0 under s[4], a 1 under s[5] and the sign.
float enc_component_bits(const ProbTables& pt, int32_t c, int32_t value) {
  const uint32_t m = static_cast<uint32_t>(std::abs(value));
  float bits = enc_bit_cost(m >= 8, pt.mv_long_probs[c]);
  if (m < 8) {
    const uint8_t* s = pt.mv_short_probs[c];
    bits += enc_bit_cost(m >= 4, s[0]);
    if (m < 4)
      bits +=
          enc_bit_cost(m >= 2, s[1]) + (m < 2 ? enc_bit_cost(m, s[2]) : enc_bit_cost(m - 2, s[3]));
    else
      bits += enc_bit_cost(m >= 6, s[4]) +
              (m < 6 ? enc_bit_cost(m - 4, s[5]) : enc_bit_cost(m - 6, s[6]));
  } else {
    const uint8_t* l = pt.mv_long_bit_probs[c];
    for (int bit : {0, 1, 2, 7, 6, 5, 4}) bits += enc_bit_cost((m >> bit) & 1u, l[bit]);
    // At least 8 with no higher bit set means bit 3 must be set, so it is priced only when one of
    // bits 4 to 7 leaves it open.
    if (m & 0xF0u) bits += enc_bit_cost((m >> 3) & 1u, l[3]);
  }
  if (m != 0) bits += enc_bit_cost(value < 0, pt.mv_sign_probs[c]);
  return bits;
}

// Expects a nonzero value: zero would be priced like 1. The flat 1.0 is the sign, an even choice.
float enc_value_bits(const uint8_t* n, int32_t value) {
  const uint32_t m = static_cast<uint32_t>(std::abs(value));
  float bits = 1.0f + enc_bit_cost(m > 1, n[2]);
  if (m <= 1) return bits;
  bits += enc_bit_cost(m > 4, n[3]);
  if (m <= 4) return bits + enc_bit_cost(m > 2, n[4]) + (m > 2 ? enc_bit_cost(m - 3, n[5]) : 0.0f);
  const int cat = enc_magnitude_token(m);
  bits += enc_bit_cost(cat >= 7, n[6]);
  if (cat < 7)
    bits += enc_bit_cost(cat == 6, n[7]);
  else
    bits += enc_bit_cost(cat >= 9, n[8]) +
            (cat < 9 ? enc_bit_cost(cat == 8, n[9]) : enc_bit_cost(cat == 10, n[10]));
  const TokenCategory& k = kTokenCategories[cat - 5];
  const uint32_t extra = m - k.base;
  // The highest extra bit goes with the first probability of the category.
  for (int b = 0; b < k.bits; ++b)
    bits += enc_bit_cost((extra >> (k.bits - 1 - b)) & 1u, k.probs[b]);
  return bits;
}

// Expects n of at least 1, as n - 1 would wrap. Runs from 9 up cost six bits of n - 9, lowest
// first: 12 gives 3, ones under r[8] and r[9], zeros under the other four.
float enc_run_bits(const uint8_t* r, uint32_t n) {
  float bits = enc_bit_cost(n >= 5, r[0]);
  if (n < 5) {
    bits += enc_bit_cost(n >= 3, r[1]);
    return bits + (n < 3 ? enc_bit_cost(n - 1, r[2]) : enc_bit_cost(n - 3, r[3]));
  }
  bits += enc_bit_cost(n >= 9, r[4]);
  if (n < 9) {
    bits += enc_bit_cost(n >= 7, r[5]);
    return bits + (n < 7 ? enc_bit_cost(n - 5, r[6]) : enc_bit_cost(n - 7, r[7]));
  }
  for (int b = 0; b < 6; ++b) bits += enc_bit_cost(((n - 9) >> b) & 1u, r[8 + b]);
  return bits;
}

float enc_ac_bits(const ProbTables& pt, int32_t plane, const int16_t* coeffs, int32_t dc) {
  int16_t coded[64];
  int32_t last = 0;
  for (int32_t i = 1; i < 64; ++i) {
    coded[i] = coeffs[pt.scan_order[i] & 63];
    if (coded[i] != 0) last = i;
  }
  // The context is the size class of the value before: zero, one, or larger. The DC serves only to
  // start it.
  int t = dc == 0 ? 0 : (dc == 1 || dc == -1 ? 1 : 2);
  float bits = 0;
  int32_t i = 1;
  while (i <= last) {
    const uint8_t* a = pt.ac_probs[plane][t][kBoolBandTable[i]];
    if (coded[i] != 0) {
      // A run is consumed to its end, so the value after it is known to be nonzero and needs no
      // flag. At position 1 a zero context comes from the DC and the flag is still due.
      if (!(i > 1 && t == 0)) bits += enc_bit_cost(1, a[0]);
      bits += enc_value_bits(a, coded[i]);
      t = coded[i] > 1 || coded[i] < -1 ? 2 : 1;
      ++i;
    } else {
      // The scan ends at the latest at `last`, which holds a nonzero value.
      int32_t run = 0;
      while (coded[i + run] == 0) ++run;
      bits += enc_bit_cost(0, a[0]) + enc_bit_cost(1, a[1]) +
              enc_run_bits(pt.run_probs[i < 6 ? 0 : 1], static_cast<uint32_t>(run));
      t = 0;
      i += run;
    }
  }
  // The end marker is priced unless position 63 was coded. With no nonzero AC value it is the
  // whole cost.
  if (i < 64) {
    const uint8_t* a = pt.ac_probs[plane][t][kBoolBandTable[i]];
    bits += enc_bit_cost(0, a[0]) + enc_bit_cost(0, a[1]);
  }
  return bits;
}

float enc_mode_bits(const ProbTables& pt, int32_t v, int32_t t, int32_t mode) {
  const uint8_t same = pt.same_mode_probs[v][t];
  if (mode == t) return enc_bit_cost(1, same);
  float bits = enc_bit_cost(0, same);
  const ModePath& path = kPaths[mode];
  for (int k = 0; k < path.n; ++k)
    bits +=
        enc_bit_cost(static_cast<uint32_t>(path.bit[k]), pt.mode_tree_probs[v][t][path.node[k]]);
  return bits;
}

float enc_vector_bits(const ProbTables& pt, int32_t dx, int32_t dy) {
  // The long form prices eight magnitude bits, so a component beyond 255 gets a cost that rules
  // the vector out.
  if (dx < -255 || dx > 255 || dy < -255 || dy > 255) return 1e9f;
  return enc_component_bits(pt, 0, dx) + enc_component_bits(pt, 1, dy);
}

}  // namespace qdx
