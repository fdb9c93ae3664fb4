// Probability model: key-frame defaults, per-frame updates, derived probabilities, scan order.
#include <cstring>

#include "tests/refdec/model/model.h"
#include "tests/refdec/model/model_tables.h"

namespace refdec {

// Keeps the adaptive probabilities and the coefficient order in the Model. The key-frame defaults
// come first; the readers then overwrite single entries in place, so an entry without an update
// keeps its earlier value. The readers share m.bd1, so they must be called in the order in which
// their parts stand in the stream. model_derive_mode_probs reads nothing and has to follow any
// change to mode_stats, just as model_rebuild_scan has to follow any change to scan_groups.
void model_load_key_defaults(Model& m) {
  for (int32_t comp = 0; comp < 2; ++comp) {
    const uint8_t* t = kMvDefaults[comp];
    m.mv_long[comp] = t[0];
    m.mv_sign[comp] = t[1];
    for (int32_t i = 0; i < 7; ++i) m.mv_short[comp][i] = t[2 + i];
    for (int32_t i = 0; i < 8; ++i) m.mv_long_bits[comp][i] = t[9 + i];
  }
  for (int32_t c = 0; c < 3; ++c)
    for (int32_t i = 0; i < 20; ++i) m.mode_stats[c][i] = kDefaultModeStats[c][i];
  std::memcpy(m.scan_groups, kDefaultScanGroups, 64);
  // The class table depends on m.version, which must therefore be set before the defaults are
  // loaded.
  model_rebuild_scan(m);
}

// Sorts positions 1 to 63 by group, ascending within a group, behind the fixed position 0. Groups
// must lie in 0 to 15, or fewer than 64 entries are written. With just 1 and 5 in group 0 the
// order starts 0, 1, 5.
void model_rebuild_scan(Model& m) {
  int32_t n = 0;
  m.scan_order[n++] = 0;
  for (int32_t g = 0; g < 16; ++g)
    for (int32_t k = 1; k < 64; ++k)
      if (m.scan_groups[k] == g) m.scan_order[n++] = static_cast<uint8_t>(k);
  // Entry i becomes the highest position among the first i + 1 of the scan, plus one above version
  // 6. The order 0, 1, 5, 2 gives 0, 1, 5, 5, or 1, 2, 6, 6.
  int32_t largest = 0;
  for (int32_t i = 0; i < 64; ++i) {
    if (m.scan_order[i] > largest) largest = m.scan_order[i];
    m.idct_class_table[i] = static_cast<uint8_t>(largest + (m.version > 6 ? 1 : 0));
  }
}

namespace {
int32_t read_mode_delta(BoolDec& d) {
  if (!bool_decode(d, 205)) return 0;
  int32_t negative = bool_decode_half(d);
  int32_t mag;
  if (!bool_decode(d, 171)) {
    mag = bool_decode(d, 83) ? 4 : 8;
  } else if (bool_decode(d, 199)) {
    // The literal allows steps up to 508, beyond the range of a statistic, hence the clamp in the
    // caller.
    mag = 4 * bool_literal(d, 7);
  } else if (bool_decode(d, 140)) {
    mag = 12;
  } else if (bool_decode(d, 125)) {
    mag = 16;
  } else if (bool_decode(d, 104)) {
    mag = 20;
  } else {
    mag = 24;
  }
  return negative ? -mag : mag;
}
int32_t clamp_stat(int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; }
}  // namespace

void model_read_mode_stats(Model& m) {
  BoolDec& d = m.bd1;
  for (int32_t c = 0; c < 3; ++c) {
    // A preset replaces the whole row before the deltas are added to it. Its pairs are
    // interleaved, while mode_stats keeps the second of each pair in 0 to 9 and the first in 10 to
    // 19.
    if (bool_decode(d, 174)) {
      int32_t n = bool_literal(d, 4);
      for (int32_t t = 0; t < 10; ++t) {
        m.mode_stats[c][10 + t] = kModePresets[c][n][2 * t];
        m.mode_stats[c][t] = kModePresets[c][n][2 * t + 1];
      }
    }
    if (bool_decode(d, 254)) {
      for (int32_t t = 0; t < 10; ++t) {
        int32_t da = read_mode_delta(d);
        m.mode_stats[c][10 + t] = clamp_stat(m.mode_stats[c][10 + t] + da);
        int32_t db = read_mode_delta(d);
        m.mode_stats[c][t] = clamp_stat(m.mode_stats[c][t] + db);
      }
    }
  }
}

void model_derive_mode_probs(Model& m) {
  for (int32_t c = 0; c < 3; ++c) {
    const int32_t* B = m.mode_stats[c];
    const int32_t* A = m.mode_stats[c] + 10;
    for (int32_t t = 0; t < 10; ++t) {
      uint32_t a = static_cast<uint32_t>(A[t]);
      uint32_t b = static_cast<uint32_t>(B[t]);
      // The added 1 keeps the divisor above zero when both counts are zero. The result stays in 1
      // to 255: a = 255 with b = 0 gives 255 - 254 = 1.
      m.same_mode_probs[c][t] = static_cast<uint8_t>(255u - (255u * a) / (a + b + 1u));
      uint32_t P[10];
      for (int32_t k = 0; k < 10; ++k) P[k] = 100u * static_cast<uint32_t>(B[k]);
      // Must precede the sums: row t gives mode t itself no weight.
      P[t] = 0;
      uint32_t p02 = P[0] + P[2], p34 = P[3] + P[4], p0234 = p02 + p34;
      uint32_t p17 = P[1] + P[7], p56 = P[5] + P[6], p89 = P[8] + P[9];
      uint32_t p5689 = p56 + p89, p156789 = p17 + p5689;
      uint32_t s = 0;
      for (int32_t k = 0; k < 10; ++k) s += P[k];
      uint8_t* n = m.mode_tree_probs[c][t];
      auto node = [](uint32_t num, uint32_t den) {
        // As num never exceeds den, the result is 1 to 255. Two equal weights of 25500 give 1 +
        // 6502500 / 51001 = 128.
        return static_cast<uint8_t>(1u + 255u * num / (den + 1u));
      };
      n[0] = node(p0234, s);
      n[1] = node(p02, p0234);
      n[2] = node(p17, p156789);
      n[3] = node(P[0], p02);
      n[4] = node(P[3], p34);
      n[5] = node(P[1], p17);
      n[6] = node(p56, p5689);
      n[7] = node(P[5], p56);
      n[8] = node(P[8], p89);
    }
  }
}

void model_read_mv_probs(Model& m) {
  BoolDec& d = m.bd1;
  // Both components' first two entries come before either one's short tree, and the long bits come
  // last, so the loops cannot be merged.
  for (int32_t comp = 0; comp < 2; ++comp) {
    if (bool_decode(d, kMvUpdateProbs[comp][0])) m.mv_long[comp] = bool_prob7(d);
    if (bool_decode(d, kMvUpdateProbs[comp][1])) m.mv_sign[comp] = bool_prob7(d);
  }
  for (int32_t comp = 0; comp < 2; ++comp)
    for (int32_t i = 0; i < 7; ++i)
      if (bool_decode(d, kMvUpdateProbs[comp][2 + i])) m.mv_short[comp][i] = bool_prob7(d);
  for (int32_t comp = 0; comp < 2; ++comp)
    for (int32_t i = 0; i < 8; ++i)
      if (bool_decode(d, kMvUpdateProbs[comp][9 + i])) m.mv_long_bits[comp][i] = bool_prob7(d);
}

void model_read_coeff_probs(Model& m) {
  BoolDec& d = m.bd1;
  const bool key = m.is_inter == 0;
  // Last value read for each node. It carries over from plane to plane and on into the AC loop
  // without a reset, so on a key frame a node read as 90 for plane 0 and not updated for plane 1
  // is 90 there too.
  uint8_t D[11];
  for (auto& v : D) v = 128;
  for (int32_t p = 0; p < 2; ++p) {
    for (int32_t node = 0; node < 11; ++node) {
      if (bool_decode(d, kDcUpdateProbs[p][node])) {
        uint8_t v = bool_prob7(d);
        D[node] = v;
        m.dc_probs[p][node] = v;
      } else if (key) {
        m.dc_probs[p][node] = D[node];
      }
    }
  }
  // Has to come before the run updates below, which change these defaults.
  if (key) std::memcpy(m.run_probs, kRunDefaults, sizeof m.run_probs);
  if (bool_decode(d, 128)) {
    for (int32_t i = 1; i < 64; ++i)
      if (bool_decode(d, kScanUpdateProbs[i]))
        m.scan_groups[i] = static_cast<uint8_t>(bool_literal(d, 4));
    model_rebuild_scan(m);
  }
  for (int32_t g = 0; g < 2; ++g)
    for (int32_t node = 0; node < 14; ++node)
      if (bool_decode(d, kRunUpdateProbs[g][node])) m.run_probs[g][node] = bool_prob7(d);
  for (int32_t c = 0; c < 3; ++c)
    for (int32_t p = 0; p < 2; ++p)
      for (int32_t b = 0; b < 6; ++b)
        for (int32_t node = 0; node < 11; ++node) {
          if (bool_decode(d, kAcUpdateProbs[c][p][b][node])) {
            uint8_t v = bool_prob7(d);
            D[node] = v;
            m.ac_probs[p][c][b][node] = v;
          } else if (key) {
            m.ac_probs[p][c][b][node] = D[node];
          }
        }
  for (int32_t p = 0; p < 2; ++p)
    for (int32_t c = 0; c < 3; ++c)
      for (int32_t j = 0; j < 5; ++j) {
        // Derived anew on each call from the final dc_probs, so this follows the updates above.
        // Rounds to nearest, then clamps to keep a probability from becoming zero.
        int32_t v = ((m.dc_probs[p][j] * kDcContextM[j][c] + 128) >> 8) + kDcContextK[j][c];
        m.dc_context_probs[p][c][j] = static_cast<uint8_t>(v < 1 ? 1 : v > 255 ? 255 : v);
      }
}

}  // namespace refdec
