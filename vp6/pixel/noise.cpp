// Noise table build and noise addition (scalar reference version).
#include "vp6/pixel/noise.h"

#include <cmath>
#include <cstddef>

#include "common/intops.h"

namespace qdx {
namespace {

SharedParkMiller g_table_random;
SharedParkMiller g_row_random;
thread_local int16_t t_noise_table[kNoiseTableSize];

}  // namespace

SharedParkMiller& noise_table_random() { return g_table_random; }
SharedParkMiller& noise_row_random() { return g_row_random; }
int16_t* noise_table() { return t_noise_table; }

int32_t noise_build_pool(int32_t q, int8_t (&pool)[kNoisePoolCapacity]) {
  const double sigma = static_cast<double>(63 - clamp(q, 0, 63)) * 0.8 / 63.0 + 1.0;
  const double norm = sigma * std::sqrt(6.2831853);
  int32_t count = 0;
  for (int32_t x = -32; x < 32; ++x) {
    const double xd = static_cast<double>(x);
    const double g = std::exp(-(xd * xd) / (2.0 * sigma * sigma)) / norm;
    // g is positive, so adding one half and truncating rounds to nearest.
    const auto n = static_cast<int32_t>(256.0 * g + 0.5);  // NOLINT(bugprone-incorrect-roundings)
    for (int32_t i = 0; i < n && count < kNoisePoolCapacity; ++i)
      pool[count++] = static_cast<int8_t>(x);
  }
  const int32_t appended = count;
  for (int32_t i = count; i < kNoisePoolCapacity; ++i) pool[i] = 0;
  return appended;
}

const int8_t* noise_pool(int32_t q) {
  // The pool of the last quantiser, kept per thread: it changes only with q.
  thread_local int32_t pool_q = -1;
  thread_local int8_t pool[kNoisePoolCapacity];
  const int32_t cq = clamp(q, 0, 63);
  if (cq != pool_q) {
    noise_build_pool(cq, pool);
    pool_q = cq;
  }
  return pool;
}

void noise_build_table(int32_t width, int32_t q) {
  const int8_t* const pool = noise_pool(q);
  const int32_t w = clamp(width, 0, kNoiseMaxWidth);
  int16_t* table = noise_table();
  // The pool holds signed offsets; widening them keeps their sign.
  g_table_random.next_n(w + 256, [table, pool](int32_t i, uint32_t v) {
    table[i] = pool[v & 255u];  // NOLINT(bugprone-signed-char-misuse)
  });
}

void add_noise_c(uint8_t* row, int32_t width, int32_t count, int32_t stride) {
  // Whole groups of eight: the last one may reach 7 samples past width, and the table index
  // o + x + j stays below 255 + width rounded up to 8, inside the table for width <= 4096.
  const int32_t w = clamp(width, 0, kNoiseMaxWidth);
  const int16_t* table = noise_table();
  for (int32_t r = 0; r < count; ++r) {
    const auto o = static_cast<int32_t>(g_row_random.next() & 255u);
    uint8_t* p = row + static_cast<ptrdiff_t>(r) * stride;
    const int16_t* n = table + o;
    for (int32_t x = 0; x < w; x += 8) {
      for (int32_t j = 0; j < 8; ++j) p[x + j] = clamp255(p[x + j] + n[x + j]);
    }
  }
}

}  // namespace qdx
