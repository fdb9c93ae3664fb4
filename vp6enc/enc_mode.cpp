// Mode and vector probability updates: per vector context the preset of mode statistics that
// codes the frame's modes in the fewest bits, and vector probabilities fitted to the frame's
// coded vectors, each only when it beats what is in force.
#include <cstdint>

#include "vp6/prob_model.h"
#include "vp6/prob_tables.h"
#include "vp6enc/enc_internal.h"
#include "vp6enc/enc_stats.h"
#include "vp6enc/syntax.h"

namespace qdx {
namespace {

// Bits of the modes counted under context v with the probabilities of `pt`.
float context_bits(const ProbTables& pt, int v, const uint32_t (&counts)[10][10]) {
  float bits = 0;
  for (int t = 0; t < 10; ++t)
    for (int m = 0; m < 10; ++m)
      if (counts[t][m]) bits += static_cast<float>(counts[t][m]) * enc_mode_bits(pt, v, t, m);
  return bits;
}

struct Tally {
  uint32_t n[2] = {0, 0};
  void add(uint32_t bit) { ++n[bit ? 1 : 0]; }
  float bits(uint8_t p) const {
    return static_cast<float>(n[0]) * enc_bit_cost(0, p) +
           static_cast<float>(n[1]) * enc_bit_cost(1, p);
  }
};

struct VectorTallies {
  Tally long_form, sign, short_tree[7], long_bits[8];
};

// The decisions of one coded component, as the writer codes them.
void tally_component(VectorTallies& t, int32_t value) {
  const uint32_t m = static_cast<uint32_t>(value < 0 ? -value : value);
  t.long_form.add(m >= 8);
  if (m < 8) {
    t.short_tree[0].add(m >= 4);
    if (m < 4) {
      t.short_tree[1].add(m >= 2);
      t.short_tree[m < 2 ? 2 : 3].add(m & 1);
    } else {
      t.short_tree[4].add(m >= 6);
      t.short_tree[m < 6 ? 5 : 6].add(m & 1);
    }
  } else {
    for (int bit : {0, 1, 2, 7, 6, 5, 4}) t.long_bits[bit].add((m >> bit) & 1u);
    if (m & 0xF0u) t.long_bits[3].add((m >> 3) & 1u);
  }
  if (m != 0) t.sign.add(value < 0);
}

// The update of one probability: a 7-bit code, or kNoUpdate when keeping `current` is cheaper.
int16_t fit(const Tally& t, uint8_t current, uint8_t update_prob) {
  const uint32_t total = t.n[0] + t.n[1];
  if (total == 0) return kNoUpdate;
  const int32_t p = static_cast<int32_t>((int64_t{256} * t.n[0] + total / 2) / total);
  int16_t best = kNoUpdate;
  float best_bits = t.bits(current) + enc_bit_cost(0, update_prob);
  for (int32_t v = p / 2 - 2; v <= p / 2 + 2; ++v) {
    if (v < 0 || v > 127) continue;
    const float bits = t.bits(enc_prob7(v)) + enc_bit_cost(1, update_prob) + 7.0f;
    if (bits < best_bits) {
      best_bits = bits;
      best = static_cast<int16_t>(v);
    }
  }
  return best;
}

}  // namespace

void enc_choose_mv_updates(const ProbTables& current, const std::vector<MotionVector>& differences,
                           MvUpdates& u) {
  VectorTallies t[2];
  for (MotionVector d : differences) {
    tally_component(t[0], d.x);
    tally_component(t[1], d.y);
  }
  for (int c = 0; c < 2; ++c) {
    u.long_form[c] = fit(t[c].long_form, current.mv_long_probs[c], kMvUpdateLongProbs[c]);
    u.sign[c] = fit(t[c].sign, current.mv_sign_probs[c], kMvUpdateSignProbs[c]);
    for (int k = 0; k < 7; ++k)
      u.short_tree[c][k] =
          fit(t[c].short_tree[k], current.mv_short_probs[c][k], kMvUpdateShortProbs[c][k]);
    for (int k = 0; k < 8; ++k)
      u.long_bits[c][k] =
          fit(t[c].long_bits[k], current.mv_long_bit_probs[c][k], kMvUpdateLongBitProbs[c][k]);
  }
}

void enc_choose_mode_updates(const ProbTables& current, const uint32_t (&counts)[3][10][10],
                             ModeUpdates& u) {
  for (int v = 0; v < 3; ++v) {
    u.preset[v] = -1;
    u.send_deltas[v] = false;
    float best = context_bits(current, v, counts[v]) + enc_bit_cost(0, 174);
    for (int n = 0; n < 16; ++n) {
      ProbTables pt = current;
      for (int t = 0; t < 10; ++t) {
        pt.mode_stats[v][10 + t] = kModeStatsPresets[v][n][t][0];
        pt.mode_stats[v][t] = kModeStatsPresets[v][n][t][1];
      }
      prob_derive_mode_probs(pt);
      const float bits = context_bits(pt, v, counts[v]) + enc_bit_cost(1, 174) + 4.0f;
      if (bits < best) {
        best = bits;
        u.preset[v] = static_cast<int32_t>(n);
      }
    }
  }
}

}  // namespace qdx
