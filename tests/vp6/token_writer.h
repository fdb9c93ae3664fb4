// Test-only writer of boolean-coded blocks, tracking index and coefficient type like a coder.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/vp6/test_coder.h"
#include "vp6/prob_model.h"
#include "vp6/prob_tables.h"
#include "vp6/tokens.h"

namespace qdx::test {

// One syntax element of a block after its DC: a signed value, a zero run or the end.
struct Item {
  enum Kind { kValue, kRun, kEnd } kind;
  int32_t v;
};
inline Item val(int32_t v) { return {Item::kValue, v}; }
inline Item run(int32_t n) { return {Item::kRun, n}; }
inline Item eob() { return {Item::kEnd, 0}; }

// nodes[k] is the probability of tree node k (2..10 used).
inline void put_magnitude(BoolEncoder& e, const uint8_t* nodes, int32_t v) {
  if (v == 1) {
    e.put(0, nodes[2]);
    return;
  }
  e.put(1, nodes[2]);
  if (v <= 4) {
    e.put(0, nodes[3]);
    e.put(v > 2, nodes[4]);
    if (v > 2) e.put(static_cast<uint32_t>(v - 3), nodes[5]);
    return;
  }
  e.put(1, nodes[3]);
  int cat = 5;
  while (cat < 10 && v >= kTokenCategories[cat - 4].base) ++cat;
  if (cat <= 6) {
    e.put(0, nodes[6]);
    e.put(cat == 6, nodes[7]);
  } else if (cat <= 8) {
    e.put(1, nodes[6]);
    e.put(0, nodes[8]);
    e.put(cat == 8, nodes[9]);
  } else {
    e.put(1, nodes[6]);
    e.put(1, nodes[8]);
    e.put(cat == 10, nodes[10]);
  }
  const TokenCategory& c = kTokenCategories[cat - 5];
  const int32_t extra = v - c.base;
  for (int b = c.bits - 1, k = 0; b >= 0; --b, ++k) {
    e.put(static_cast<uint32_t>(extra >> b) & 1u, c.probs[k]);
  }
}

inline void put_signed(BoolEncoder& e, const uint8_t* nodes, int32_t v) {
  put_magnitude(e, nodes, v < 0 ? -v : v);
  e.put_half(v < 0);
}

inline void put_run(BoolEncoder& e, const uint8_t* r, int32_t n) {
  if (n <= 4) {
    e.put(0, r[0]);
    e.put(n > 2, r[1]);
    e.put(static_cast<uint32_t>(n > 2 ? n - 3 : n - 1), r[n > 2 ? 3 : 2]);
  } else if (n <= 8) {
    e.put(1, r[0]);
    e.put(0, r[4]);
    e.put(n > 6, r[5]);
    e.put(static_cast<uint32_t>(n > 6 ? n - 7 : n - 5), r[n > 6 ? 7 : 6]);
  } else {
    e.put(1, r[0]);
    e.put(1, r[4]);
    for (int j = 0; j < 6; ++j) e.put((static_cast<uint32_t>(n - 9) >> j) & 1u, r[8 + j]);
  }
}

// Writes a block with DC `dc` (0 codes the zero DC) in DC context `ctx`, then `items`.
inline void put_block(BoolEncoder& e, const ProbTables& pt, int plane, int ctx, int32_t dc,
                      const std::vector<Item>& items) {
  const uint8_t* q = pt.dc_context_probs[plane][ctx];
  const uint8_t* v = pt.dc_probs[plane];
  int type = 0;
  e.put(dc != 0, q[0]);
  if (dc != 0) {
    const uint8_t nodes[11] = {q[0], q[1], q[2], q[3], q[4], v[5], v[6], v[7], v[8], v[9], v[10]};
    put_signed(e, nodes, dc);
    type = (dc == 1 || dc == -1) ? 1 : 2;
  }
  int32_t i = 1;
  for (const Item& it : items) {
    if (i >= 64) break;
    const uint8_t* a = pt.ac_probs[plane][type][pt.band_table[i]];
    const bool node0 = i == 1 || type != 0;
    if (it.kind == Item::kEnd) {
      e.put(0, a[0]);
      e.put(0, a[1]);
      return;
    }
    if (it.kind == Item::kRun) {
      e.put(0, a[0]);
      e.put(1, a[1]);
      put_run(e, pt.run_probs[i < 6 ? 0 : 1], it.v);
      i += it.v;
      type = 0;
      continue;
    }
    if (node0) e.put(1, a[0]);
    put_signed(e, a, it.v);
    type = (it.v == 1 || it.v == -1) ? 1 : 2;
    ++i;
  }
}

// Probabilities 1..255 in a fixed irregular pattern, so that a wrong table or node desyncs.
inline void fill_irregular(ProbTables& pt, uint32_t seed) {
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return static_cast<uint8_t>(1 + (seed >> 16) % 255);
  };
  for (auto& a : pt.dc_probs)
    for (auto& x : a) x = next();
  for (auto& a : pt.ac_probs)
    for (auto& b : a)
      for (auto& c : b)
        for (auto& x : c) x = next();
  for (auto& a : pt.run_probs)
    for (auto& x : a) x = next();
  prob_derive_dc_context(pt);
}

}  // namespace qdx::test
