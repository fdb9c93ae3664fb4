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
extern const uint8_t kZigzag[64];

inline constexpr uint16_t kIdctC1 = 64277, kIdctC2 = 60547, kIdctC3 = 54491, kIdctC4 = 46341,
                          kIdctC5 = 36410, kIdctC6 = 25080, kIdctC7 = 12785;
inline constexpr int32_t kIdctRounding = 8;

}  // namespace qdx
