// VP6 probability model: the adaptive tables, their per-frame updates and the scan order.
#pragma once

#include <cstdint>

#include "vp6/syntax.h"

namespace qdx {

struct BoolDecoder;
struct Vp6Core;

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
