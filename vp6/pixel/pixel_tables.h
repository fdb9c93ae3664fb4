// Constant tables of the reconstruction kernels: filter taps and per-quantiser limits.
#pragma once

#include <cstdint>

namespace qdx {

inline constexpr int kFilterBanks = 17;

// Four-tap sets [bank][fraction in eighths] weighing the samples at -1, 0, +1, +2.
extern const int16_t kBicubicTaps[kFilterBanks][8][4];
// Two-tap sets [fraction in eighths] weighing the samples at 0 and +1.
extern const int16_t kBilinearTaps[8][2];

extern const int32_t kEdgeLimit[64];
extern const int16_t kLoopFilterLimit[64];

// Natural (raster) position of each zigzag index.
inline constexpr uint8_t kZigzag[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

inline constexpr uint16_t kIdctC1 = 64277, kIdctC2 = 60547, kIdctC3 = 54491, kIdctC4 = 46341,
                          kIdctC5 = 36410, kIdctC6 = 25080, kIdctC7 = 12785;
inline constexpr int32_t kIdctRounding = 8;

}  // namespace qdx
