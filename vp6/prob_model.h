// VP6 probability model: the adaptive tables, their per-frame updates and the scan order.
#pragma once

#include <cstdint>

namespace qdx {

struct BoolDecoder;
struct Vp6Core;

// Every table persists from frame to frame; key frames reset some of them. Probabilities are
// the chance out of 256 that the boolean decoder returns 0.
struct ProbTables {
  uint8_t dc_probs[2][11];            // [plane][node]
  uint8_t ac_probs[2][3][6][11];      // [plane][context][band][node]
  uint8_t dc_context_probs[2][3][5];  // derived from dc_probs nodes 0..4
  uint8_t run_probs[2][14];           // [run group: index < 6, index >= 6][node]
  uint8_t transform_scan[64];         // input position of the i-th decoded coefficient
  uint8_t band_table[65];             // AC band of each coefficient index
  uint8_t scan_order[64];             // zigzag position of the i-th decoded coefficient
  uint8_t idct_class_table[64];       // transform class after i + 1 decoded coefficients
  uint8_t scan_groups[64];            // 4-bit group of zigzag positions 1..63
  uint8_t mv_sign_probs[2];           // [component 0 = x, 1 = y]
  uint8_t mv_long_probs[2];           // probability of the short form
  uint8_t mv_short_probs[2][7];
  uint8_t mv_long_bit_probs[2][8];
  uint8_t mode_stats[3][20];          // [vector context]: B[t] at t, A[t] at 10 + t
  uint8_t same_mode_probs[3][10];     // derived: [vector context][previous mode]
  uint8_t mode_tree_probs[3][10][9];  // derived: [vector context][previous mode][node]
};

// Inter frames: mode statistics updates for the three vector contexts, then the derived mode
// probabilities.
void prob_read_mode_stats(ProbTables& pt, BoolDecoder& bd);
void prob_derive_mode_probs(ProbTables& pt);
// One mode-statistics delta (0, +-4, +-8, 4 * literal, 12, 16, 20, 24).
int32_t prob_read_mode_delta(BoolDecoder& bd);

// Inter frames: motion-vector probability updates.
void prob_read_mv(ProbTables& pt, BoolDecoder& bd);

// Key frames: default vector probabilities, default mode statistics, default scan groups and
// the scan order built from them. The derived mode probabilities are left alone.
void prob_load_key(ProbTables& pt, int32_t version);

// Both kinds of frame: DC, scan, zero-run and AC updates (with the shared row D of key
// frames), then dc_context_probs.
void prob_read_coeff(ProbTables& pt, BoolDecoder& bd, bool key_frame, int32_t version);
void prob_derive_dc_context(ProbTables& pt);

// scan_order and idct_class_table from scan_groups; versions above 6 count one past the
// highest position.
void prob_build_scan_order(ProbTables& pt, int32_t version);

// transform_scan[i] = position_map[scan_order[i]].
void prob_build_transform_scan(ProbTables& pt, const uint8_t* position_map);

void prob_load_band_table(ProbTables& pt, bool huffman);

// Frame-driver steps on the decoder state (first partition, `core.bool_dec[0]`).
void prob_read_mode_updates(Vp6Core& core);   // inter frames, with the derived probabilities
void prob_read_mv_updates(Vp6Core& core);     // inter frames
void prob_load_key_defaults(Vp6Core& core);   // key frames
void prob_read_coeff_updates(Vp6Core& core);  // both
void prob_build_transform_scan(Vp6Core& core);

}  // namespace qdx
