// Syntax shared by the VP6 decoder and the bitstream writer: modes, vectors, the coefficient
// contexts and the probability and code tables a frame is coded with. No decoder state here.
#pragma once

#include <cstdint>

#include "vp6/pixel/pixel_tables.h"

namespace qdx {

struct MotionVector {
  int16_t x;
  int16_t y;
};

inline bool operator==(MotionVector a, MotionVector b) { return a.x == b.x && a.y == b.y; }

// Macroblock modes.
enum : int32_t {
  kModeInterZero = 0,
  kModeIntra = 1,
  kModeInterCoded = 2,
  kModeInterNearest = 3,
  kModeInterNear = 4,
  kModeGoldenZero = 5,
  kModeGoldenCoded = 6,
  kModeFourVectors = 7,
  kModeGoldenNearest = 8,
  kModeGoldenNear = 9,
};

// Reference frame of each mode: 0 none (intra), 1 previous, 2 golden.
inline constexpr uint8_t kModeReference[10] = {1, 0, 1, 1, 1, 2, 2, 1, 2, 2};

// Nearest and near candidates of the current macroblock for one reference frame.
struct VectorCandidates {
  MotionVector nearest;
  MotionVector near;
  int32_t nearest_index;  // 0..11, 12 when none
};

// One entry of the above/left coefficient contexts (16 bytes).
struct ContextEntry {
  uint8_t nonzero;  // the block's DC token was not zero
  uint8_t pad0;
  int16_t ref;  // reference frame of the macroblock that last wrote it; 4 when none
  int16_t dc;   // that block's DC coefficient after prediction
  uint8_t pad1[10];
};
static_assert(sizeof(ContextEntry) == 16);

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

// Prefix-code trees rebuilt for every Huffman-coded frame, with their leaf weights.
inline constexpr int kHuffTokenSymbols = 12;
inline constexpr int kHuffRunSymbols = 9;
struct HuffmanCodes {
  uint16_t dc[2][2 * kHuffTokenSymbols];
  uint32_t dc_weights[2][kHuffTokenSymbols];
  uint16_t ac[36][2 * kHuffTokenSymbols];  // index (t * 2 + plane) * 6 + band
  uint32_t ac_weights[36][kHuffTokenSymbols];
  uint16_t run[2][2 * kHuffRunSymbols];
  uint32_t run_weights[2][kHuffRunSymbols];
};

// Zigzag position i to raster index (row * 8 + column) of the transform input. The decoder's
// coefficient blocks keep that input at coeff_slot(raster) (kZigzagSlot).
inline constexpr const uint8_t* kZigzagToRaster = kZigzag;

// Factor bases by quantiser index, before their factor of 4.
extern const uint8_t kDequantAcBase[64];
extern const uint8_t kDequantDcBase[64];

}  // namespace qdx
