// Gaussian noise on the luma plane: the process-wide noise table and its two generators.
#pragma once

#include <cstdint>

#include "vp6/pixel/pixel_ops.h"

namespace qdx {

inline constexpr int32_t kNoiseMaxWidth = kNoiseTableSize - 256;  // 4096
inline constexpr uint32_t kNoiseSeed = 6636643;
// Computed in double precision the pool holds 252 to 258 values; room is kept for more.
inline constexpr int32_t kNoisePoolCapacity = 320;

// Minimal standard multiplicative congruential generator: s = 16807 s mod (2^31 - 1).
struct ParkMiller {
  uint32_t state = kNoiseSeed;
  uint32_t next() {
    state = static_cast<uint32_t>((uint64_t{16807} * state) % 2147483647u);
    return state;
  }
};

// The two process-wide generators, started at kNoiseSeed and never reset.
ParkMiller& noise_table_random();
ParkMiller& noise_row_random();

// The process-wide table that add_noise_c reads: the noise_table of PixelOps.
int16_t* noise_table();

// Fills pool with the byte values of the Gaussian pool for quantiser q (zero-padded up to
// 256) and answers how many values were appended before the padding.
int32_t noise_build_pool(int32_t q, int8_t (&pool)[kNoisePoolCapacity]);

// Rebuilds the first width + 256 entries of the table (width capped at kNoiseMaxWidth);
// draws width + 256 values from the table generator.
void noise_build_table(int32_t width, int32_t q);

// Adds noise to count rows starting at row; one row-generator draw per row, whole groups of
// eight samples while x < width.
void add_noise_c(uint8_t* row, int32_t width, int32_t count, int32_t stride);
void add_noise_sse2(uint8_t* row, int32_t width, int32_t count, int32_t stride);

}  // namespace qdx
