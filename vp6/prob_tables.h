// Constant tables of the VP6 probability model and the coefficient band tables.
#pragma once

#include <cstdint>

namespace qdx {

// Coefficient probability updates, in read order.
extern const uint8_t kDcUpdateProbs[2][11];        // [plane][node]
extern const uint8_t kScanGroupUpdateProbs[64];    // [coefficient index]; 0 unused
extern const uint8_t kRunUpdateProbs[2][14];       // [run group][node]
extern const uint8_t kRunDefaultProbs[2][14];      // key-frame zero-run probabilities
extern const uint8_t kAcUpdateProbs[3][2][6][11];  // [context][plane][band][node]

// DC context adjustment of DC tree nodes 0 to 4: (p * mul + 128) >> 8, plus add.
extern const int16_t kDcContextMul[5][3];  // [node][context]
extern const int16_t kDcContextAdd[5][3];

extern const uint8_t kDefaultScanGroups[64];

// Motion-vector probabilities, [component 0 = x, 1 = y].
extern const uint8_t kMvUpdateLongProbs[2];
extern const uint8_t kMvUpdateSignProbs[2];
extern const uint8_t kMvUpdateShortProbs[2][7];
extern const uint8_t kMvUpdateLongBitProbs[2][8];
extern const uint8_t kMvDefaultLongProbs[2];
extern const uint8_t kMvDefaultSignProbs[2];
extern const uint8_t kMvDefaultShortProbs[2][7];
extern const uint8_t kMvDefaultLongBitProbs[2][8];

// Mode statistics in storage order: B[t] at t, A[t] at 10 + t, per vector context.
extern const uint8_t kDefaultModeStats[3][20];
// Presets as pairs {A[t], B[t]}, [vector context][preset][t].
extern const uint8_t kModeStatsPresets[3][16][10][2];

// AC band of each coefficient index 0 to 64 (index 0 is never looked up).
extern const uint8_t kBoolBandTable[65];
extern const uint8_t kHuffmanBandTable[65];

}  // namespace qdx
