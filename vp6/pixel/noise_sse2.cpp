// SSE2 version of add_noise: sixteen samples per step, the noise narrowed to signed bytes and
// added with signed saturation around 128, which clamps to 0..255.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "common/intops.h"
#include "vp6/pixel/noise.h"

namespace qdx {

void add_noise_sse2(uint8_t* row, int32_t width, int32_t count, int32_t stride) {
  // Whole groups of eight while x < w, as the scalar version: pairs of them, then the last
  // one alone. The table's values lie within -5 .. 5, so narrowing them keeps them.
  const int32_t w = clamp(width, 0, kNoiseMaxWidth);
  const int32_t groups = (w + 7) / 8;
  const int16_t* table = noise_table();
  const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
  SharedParkMiller& rows = noise_row_random();  // fetched once: no call in the row loop
  for (int32_t r = 0; r < count; ++r) {
    const auto o = static_cast<int32_t>(rows.next() & 255u);
    uint8_t* p = row + static_cast<ptrdiff_t>(r) * stride;
    const int16_t* n = table + o;
    int32_t x = 0;
    for (; x + 16 <= 8 * groups; x += 16) {
      const __m128i add =
          _mm_packs_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(n + x)),
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(n + x + 8)));
      const __m128i px = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<__m128i*>(p + x)), bias);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p + x),
                       _mm_xor_si128(_mm_adds_epi8(px, add), bias));
    }
    if (x < 8 * groups) {
      const __m128i add =
          _mm_packs_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(n + x)), bias);
      const __m128i px =
          _mm_xor_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + x)), bias);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(p + x),
                       _mm_xor_si128(_mm_adds_epi8(px, add), bias));
    }
  }
}

}  // namespace qdx
