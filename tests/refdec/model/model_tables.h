// Constant tables of the format, as the model decoder reads them.
#pragma once

#include <cstdint>

namespace refdec {

extern const uint8_t kDcUpdateProbs[2][11];
extern const uint8_t kScanUpdateProbs[64];
extern const uint8_t kRunUpdateProbs[2][14];
extern const uint8_t kRunDefaults[2][14];
extern const uint8_t kAcUpdateProbs[3][2][6][11];  // read order: context, plane, band
extern const int32_t kDcContextM[5][3];
extern const int32_t kDcContextK[5][3];
extern const uint8_t kDefaultScanGroups[64];
extern const uint8_t kMvUpdateProbs[2][17];  // long form, sign, short tree 0-6, long bits 0-7
extern const uint8_t kMvDefaults[2][17];
extern const uint8_t kDefaultModeStats[3][20];  // B[0..9], then A[0..9]
extern const uint8_t kModePresets[3][16][20];   // pairs (A, B)
extern const int32_t kAcDequant[64];
extern const int32_t kDcDequant[64];
extern const uint8_t kZigzag[64];
extern const int32_t kBicubicTaps[17][8][4];
extern const int32_t kLoopFilterLimit[64];
extern const uint8_t kBoolBand[65];
extern const uint8_t kHuffmanBand[65];

}  // namespace refdec
