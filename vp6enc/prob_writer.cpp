// Probability updates of every kind: mode statistics, motion vectors, coefficients.
#include "vp6/prob_model.h"
#include "vp6/prob_tables.h"
#include "vp6enc/syntax.h"

namespace qdx {
namespace {

// Codes probability updates and applies them to the ProbTables in the same pass. update7 handles
// the 7-bit kinds, while mode statistics change by presets and signed deltas. enc_mv_updates and
// enc_coeff_updates check their fields before coding the first bit. enc_mode_updates checks as it
// goes, so after an error the encoder and tables may already hold part of the update and the
// caller must discard both. The mode and coefficient functions end by deriving the tables that
// depend on the new values.
bool valid7(int16_t v) { return v >= kNoUpdate && v <= 127; }

// An update flag with probability p and, when set, the 7-bit code. Answers the new
// probability, or 0 when there is no update.
uint8_t update7(BoolEncoder& e, int16_t v, uint32_t p) {
  bool_encode(e, v >= 0, p);
  // Zero is free to mean no update because enc_prob7 yields 1 for code 0 and otherwise 2 to 254.
  if (v < 0) return 0;
  bool_encode_literal(e, static_cast<uint32_t>(v), 7);
  return enc_prob7(v);
}

uint8_t clamp_byte(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

}  // namespace

int32_t enc_mode_delta(BoolEncoder& e, int32_t delta) {
  if (delta == 0) {
    bool_encode(e, 0, 205);
    return kWriteOk;
  }
  const int32_t m = delta < 0 ? -delta : delta;
  // These six magnitudes have short codes. Other multiples of 4 up to 508 are sent as a 7-bit
  // quarter, so 28 goes out as 7. Taking -16 through the code gives 1, sign 1, then 1, 0, 0, 1.
  const bool table = m == 4 || m == 8 || m == 12 || m == 16 || m == 20 || m == 24;
  if (!table && (m % 4 != 0 || m / 4 > 127)) return kWriteUnrepresentable;
  bool_encode(e, 1, 205);
  bool_encode_half(e, delta < 0 ? 1 : 0);
  if (m == 4 || m == 8) {
    bool_encode(e, 0, 171);
    bool_encode(e, m == 4 ? 1 : 0, 83);
    return kWriteOk;
  }
  bool_encode(e, 1, 171);
  if (!table) {
    bool_encode(e, 1, 199);
    bool_encode_literal(e, static_cast<uint32_t>(m / 4), 7);
    return kWriteOk;
  }
  bool_encode(e, 0, 199);
  bool_encode(e, m == 12, 140);
  if (m == 12) return kWriteOk;
  bool_encode(e, m == 16, 125);
  if (m == 16) return kWriteOk;
  // Only 20 and 24 are left here, so a 0 means 24.
  bool_encode(e, m == 20, 104);
  return kWriteOk;
}

int32_t enc_mode_updates(BoolEncoder& e, ProbTables& pt, const ModeUpdates& u) {
  for (int c = 0; c < 3; ++c) {
    if (u.preset[c] < -1 || u.preset[c] > 15) return kWriteBadField;
    bool_encode(e, u.preset[c] >= 0, 174);
    if (u.preset[c] >= 0) {
      bool_encode_literal(e, static_cast<uint32_t>(u.preset[c]), 4);
      for (int t = 0; t < 10; ++t) {
        // The first number of a preset pair goes to the upper half of the statistics, the second
        // to the lower half; the deltas below use the same A and B layout.
        pt.mode_stats[c][10 + t] = kModeStatsPresets[c][u.preset[c]][t][0];
        pt.mode_stats[c][t] = kModeStatsPresets[c][u.preset[c]][t][1];
      }
    }
    // Deltas come after the preset and add to it, so one context can use both in the same frame.
    bool_encode(e, u.send_deltas[c] ? 1 : 0, 254);
    if (!u.send_deltas[c]) continue;
    for (int t = 0; t < 10; ++t) {
      for (int k = 0; k < 2; ++k) {  // A then B
        if (const int32_t r = enc_mode_delta(e, u.delta[c][t][k]); r != kWriteOk) return r;
        uint8_t& stat = k == 0 ? pt.mode_stats[c][10 + t] : pt.mode_stats[c][t];
        // The sum is clamped to a byte: 250 plus 16 is stored as 255.
        stat = clamp_byte(stat + u.delta[c][t][k]);
      }
    }
  }
  // Runs once, after all three contexts have their final statistics.
  prob_derive_mode_probs(pt);
  return kWriteOk;
}

int32_t enc_mv_updates(BoolEncoder& e, ProbTables& pt, const MvUpdates& u) {
  for (int c = 0; c < 2; ++c) {
    for (int16_t v : {u.long_form[c], u.sign[c]})
      if (!valid7(v)) return kWriteBadField;
    for (int16_t v : u.short_tree[c])
      if (!valid7(v)) return kWriteBadField;
    for (int16_t v : u.long_bits[c])
      if (!valid7(v)) return kWriteBadField;
  }
  // The order is fixed by the syntax: long-form and sign updates for both components, then both
  // short trees, then both sets of long bits. Merging these loops by component would change the
  // stream.
  for (int c = 0; c < 2; ++c) {
    if (uint8_t p = update7(e, u.long_form[c], kMvUpdateLongProbs[c])) pt.mv_long_probs[c] = p;
    if (uint8_t p = update7(e, u.sign[c], kMvUpdateSignProbs[c])) pt.mv_sign_probs[c] = p;
  }
  for (int c = 0; c < 2; ++c)
    for (int k = 0; k < 7; ++k)
      if (uint8_t p = update7(e, u.short_tree[c][k], kMvUpdateShortProbs[c][k]))
        pt.mv_short_probs[c][k] = p;
  for (int c = 0; c < 2; ++c)
    for (int k = 0; k < 8; ++k)
      if (uint8_t p = update7(e, u.long_bits[c][k], kMvUpdateLongBitProbs[c][k]))
        pt.mv_long_bit_probs[c][k] = p;
  return kWriteOk;
}

int32_t enc_coeff_updates(BoolEncoder& e, ProbTables& pt, const CoeffUpdates& u, bool key,
                          int32_t version) {
  for (const auto& plane : u.dc)
    for (int16_t v : plane)
      if (!valid7(v)) return kWriteBadField;
  for (const auto& group : u.run)
    for (int16_t v : group)
      if (!valid7(v)) return kWriteBadField;
  for (const auto& ctx : u.ac)
    for (const auto& plane : ctx)
      for (const auto& band : plane)
        for (int16_t v : band)
          if (!valid7(v)) return kWriteBadField;
  // Position 0 is neither checked nor sent; groups exist for positions 1 to 63 only.
  for (int i = 1; i < 64; ++i)
    if (u.scan_groups[i] < kNoUpdate || u.scan_groups[i] > 15) return kWriteBadField;

  // One row shared by the DC and AC updates: in key frames a node without an update takes
  // the last value sent for that node in this frame, or 128.
  uint8_t d[11];
  for (uint8_t& v : d) v = 128;
  for (int p = 0; p < 2; ++p)
    for (int n = 0; n < 11; ++n) {
      // In a key frame, code 50 for node 3 of plane 0 stores 100, and plane 1 then takes 100 for
      // node 3 if it has no update of its own.
      if (uint8_t v = update7(e, u.dc[p][n], kDcUpdateProbs[p][n])) {
        d[n] = v;
        pt.dc_probs[p][n] = v;
      } else if (key) {
        pt.dc_probs[p][n] = d[n];
      }
    }
  // Key frames load the run defaults before the run updates below, which then overwrite single
  // nodes. Run nodes do not use the shared row.
  if (key)
    for (int g = 0; g < 2; ++g)
      for (int n = 0; n < 14; ++n) pt.run_probs[g][n] = kRunDefaultProbs[g][n];
  bool_encode(e, u.send_scan ? 1 : 0, 128);
  if (u.send_scan) {
    for (int i = 1; i < 64; ++i) {
      const bool set = u.scan_groups[i] >= 0;
      bool_encode(e, set, kScanGroupUpdateProbs[i]);
      if (set) {
        bool_encode_literal(e, static_cast<uint32_t>(u.scan_groups[i]), 4);
        pt.scan_groups[i] = static_cast<uint8_t>(u.scan_groups[i]);
      }
    }
    // The order is rebuilt only after all groups are stored; without the scan flag the previous
    // order stays.
    prob_build_scan_order(pt, version);
  }
  for (int g = 0; g < 2; ++g)
    for (int n = 0; n < 14; ++n)
      if (uint8_t v = update7(e, u.run[g][n], kRunUpdateProbs[g][n])) pt.run_probs[g][n] = v;
  // The stream goes context first, then plane, while the table is indexed plane first. The shared
  // row still holds the values left by the DC loops, so this order also decides what key frames
  // inherit.
  for (int c = 0; c < 3; ++c)
    for (int p = 0; p < 2; ++p)
      for (int b = 0; b < 6; ++b)
        for (int n = 0; n < 11; ++n) {
          if (uint8_t v = update7(e, u.ac[c][p][b][n], kAcUpdateProbs[c][p][b][n])) {
            d[n] = v;
            pt.ac_probs[p][c][b][n] = v;
          } else if (key) {
            pt.ac_probs[p][c][b][n] = d[n];
          }
        }
  prob_derive_dc_context(pt);
  return kWriteOk;
}

// The arrays need an explicit fill, since a zero would be a real update that sets the probability
// to 1.
CoeffUpdates::CoeffUpdates() {
  for (auto& plane : dc)
    for (int16_t& v : plane) v = kNoUpdate;
  for (auto& ctx : ac)
    for (auto& plane : ctx)
      for (auto& band : plane)
        for (int16_t& v : band) v = kNoUpdate;
  for (auto& group : run)
    for (int16_t& v : group) v = kNoUpdate;
  for (int16_t& v : scan_groups) v = kNoUpdate;
}

MvUpdates::MvUpdates() {
  for (int c = 0; c < 2; ++c) {
    long_form[c] = sign[c] = kNoUpdate;
    for (int16_t& v : short_tree[c]) v = kNoUpdate;
    for (int16_t& v : long_bits[c]) v = kNoUpdate;
  }
}

}  // namespace qdx
