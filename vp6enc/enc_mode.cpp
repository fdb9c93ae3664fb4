// Mode probability updates: per vector context, the preset of mode statistics that codes the
// frame's modes in the fewest bits, when it beats the statistics in force.
#include "vp6/prob_tables.h"
#include "vp6enc/enc_internal.h"
#include "vp6enc/enc_stats.h"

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

}  // namespace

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
