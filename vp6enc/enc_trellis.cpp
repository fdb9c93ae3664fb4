// Rate-distortion choice of a block's AC levels: a shortest path over the positions that can
// hold a nonzero level, priced with the boolean token costs (values, zero runs, end of block).
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "vp6/prob_tables.h"
#include "vp6/syntax.h"
#include "vp6enc/enc_internal.h"
#include "vp6enc/enc_kernels.h"

namespace qdx {
namespace {

// Earlier candidates a candidate is joined to directly; paths that clear a longer stretch of
// candidates in the middle of a block are not considered.
constexpr int32_t kLookback = 16;

// Left uninitialised in the array: each node is filled before it is read.
struct Node {
  int32_t pos;    // coding index 1..63 (0: the start, before the first AC)
  int32_t level;  // magnitude
  int32_t ctx;    // context it leaves for the next token: 0, 1 or 2
  float gain;     // squared error of the level less that of zero, in steps squared
  float cost;     // best path cost up to and including this node
  int32_t from;   // node the best path comes from
  // Bits of the token reaching this node straight after a node leaving context c (the
  // probabilities at this position under c): a 1 at node 0 and the value.
  float adjacent[3];
  float value0;    // bits of this node's value under context 0 (after a zero run)
  float run_head;  // bits of the zero-run token's head at the next position: 0 then 1
};

// Where each raster position comes in the coding order of one scan order, kept per thread while
// the order stays the same.
struct ScanPlaces {
  uint8_t order[64] = {};
  bool valid = false;
  bool permutation = false;  // indices 1..63 take every AC position once
  uint8_t index_of_raster[64] = {};
};

const ScanPlaces& scan_places_of(const uint8_t (&order)[64]) {
  thread_local ScanPlaces cache;
  if (!cache.valid || std::memcmp(cache.order, order, sizeof order) != 0) {
    std::memcpy(cache.order, order, sizeof order);
    bool seen[64] = {};
    cache.permutation = true;
    for (int32_t i = 1; i < 64; ++i) {
      const int32_t zz = order[i] & 63;
      if (zz == 0 || seen[zz]) cache.permutation = false;
      seen[zz] = true;
      cache.index_of_raster[kZigzagToRaster[zz]] = static_cast<uint8_t>(i);
    }
    cache.valid = true;
  }
  return cache;
}

// Bits of every zero run (1..63) of both run groups under one set of run probabilities, kept per
// thread while the probabilities stay the same (a frame's blocks all price with one set).
struct RunBits {
  uint8_t probs[2][14] = {};
  bool valid = false;
  float bits[2][64] = {};
};

const float* run_bits_of(const uint8_t (&probs)[2][14]) {
  thread_local RunBits cache;
  if (!cache.valid || std::memcmp(cache.probs, probs, sizeof probs) != 0) {
    std::memcpy(cache.probs, probs, sizeof probs);
    for (int g = 0; g < 2; ++g)
      for (uint32_t n = 1; n < 64; ++n) cache.bits[g][n] = enc_run_bits(probs[g], n);
    cache.valid = true;
  }
  return &cache.bits[0][0];
}

// std::lround of a value of magnitude below 2^24: the truncation is exact, and so is the
// fraction it leaves.
inline int32_t round_half_away(float v) {
  const int32_t i = static_cast<int32_t>(v);
  const float frac = v - static_cast<float>(i);
  return frac >= 0.5f ? i + 1 : (frac <= -0.5f ? i - 1 : i);
}

}  // namespace

float enc_trellis_ac(const ProbTables& pt, int32_t plane, const float* transformed,
                     int32_t quantizer, int32_t dc, float lambda, int16_t* coeffs) {
  const int32_t factor = 4 * kDequantAcBase[quantizer];
  const int32_t limit = 32767 / factor < 2114 ? 32767 / factor : 2114;
  float x[64];  // by coding index, in quantiser steps
  Node nodes[2 * 63 + 1];
  int32_t n = 1;
  nodes[0].pos = 0;
  nodes[0].level = 0;
  nodes[0].ctx = dc == 0 ? 0 : (dc == 1 || dc == -1 ? 1 : 2);
  nodes[0].gain = 0;
  nodes[0].cost = 0;
  nodes[0].from = -1;
  const auto node0 = [&](int32_t ctx, int32_t i) {
    return pt.ac_probs[plane][ctx][kBoolBandTable[i]];
  };
  const auto add_nodes = [&](int32_t i) {
    const int32_t zz = pt.scan_order[i] & 63;
    x[i] = transformed[kZigzagToRaster[zz]] / static_cast<float>(factor);
    const float a = std::fabs(x[i]);
    int32_t level = round_half_away(a);
    if (level > limit) level = limit;
    for (int32_t l = level; l >= 1 && l >= level - 1; --l) {
      Node& nd = nodes[n++];
      nd.pos = i;
      nd.level = l;
      nd.ctx = l > 1 ? 2 : 1;
      const float e = a - static_cast<float>(l);
      nd.gain = e * e - a * a;
      nd.cost = 0;
      nd.from = -1;
      for (int32_t c = 0; c < 3; ++c) {
        const uint8_t* p = node0(c, i);
        const float v = enc_value_bits(p, l);
        if (c == 0) nd.value0 = v;
        nd.adjacent[c] = enc_bit_cost(1, p[0]) + v;
      }
    }
  };
  const ScanPlaces& places = scan_places_of(pt.scan_order);
  if (places.permutation) {
    // Only positions whose magnitude reaches 0.45 steps can round to a nonzero level (the
    // division is within a part in 2^23 of the exact quotient, below 0.5): the others make no
    // nodes and are only cleared.
    for (int32_t zz = 1; zz < 64; ++zz) coeffs[zz] = 0;
    uint64_t mask =
        enc_kernels().at_least(transformed, 0.45f * static_cast<float>(factor)) & ~uint64_t{1};
    int32_t order[64];
    int32_t count = 0;
    for (; mask != 0; mask &= mask - 1) {
      const int32_t i = places.index_of_raster[std::countr_zero(mask)];
      int32_t at = count++;  // kept in coding order
      for (; at > 0 && order[at - 1] > i; --at) order[at] = order[at - 1];
      order[at] = i;
    }
    for (int32_t c = 0; c < count; ++c) add_nodes(order[c]);
  } else {
    for (int32_t i = 1; i < 64; ++i) coeffs[pt.scan_order[i] & 63] = 0;
    for (int32_t i = 1; i < 64; ++i) add_nodes(i);
  }
  for (int32_t k = 0; k < n; ++k) {
    Node& nd = nodes[k];
    if (nd.pos < 63) {
      const uint8_t* a = node0(nd.ctx, nd.pos + 1);
      nd.run_head = enc_bit_cost(0, a[0]) + enc_bit_cost(1, a[1]);
    }
  }
  // Only paths that join two value nodes price a zero run.
  const float* runs = n > 1 ? run_bits_of(pt.run_probs) : nullptr;  // [group][length]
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
        // Bits and lambda are positive, so the sum below is at least p.cost (rounding is
        // monotonic): a predecessor costing no less than the best so far cannot win.
        if (!(p.cost < to.cost)) continue;
        // The sums in the order the token costs add up: head, run, value.
        const float bits =
            to.pos == p.pos + 1
                ? to.adjacent[p.ctx]
                : p.run_head + runs[(p.pos + 1 < 6 ? 0 : 64) + (to.pos - p.pos - 1)] + to.value0;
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
