// Constant tables of the reconstruction kernels: filter taps and per-quantiser limits.
#pragma once

#include <cstdint>

namespace qdx {

inline constexpr int kFilterBanks = 17;

// Four-tap sets [bank][fraction in eighths] weighing the samples at -1, 0, +1, +2.
extern const int16_t kBicubicTaps[kFilterBanks][8][4];
// Two-tap sets [fraction in eighths] weighing the samples at 0 and +1.
extern const int16_t kBilinearTaps[8][2];

// Per-quantiser edge limit of the strong deblocking filter (luma and chroma alike).
inline constexpr const int32_t kEdgeLimit[64] = {
    25, 25, 25, 25, 24, 23, 23, 23, 23, 23, 23, 22, 22, 22, 22, 22, 22, 19, 19, 19, 19, 18,
    18, 18, 18, 18, 18, 18, 15, 15, 15, 15, 14, 14, 14, 14, 13, 13, 11, 11, 11, 11, 11, 11,
    10, 10, 10, 10, 10, 10, 9,  7,  7,  7,  7,  7,  6,  6,  5,  4,  3,  3,  3,  3,
};

// Loop-filter limit by quantiser index.
inline constexpr const int16_t kLoopFilterLimit[64] = {
    14, 14, 13, 13, 12, 12, 10, 10, 10, 10, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,
    8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8, 8, 8, 8, 7, 7, 7, 7, 7, 7, 6, 6,
    6,  6,  6,  6,  5,  5,  5,  5,  4,  4,  4, 4, 4, 4, 4, 3, 3, 3, 3, 2,
};

// Natural (raster) position of each zigzag index.
inline constexpr uint8_t kZigzag[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

// The coefficient block's layout, the one every transform reads: input (row r, column c) is kept
// at 8 * c + r, so that input column c is the eight values from 8 * c on and the SIMD first pass
// loads each column with one 16-byte load. The dequantisation factors follow the same layout.
constexpr uint8_t coeff_slot(int raster) {
  return static_cast<uint8_t>((raster & 7) * 8 + ((raster >> 3) & 7));
}
// The raster input of each slot (the layout is a transpose, so the map is its own inverse).
constexpr uint8_t coeff_slot_raster(int slot) { return coeff_slot(slot); }

// The slot of each zigzag index: where the token decoders write the index's coefficient.
struct ZigzagSlots {
  uint8_t slot[64];
};
constexpr ZigzagSlots zigzag_slots() {
  ZigzagSlots z{};
  for (int i = 0; i < 64; ++i) z.slot[i] = coeff_slot(kZigzag[i]);
  return z;
}
inline constexpr ZigzagSlots kZigzagSlots = zigzag_slots();
inline constexpr const uint8_t* kZigzagSlot = kZigzagSlots.slot;

// Clears the coefficients of zigzag indices 0 to K - 1.
template <int K>
inline void clear_zigzag_prefix(int16_t* coeffs) {
  for (int i = 0; i < K; ++i) coeffs[kZigzagSlots.slot[i]] = 0;
}

inline constexpr uint16_t kIdctC1 = 64277, kIdctC2 = 60547, kIdctC3 = 54491, kIdctC4 = 46341,
                          kIdctC5 = 36410, kIdctC6 = 25080, kIdctC7 = 12785;
inline constexpr int32_t kIdctRounding = 8;

// cos(k * pi / 16) * 65536 in c[k] for k = 1..7 (c[0] is unused), and the final rounding term.
struct IdctConstants {
  uint16_t c[8];
  int32_t rounding;
};
inline constexpr IdctConstants kIdctConstants = {
    {0, kIdctC1, kIdctC2, kIdctC3, kIdctC4, kIdctC5, kIdctC6, kIdctC7}, kIdctRounding};

// Saturation to 0..255 for indices -256..511, stored from -256 (kClamp points at index 0).
struct ClampTable {
  uint8_t v[768];
};
inline constexpr ClampTable kClampTable = [] {
  ClampTable t{};
  for (int i = -256; i < 512; ++i)
    t.v[i + 256] = static_cast<uint8_t>(i < 0 ? 0 : (i > 255 ? 255 : i));
  return t;
}();
inline constexpr const uint8_t* kClamp = kClampTable.v + 256;

}  // namespace qdx
