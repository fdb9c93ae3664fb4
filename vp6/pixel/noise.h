// Gaussian noise on the luma plane: the noise table and the two process-wide generators.
#pragma once

#include <atomic>
#include <cstdint>

#include "vp6/pixel/pixel_ops.h"

namespace qdx {

inline constexpr int kNoiseTableSize = 4352;
inline constexpr int32_t kNoiseMaxWidth = kNoiseTableSize - 256;  // 4096
inline constexpr uint32_t kNoiseSeed = 6636643;
// Computed in double precision the pool holds 252 to 258 values; room is kept for more.
inline constexpr int32_t kNoisePoolCapacity = 320;

// Minimal standard multiplicative congruential generator: s = 16807 s mod (2^31 - 1).
// 2^31 is 1 modulo 2^31 - 1, so the product's high bits fold onto its low ones; their sum stays
// below twice the modulus.
constexpr uint32_t park_miller_step(uint32_t s) {
  const uint64_t x = uint64_t{16807} * s;
  const uint64_t r = (x & 0x7FFFFFFFu) + (x >> 31);
  return static_cast<uint32_t>(r >= 2147483647u ? r - 2147483647u : r);
}
struct ParkMiller {
  uint32_t state = kNoiseSeed;
  uint32_t next() {
    state = park_miller_step(state);
    return state;
  }
};

// A generator shared by every decoder. Each draw is one atomic step, so decoders on several
// threads may draw at once without a data race (their draws then interleave); draws that
// come one at a time give the sequence of one ParkMiller.
struct SharedParkMiller {
  std::atomic<uint32_t> state{kNoiseSeed};

  uint32_t next() {
    uint32_t s = state.load(std::memory_order_relaxed);
    uint32_t n = park_miller_step(s);
    while (!state.compare_exchange_weak(s, n, std::memory_order_relaxed)) n = park_miller_step(s);
    return n;
  }
  // n draws in a row, value i handed to use(i, value); one atomic step for all of them, so that
  // draws on other threads come before or after the n (use may be called again from i = 0).
  template <class Use>
  void next_n(int32_t n, Use&& use) {
    uint32_t s = state.load(std::memory_order_relaxed);
    for (;;) {
      uint32_t x = s;
      for (int32_t i = 0; i < n; ++i) {
        x = park_miller_step(x);
        use(i, x);
      }
      if (state.compare_exchange_weak(s, x, std::memory_order_relaxed)) return;
    }
  }
  // A copy of the state, and a state put back (tests and the fuzz target replay runs).
  operator ParkMiller() const {  // NOLINT(google-explicit-constructor)
    return ParkMiller{state.load(std::memory_order_relaxed)};
  }
  SharedParkMiller& operator=(const ParkMiller& g) {
    state.store(g.state, std::memory_order_relaxed);
    return *this;
  }
};

// The two process-wide generators, started at kNoiseSeed and never reset.
SharedParkMiller& noise_table_random();
SharedParkMiller& noise_row_random();

// The table that add_noise reads. Each thread has its own, so that runs on other threads
// cannot change it under a run; every run first builds all the entries its rows read, so the
// noise is the same as with one table shared by every decoder.
int16_t* noise_table();

// Fills pool with the byte values of the Gaussian pool for quantiser q (zero-padded up to
// 256) and answers how many values were appended before the padding.
int32_t noise_build_pool(int32_t q, int8_t (&pool)[kNoisePoolCapacity]);

// The pool of quantiser q (clamped to 0 .. 63) as noise_build_pool fills it, kept per thread
// for the last quantiser asked for: kNoisePoolCapacity bytes.
const int8_t* noise_pool(int32_t q);

// Rebuilds the first width + 256 entries of the table (width capped at kNoiseMaxWidth);
// draws width + 256 values from the table generator, in one atomic step.
void noise_build_table(int32_t width, int32_t q);
// The same entries and generator state with sixteen draws at a time (each lane steps by
// 16807^16 modulo 2^31 - 1) and the pool read by gathers.
void noise_build_table_avx2(int32_t width, int32_t q);

// Adds noise to count rows starting at row; one row-generator draw per row, whole groups of
// eight samples while x < width.
void add_noise_c(uint8_t* row, int32_t width, int32_t count, int32_t stride);
void add_noise_sse2(uint8_t* row, int32_t width, int32_t count, int32_t stride);
void add_noise_avx2(uint8_t* row, int32_t width, int32_t count, int32_t stride);

}  // namespace qdx
