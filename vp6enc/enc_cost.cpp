// Bit-cost estimates of modes and vectors, and block distortion measures.
#include <cmath>
#include <cstdlib>
#include <initializer_list>

#include "vp6enc/enc_internal.h"

namespace qdx {
namespace {

struct CostTable {
  float zero[256];  // bits of a 0 under probability p
  CostTable() {
    for (int p = 0; p < 256; ++p)
      zero[p] = p == 0 ? 8.0f : static_cast<float>(-std::log2(p / 256.0));
  }
};
const CostTable kCosts;

struct ModePath {
  int n;
  int node[4];
  int bit[4];
};
// Tree path of each mode: node 0..8 of mode_tree_probs and the bit taken.
constexpr ModePath kPaths[10] = {
    {3, {0, 1, 3}, {0, 0, 0}},        {3, {0, 2, 5}, {1, 0, 0}},
    {3, {0, 1, 3}, {0, 0, 1}},        {3, {0, 1, 4}, {0, 1, 0}},
    {3, {0, 1, 4}, {0, 1, 1}},        {4, {0, 2, 6, 7}, {1, 1, 0, 0}},
    {4, {0, 2, 6, 7}, {1, 1, 0, 1}},  {3, {0, 2, 5}, {1, 0, 1}},
    {4, {0, 2, 6, 8}, {1, 1, 1, 0}},  {4, {0, 2, 6, 8}, {1, 1, 1, 1}},
};

float component_bits(const ProbTables& pt, int c, int32_t value) {
  const uint32_t m = static_cast<uint32_t>(std::abs(value));
  float bits = enc_bit_cost(m >= 8, pt.mv_long_probs[c]);
  if (m < 8) {
    const uint8_t* s = pt.mv_short_probs[c];
    bits += enc_bit_cost(m >= 4, s[0]);
    if (m < 4)
      bits += enc_bit_cost(m >= 2, s[1]) + (m < 2 ? enc_bit_cost(m, s[2]) : enc_bit_cost(m - 2, s[3]));
    else
      bits += enc_bit_cost(m >= 6, s[4]) + (m < 6 ? enc_bit_cost(m - 4, s[5]) : enc_bit_cost(m - 6, s[6]));
  } else {
    const uint8_t* l = pt.mv_long_bit_probs[c];
    for (int bit : {0, 1, 2, 7, 6, 5, 4}) bits += enc_bit_cost((m >> bit) & 1u, l[bit]);
    if (m & 0xF0u) bits += enc_bit_cost((m >> 3) & 1u, l[3]);
  }
  if (m != 0) bits += enc_bit_cost(value < 0, pt.mv_sign_probs[c]);
  return bits;
}

}  // namespace

float enc_bit_cost(uint32_t bit, uint8_t p) {
  const int q = p == 0 ? 1 : p;
  return bit ? kCosts.zero[256 - q] : kCosts.zero[q];
}

float enc_mode_bits(const ProbTables& pt, int32_t v, int32_t t, int32_t mode) {
  const uint8_t same = pt.same_mode_probs[v][t];
  if (mode == t) return enc_bit_cost(1, same);
  float bits = enc_bit_cost(0, same);
  const ModePath& path = kPaths[mode];
  for (int k = 0; k < path.n; ++k)
    bits += enc_bit_cost(static_cast<uint32_t>(path.bit[k]), pt.mode_tree_probs[v][t][path.node[k]]);
  return bits;
}

float enc_vector_bits(const ProbTables& pt, int32_t dx, int32_t dy) {
  if (dx < -255 || dx > 255 || dy < -255 || dy > 255) return 1e9f;
  return component_bits(pt, 0, dx) + component_bits(pt, 1, dy);
}

uint32_t enc_sad(const uint8_t* a, int32_t as, const uint8_t* b, int32_t bs, int32_t w,
                 int32_t h) {
  uint32_t s = 0;
  for (int32_t r = 0; r < h; ++r, a += as, b += bs)
    for (int32_t c = 0; c < w; ++c) s += static_cast<uint32_t>(std::abs(a[c] - b[c]));
  return s;
}

uint64_t enc_sse(const uint8_t* a, int32_t as, const uint8_t* b, int32_t bs, int32_t w,
                 int32_t h) {
  uint64_t s = 0;
  for (int32_t r = 0; r < h; ++r, a += as, b += bs)
    for (int32_t c = 0; c < w; ++c) {
      const int32_t d = a[c] - b[c];
      s += static_cast<uint64_t>(d * d);
    }
  return s;
}

uint32_t enc_satd8(const uint8_t* a, int32_t as, const uint8_t* b, int32_t bs) {
  int32_t d[64];
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) d[r * 8 + c] = a[r * as + c] - b[r * bs + c];
  // Rows then columns of the 8-point Hadamard butterfly.
  for (int pass = 0; pass < 2; ++pass)
    for (int i = 0; i < 8; ++i) {
      const int step = pass == 0 ? 1 : 8;
      int32_t* v = pass == 0 ? d + i * 8 : d + i;
      for (int len = 1; len < 8; len <<= 1)
        for (int j = 0; j < 8; j += 2 * len)
          for (int k = j; k < j + len; ++k) {
            const int32_t x = v[k * step], y = v[(k + len) * step];
            v[k * step] = x + y;
            v[(k + len) * step] = x - y;
          }
    }
  uint32_t s = 0;
  for (int32_t v : d) s += static_cast<uint32_t>(std::abs(v));
  return (s + 2) >> 2;
}

}  // namespace qdx
