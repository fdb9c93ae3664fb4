// Rate-distortion choice of a block's AC levels: a shortest path over the positions that can
// hold a nonzero level, priced with the boolean token costs (values, zero runs, end of block).
#include <cmath>
#include <cstdint>

#include "vp6/prob_tables.h"
#include "vp6/syntax.h"
#include "vp6enc/enc_internal.h"

namespace qdx {
namespace {

// Earlier candidates a candidate is joined to directly; paths that clear a longer stretch of
// candidates in the middle of a block are not considered.
constexpr int32_t kLookback = 16;

struct Node {
  int32_t pos = 0;    // coding index 1..63 (0: the start, before the first AC)
  int32_t level = 0;  // magnitude
  int32_t ctx = 0;    // context it leaves for the next token: 0, 1 or 2
  float gain = 0;     // squared error of the level less that of zero, in steps squared
  float cost = 0;     // best path cost up to and including this node
  int32_t from = -1;  // node the best path comes from
};

}  // namespace

float enc_trellis_ac(const ProbTables& pt, int32_t plane, const float* transformed,
                     int32_t quantizer, int32_t dc, float lambda, int16_t* coeffs) {
  const int32_t factor = 4 * kDequantAcBase[quantizer];
  const int32_t limit = 32767 / factor < 2114 ? 32767 / factor : 2114;
  float x[64];  // by coding index, in quantiser steps
  Node nodes[2 * 63 + 1];
  int32_t n = 1;
  nodes[0].ctx = dc == 0 ? 0 : (dc == 1 || dc == -1 ? 1 : 2);
  for (int32_t i = 1; i < 64; ++i) {
    const int32_t zz = pt.scan_order[i] & 63;
    coeffs[zz] = 0;
    x[i] = transformed[kZigzagToRaster[zz]] / static_cast<float>(factor);
    const float a = std::fabs(x[i]);
    int32_t level = static_cast<int32_t>(std::lround(a));
    if (level > limit) level = limit;
    for (int32_t l = level; l >= 1 && l >= level - 1; --l) {
      Node& nd = nodes[n++];
      nd.pos = i;
      nd.level = l;
      nd.ctx = l > 1 ? 2 : 1;
      const float e = a - static_cast<float>(l);
      nd.gain = e * e - a * a;
    }
  }
  const auto node0 = [&](int32_t ctx, int32_t i) {
    return pt.ac_probs[plane][ctx][kBoolBandTable[i]];
  };
  // Paths: from the start or a value node to a later value node, the end of block closing.
  float best_end = 1e30f;
  int32_t end_from = 0;
  for (int32_t k = 0; k < n; ++k) {
    Node& to = nodes[k];
    if (k > 0) {
      to.cost = 1e30f;
      const int32_t first = k - 2 * kLookback > 1 ? k - 2 * kLookback : 1;
      for (int32_t j = k - 1; j >= first - 1; --j) {
        const int32_t from = j < first ? 0 : j;
        const Node& p = nodes[from];
        if (p.pos >= to.pos) continue;
        float bits;
        const uint8_t* a = node0(p.ctx, p.pos + 1);
        if (to.pos == p.pos + 1) {
          bits = enc_bit_cost(1, a[0]) + enc_value_bits(a, to.level);
        } else {
          bits = enc_bit_cost(0, a[0]) + enc_bit_cost(1, a[1]) +
                 enc_run_bits(pt.run_probs[p.pos + 1 < 6 ? 0 : 1],
                              static_cast<uint32_t>(to.pos - p.pos - 1)) +
                 enc_value_bits(node0(0, to.pos), to.level);
        }
        const float c = p.cost + lambda * bits;
        if (c < to.cost) {
          to.cost = c;
          to.from = from;
        }
      }
      to.cost += to.gain;
    }
    float close = to.cost;
    if (to.pos < 63) {
      const uint8_t* a = node0(to.ctx, to.pos + 1);
      close += lambda * (enc_bit_cost(0, a[0]) + enc_bit_cost(0, a[1]));
    }
    if (close < best_end) {
      best_end = close;
      end_from = k;
    }
  }
  float gain = 0;
  for (int32_t k = end_from; k > 0; k = nodes[k].from) {
    const Node& nd = nodes[k];
    const int32_t zz = pt.scan_order[nd.pos] & 63;
    coeffs[zz] = static_cast<int16_t>(x[nd.pos] < 0 ? -nd.level : nd.level);
    gain += nd.gain;
  }
  return (best_end - gain) / lambda;
}

}  // namespace qdx
