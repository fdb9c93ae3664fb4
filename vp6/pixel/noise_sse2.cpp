// SSE2 version of add_noise: eight samples per step with saturation to 0..255.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "common/intops.h"
#include "vp6/pixel/noise.h"

namespace qdx {

void add_noise_sse2(uint8_t* row, int32_t width, int32_t count, int32_t stride) {
  const int32_t w = clamp(width, 0, kNoiseMaxWidth);
  const int16_t* table = noise_table();
  const __m128i zero = _mm_setzero_si128();
  for (int32_t r = 0; r < count; ++r) {
    const auto o = static_cast<int32_t>(noise_row_random().next() & 255u);
    uint8_t* p = row + static_cast<ptrdiff_t>(r) * stride;
    const int16_t* n = table + o;
    for (int32_t x = 0; x < w; x += 8) {
      const __m128i px =
          _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + x)), zero);
      const __m128i add = _mm_loadu_si128(reinterpret_cast<const __m128i*>(n + x));
      const __m128i sum = _mm_add_epi16(px, add);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(p + x), _mm_packus_epi16(sum, sum));
    }
  }
}

}  // namespace qdx
