// Probability model: defaults, per-frame updates, derived probabilities and the scan order.
#include "vp6/prob_model.h"

#include <cstring>

#include "vp6/bool_decoder.h"
#include "vp6/dequant.h"
#include "vp6/prob_tables.h"
#include "vp6/records.h"

namespace qdx {

namespace {

// A probability read from the stream: a 7-bit literal v becomes 2v, or 1 when v is 0.
uint8_t read_prob7(BoolDecoder& bd) {
  const uint32_t v = bool_literal(bd, 7);
  // The result is 1 or an even value from 2 to 254, so it is never zero.
  return static_cast<uint8_t>(v == 0 ? 1 : v * 2);
}

// Adds in signed 32 bits because a delta can reach 508 either way: 250 + 24 gives 255, and 10 -
// 508 gives 0.
uint8_t add_clamped(uint8_t base, int32_t delta) {
  const int32_t v = int32_t{base} + delta;
  return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

}  // namespace

// The sign is read before the magnitude, and a zero first decision ends the read without either.
// The rest is a chain of decisions whose order is fixed by the stream, so no branch may be moved
// or skipped.
int32_t prob_read_mode_delta(BoolDecoder& bd) {
  if (bool_decode(bd, 205) == 0) return 0;
  const bool negative = bool_decode_half(bd) != 0;
  int32_t magnitude;
  if (bool_decode(bd, 171) == 0) {
    magnitude = bool_decode(bd, 83) == 0 ? 8 : 4;
  } else if (bool_decode(bd, 199) != 0) {
    magnitude = 4 * static_cast<int32_t>(bool_literal(bd, 7));
  } else if (bool_decode(bd, 140) != 0) {
    magnitude = 12;
  } else if (bool_decode(bd, 125) != 0) {
    magnitude = 16;
  } else if (bool_decode(bd, 104) != 0) {
    magnitude = 20;
  } else {
    magnitude = 24;
  }
  return negative ? -magnitude : magnitude;
}

// For each context an optional preset replaces the statistics, then optional deltas adjust
// whatever is there, so both can apply in one frame. Entries 0 to 9 of a row count one kind of
// event and 10 to 19 the other; column 0 of a preset fills the upper half.
void prob_read_mode_stats(ProbTables& pt, BoolDecoder& bd) {
  for (int c = 0; c < 3; ++c) {
    uint8_t* stats = pt.mode_stats[c];
    if (bool_decode(bd, 174) != 0) {
      const uint32_t n = bool_literal(bd, 4);
      for (int t = 0; t < 10; ++t) {
        stats[10 + t] = kModeStatsPresets[c][n][t][0];
        stats[t] = kModeStatsPresets[c][n][t][1];
      }
    }
    if (bool_decode(bd, 254) != 0) {
      for (int t = 0; t < 10; ++t) {
        // The upper-half delta comes first in the stream for each type; swapping these two
        // statements would misread the frame.
        stats[10 + t] = add_clamped(stats[10 + t], prob_read_mode_delta(bd));
        stats[t] = add_clamped(stats[t], prob_read_mode_delta(bd));
      }
    }
  }
  // Runs even when nothing was updated, because a key frame resets the statistics without deriving
  // the probabilities from them.
  prob_derive_mode_probs(pt);
}

void prob_derive_mode_probs(ProbTables& pt) {
  for (int c = 0; c < 3; ++c) {
    const uint8_t* b = pt.mode_stats[c];
    const uint8_t* a = pt.mode_stats[c] + 10;
    for (int t = 0; t < 10; ++t) {
      // Falls as a[t] grows against b[t] and stays within 1 to 255: a = 9, b = 0 gives 255 - 229 =
      // 26, and a = 0 gives 255.
      pt.same_mode_probs[c][t] =
          static_cast<uint8_t>(255u - (255u * a[t]) / (uint32_t{a[t]} + b[t] + 1u));

      uint32_t p[10];
      // Scaling by 100 keeps the + 1 in the divisors, which prevents division by zero, from
      // distorting small counts.
      for (int k = 0; k < 10; ++k) p[k] = 100u * b[k];
      // Type t itself has no weight in its own tree, since the same-mode probability already
      // covers it.
      p[t] = 0;
      const uint32_t p02 = p[0] + p[2];
      const uint32_t p34 = p[3] + p[4];
      const uint32_t p0234 = p02 + p34;
      const uint32_t p17 = p[1] + p[7];
      const uint32_t p56 = p[5] + p[6];
      const uint32_t p89 = p[8] + p[9];
      const uint32_t p5689 = p56 + p89;
      const uint32_t p156789 = p17 + p5689;
      uint32_t s = 0;
      for (uint32_t w : p) s += w;
      // Each quotient is below 255, so every node fits a byte.
      uint8_t* node = pt.mode_tree_probs[c][t];
      // Each node holds the share of its subtree's weight that lies in the first branch. With p[0]
      // = 300 and p[2] = 100, node 3 is 1 + 76500 / 401 = 191; an empty subtree gives 1.
      node[0] = static_cast<uint8_t>(1u + 255u * p0234 / (s + 1u));
      node[1] = static_cast<uint8_t>(1u + 255u * p02 / (p0234 + 1u));
      node[2] = static_cast<uint8_t>(1u + 255u * p17 / (p156789 + 1u));
      node[3] = static_cast<uint8_t>(1u + 255u * p[0] / (p02 + 1u));
      node[4] = static_cast<uint8_t>(1u + 255u * p[3] / (p34 + 1u));
      node[5] = static_cast<uint8_t>(1u + 255u * p[1] / (p17 + 1u));
      node[6] = static_cast<uint8_t>(1u + 255u * p56 / (p5689 + 1u));
      node[7] = static_cast<uint8_t>(1u + 255u * p[5] / (p56 + 1u));
      node[8] = static_cast<uint8_t>(1u + 255u * p[8] / (p89 + 1u));
    }
  }
}

// The stream interleaves the long and sign updates per component, then sends the short
// probabilities of both components, then the long-bit ones. A probability without an update keeps
// its value from earlier frames.
void prob_read_mv(ProbTables& pt, BoolDecoder& bd) {
  for (int c = 0; c < 2; ++c) {
    if (bool_decode(bd, kMvUpdateLongProbs[c]) != 0) pt.mv_long_probs[c] = read_prob7(bd);
    if (bool_decode(bd, kMvUpdateSignProbs[c]) != 0) pt.mv_sign_probs[c] = read_prob7(bd);
  }
  for (int c = 0; c < 2; ++c) {
    for (int i = 0; i < 7; ++i) {
      if (bool_decode(bd, kMvUpdateShortProbs[c][i]) != 0) pt.mv_short_probs[c][i] = read_prob7(bd);
    }
  }
  for (int c = 0; c < 2; ++c) {
    for (int i = 0; i < 8; ++i) {
      if (bool_decode(bd, kMvUpdateLongBitProbs[c][i]) != 0) {
        pt.mv_long_bit_probs[c][i] = read_prob7(bd);
      }
    }
  }
}

// Leaves the DC, AC and run probabilities to prob_read_coeff, which sets them itself in a key
// frame. The scan order is rebuilt here because that function does so only when the stream carries
// new groups.
void prob_load_key(ProbTables& pt, int32_t version) {
  std::memcpy(pt.mv_long_probs, kMvDefaultLongProbs, sizeof pt.mv_long_probs);
  std::memcpy(pt.mv_sign_probs, kMvDefaultSignProbs, sizeof pt.mv_sign_probs);
  std::memcpy(pt.mv_short_probs, kMvDefaultShortProbs, sizeof pt.mv_short_probs);
  std::memcpy(pt.mv_long_bit_probs, kMvDefaultLongBitProbs, sizeof pt.mv_long_bit_probs);
  std::memcpy(pt.mode_stats, kDefaultModeStats, sizeof pt.mode_stats);
  std::memcpy(pt.scan_groups, kDefaultScanGroups, sizeof pt.scan_groups);
  prob_build_scan_order(pt, version);
}

void prob_read_coeff(ProbTables& pt, BoolDecoder& bd, bool key_frame, int32_t version) {
  // Row D is shared by the DC and the AC updates: in a key frame a node without an update
  // takes the value last read for the same node number in this frame, or 128.
  uint8_t d[11];
  std::memset(d, 128, sizeof d);

  for (int p = 0; p < 2; ++p) {
    for (int n = 0; n < 11; ++n) {
      if (bool_decode(bd, kDcUpdateProbs[p][n]) != 0) {
        d[n] = read_prob7(bd);
        pt.dc_probs[p][n] = d[n];
      } else if (key_frame) {
        // If plane 0 read 200 for node 3 and plane 1 has no update there, plane 1 also gets 200.
        // In an inter frame the old probability stays instead.
        pt.dc_probs[p][n] = d[n];
      }
    }
  }

  // Must precede the run updates below, which overwrite single defaults.
  if (key_frame) std::memcpy(pt.run_probs, kRunDefaultProbs, sizeof pt.run_probs);

  if (bool_decode(bd, 128) != 0) {
    // Position 0 is skipped because the scan order puts it first whatever its group.
    for (int i = 1; i < 64; ++i) {
      if (bool_decode(bd, kScanGroupUpdateProbs[i]) != 0) {
        pt.scan_groups[i] = static_cast<uint8_t>(bool_literal(bd, 4));
      }
    }
    prob_build_scan_order(pt, version);
  }

  for (int g = 0; g < 2; ++g) {
    for (int n = 0; n < 14; ++n) {
      if (bool_decode(bd, kRunUpdateProbs[g][n]) != 0) pt.run_probs[g][n] = read_prob7(bd);
    }
  }

  // Read order is context-major; the table is plane-major.
  for (int c = 0; c < 3; ++c) {
    // Row d still holds what the DC loop left, so it must not be reset between the two.
    for (int p = 0; p < 2; ++p) {
      for (int b = 0; b < 6; ++b) {
        for (int n = 0; n < 11; ++n) {
          if (bool_decode(bd, kAcUpdateProbs[c][p][b][n]) != 0) {
            d[n] = read_prob7(bd);
            pt.ac_probs[p][c][b][n] = d[n];
          } else if (key_frame) {
            pt.ac_probs[p][c][b][n] = d[n];
          }
        }
      }
    }
  }

  // Needs the final DC probabilities, so it comes after their updates.
  prob_derive_dc_context(pt);
}

void prob_derive_dc_context(ProbTables& pt) {
  for (int p = 0; p < 2; ++p) {
    for (int c = 0; c < 3; ++c) {
      for (int j = 0; j < 5; ++j) {
        // Fixed-point scaling by a 256th with rounding: a probability of 101 with multiplier 128
        // gives 13056 >> 8 = 51 before the addend. The clamp that follows keeps the result a
        // nonzero byte.
        int32_t v =
            ((int32_t{pt.dc_probs[p][j]} * kDcContextMul[j][c] + 128) >> 8) + kDcContextAdd[j][c];
        v = v < 1 ? 1 : (v > 255 ? 255 : v);
        pt.dc_context_probs[p][c][j] = static_cast<uint8_t>(v);
      }
    }
  }
}

// Orders positions by group, and by ascending position within a group: if positions 1, 2 and 3
// have groups 5, 0 and 5, then 2 comes before 1, and 1 before 3.
void prob_build_scan_order(ProbTables& pt, int32_t version) {
  int n = 0;
  pt.scan_order[n++] = 0;
  // Groups are 4-bit values, so every position 1..63 lands in exactly one pass.
  for (uint8_t g = 0; g < 16; ++g) {
    for (int k = 1; k < 64; ++k) {
      if ((pt.scan_groups[k] & 15u) == g) pt.scan_order[n++] = static_cast<uint8_t>(k);
    }
  }
  const uint8_t extra = version > 6 ? 1 : 0;
  uint8_t highest = 0;
  for (int i = 0; i < 64; ++i) {
    // The running maximum tells how far into the block the first i + 1 scan entries reach. A scan
    // starting 0, 1, 8, 2 gives 0, 1, 8, 8, or 1, 2, 9, 9 for versions above 6.
    if (pt.scan_order[i] > highest) highest = pt.scan_order[i];
    pt.idct_class_table[i] = static_cast<uint8_t>(highest + extra);
  }
}

// Stores the two mappings already combined, so it has to run again after either the scan order or
// the position map changes.
void prob_build_transform_scan(ProbTables& pt, const uint8_t* position_map) {
  // The mask keeps a map entry that is not a position from sending a coefficient out of the block.
  for (int i = 0; i < 64; ++i) {
    pt.transform_scan[i] = static_cast<uint8_t>(position_map[pt.scan_order[i] & 63u] & 63u);
  }
}

void prob_load_band_table(ProbTables& pt, bool huffman) {
  std::memcpy(pt.band_table, huffman ? kHuffmanBandTable : kBoolBandTable, sizeof pt.band_table);
}

void prob_read_mode_updates(Vp6Core& core) { prob_read_mode_stats(core.probs, core.bool_dec[0]); }

void prob_read_mv_updates(Vp6Core& core) { prob_read_mv(core.probs, core.bool_dec[0]); }

void prob_load_key_defaults(Vp6Core& core) { prob_load_key(core.probs, core.version); }

void prob_read_coeff_updates(Vp6Core& core) {
  prob_read_coeff(core.probs, core.bool_dec[0], core.is_inter == 0, core.version);
}

void prob_build_transform_scan(Vp6Core& core) {
  prob_build_transform_scan(core.probs, core.quant->position_map);
}

}  // namespace qdx
