// AVX2 version of add_noise: thirty-two samples per step, then the SSE2 steps of sixteen and
// eight for the rest of the row.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "common/intops.h"
#include "vp6/pixel/noise.h"

namespace qdx {

void add_noise_avx2(uint8_t* row, int32_t width, int32_t count, int32_t stride) {
  // Whole groups of eight while x < w, as the scalar version. The table's values lie within
  // -5 .. 5, so narrowing them to signed bytes keeps them; adding with signed saturation
  // around 128 clamps to 0 .. 255.
  const int32_t w = clamp(width, 0, kNoiseMaxWidth);
  const int32_t end = (w + 7) / 8 * 8;
  const int16_t* table = noise_table();
  const __m256i bias = _mm256_set1_epi8(static_cast<char>(0x80));
  const __m128i bias16 = _mm_set1_epi8(static_cast<char>(0x80));
  // The table as signed bytes once for all the rows, as far as the 32-sample steps read it
  // (offsets up to 255, steps up to the last whole 32 below end).
  const int32_t wide_end = end / 32 * 32;
  alignas(32) int8_t bytes[kNoiseTableSize];
  if (count > 1) {
    for (int32_t i = 0; i < 255 + wide_end; i += 32) {
      // packs works within each 128-bit half: put the quarters back in order.
      const __m256i packed = _mm256_permute4x64_epi64(
          _mm256_packs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(table + i)),
                             _mm256_loadu_si256(reinterpret_cast<const __m256i*>(table + i + 16))),
          0xD8);
      _mm256_store_si256(reinterpret_cast<__m256i*>(bytes + i), packed);
    }
  }
  SharedParkMiller& rows = noise_row_random();  // fetched once: no call in the row loop
  for (int32_t r = 0; r < count; ++r) {
    const auto o = static_cast<int32_t>(rows.next() & 255u);
    uint8_t* p = row + static_cast<ptrdiff_t>(r) * stride;
    const int16_t* n = table + o;
    int32_t x = 0;
    if (count > 1) {
      const int8_t* b = bytes + o;
#pragma GCC unroll 4
      for (; x + 32 <= end; x += 32) {
        const __m256i add = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + x));
        const __m256i px =
            _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<__m256i*>(p + x)), bias);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + x),
                            _mm256_xor_si256(_mm256_adds_epi8(px, add), bias));
      }
    }
    for (; x + 32 <= end; x += 32) {
      const __m256i add = _mm256_permute4x64_epi64(
          _mm256_packs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(n + x)),
                             _mm256_loadu_si256(reinterpret_cast<const __m256i*>(n + x + 16))),
          0xD8);
      const __m256i px =
          _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<__m256i*>(p + x)), bias);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + x),
                          _mm256_xor_si256(_mm256_adds_epi8(px, add), bias));
    }
    for (; x + 8 <= end; x += 8) {
      const __m128i add =
          _mm_packs_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(n + x)), bias16);
      const __m128i px =
          _mm_xor_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + x)), bias16);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(p + x),
                       _mm_xor_si128(_mm_adds_epi8(px, add), bias16));
    }
  }
}

}  // namespace qdx
