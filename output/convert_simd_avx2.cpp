// SIMD-family converters with AVX2: eight 2x2 blocks (16 pixels of each row) per step, the same
// 16-bit lane arithmetic and saturation as the SSE2 kernel; the rest goes through the scalar
// kernel.
#include "output/simd_kernel.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <cstring>

namespace qdx {
namespace {

__m128i load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
__m128i load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

template <bool kAlpha>
struct Avx2Kernel : SimdKernel<kAlpha> {
  __m256i vy_offset, vy_half, vv_to_r, vu_to_b, vv_to_g, vu_to_g, vchroma_offset;

  static __m256i lanes(int32_t c) { return _mm256_set1_epi16(static_cast<int16_t>(c)); }

  explicit Avx2Kernel(const ColorConverter& cc)
      : SimdKernel<kAlpha>(cc),
        vy_offset(lanes(this->y_offset)),
        vy_half(lanes(this->y_half)),
        vv_to_r(lanes(this->v_to_r)),
        vu_to_b(lanes(this->u_to_b)),
        vv_to_g(lanes(this->v_to_g)),
        vu_to_g(lanes(this->u_to_g)),
        vchroma_offset(lanes(this->chroma_offset)) {}

  int32_t fast_pairs(const PairRows& rows, int32_t pairs) const {
    const __m256i opaque = _mm256_set1_epi8(-1);
    int32_t q = 0;
    for (; q + 8 <= pairs; q += 8) {
      const int32_t x = 2 * q;
      // Bytes in the order of the packed channels: pixels 0..7 in the low half, 8..15 in the
      // high half, each repeated.
      __m256i a0 = opaque, a1 = opaque;
      if constexpr (kAlpha) {
        const __m128i r0 = load16(rows.a0 + x), r1 = load16(rows.a1 + x);
        if (_mm_testz_si128(_mm_or_si128(r0, r1), _mm_or_si128(r0, r1)) != 0) {
          const __m256i zero = _mm256_setzero_si256();
          _mm256_storeu_si256(reinterpret_cast<__m256i*>(rows.d0 + 4 * x), zero);
          _mm256_storeu_si256(reinterpret_cast<__m256i*>(rows.d0 + 4 * x + 32), zero);
          _mm256_storeu_si256(reinterpret_cast<__m256i*>(rows.d1 + 4 * x), zero);
          _mm256_storeu_si256(reinterpret_cast<__m256i*>(rows.d1 + 4 * x + 32), zero);
          continue;
        }
        const __m256i w0 = _mm256_cvtepu8_epi16(r0), w1 = _mm256_cvtepu8_epi16(r1);
        a0 = _mm256_packus_epi16(w0, w0);
        a1 = _mm256_packus_epi16(w1, w1);
      }
      // Each chroma sample serves two lanes (its block's two columns).
      const __m128i u8 = load8(rows.u + q), v8 = load8(rows.v + q);
      const __m256i u =
          _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_unpacklo_epi8(u8, u8)), vchroma_offset);
      const __m256i v =
          _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_unpacklo_epi8(v8, v8)), vchroma_offset);
      const __m256i cr = _mm256_mullo_epi16(v, vv_to_r);
      const __m256i cgu = _mm256_mullo_epi16(u, vu_to_g);
      const __m256i cgv = _mm256_mullo_epi16(v, vv_to_g);
      const __m256i cb = _mm256_mullo_epi16(u, vu_to_b);

      auto row = [&](const uint8_t* ys, __m256i alpha, uint8_t* dst) {
        const __m256i d = _mm256_sub_epi16(_mm256_cvtepu8_epi16(load16(ys + x)), vy_offset);
        const __m256i yl =
            _mm256_add_epi16(_mm256_mullo_epi16(d, vy_half), _mm256_srai_epi16(d, 1));
        const __m256i r16 = _mm256_srai_epi16(_mm256_adds_epi16(yl, cr), 6);
        const __m256i g16 =
            _mm256_srai_epi16(_mm256_subs_epi16(_mm256_subs_epi16(yl, cgu), cgv), 6);
        const __m256i b16 = _mm256_srai_epi16(_mm256_adds_epi16(yl, cb), 6);
        __m256i r8 = _mm256_packus_epi16(r16, r16);
        __m256i g8 = _mm256_packus_epi16(g16, g16);
        __m256i b8 = _mm256_packus_epi16(b16, b16);
        if constexpr (kAlpha) {
          r8 = _mm256_min_epu8(r8, alpha);
          g8 = _mm256_min_epu8(g8, alpha);
          b8 = _mm256_min_epu8(b8, alpha);
        }
        const __m256i bg = _mm256_unpacklo_epi8(b8, g8);
        const __m256i ra = _mm256_unpacklo_epi8(r8, alpha);
        const __m256i lo = _mm256_unpacklo_epi16(bg, ra);  // pixels 0..3 | 8..11
        const __m256i hi = _mm256_unpackhi_epi16(bg, ra);  // pixels 4..7 | 12..15
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 4 * x),
                            _mm256_permute2x128_si256(lo, hi, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 4 * x + 32),
                            _mm256_permute2x128_si256(lo, hi, 0x31));
      };
      row(rows.y0, a0, rows.d0);
      row(rows.y1, a1, rows.d1);
    }
    return q;
  }
};

}  // namespace

void yuv420_to_bgra_simd_avx2(const ColorConverter* cc, int32_t width, int32_t height,
                              int32_t y_stride, int32_t uv_stride, const uint8_t* y,
                              const uint8_t* u, const uint8_t* v, const OutputSurface* surface) {
  convert_planes<false>(Avx2Kernel<false>{*cc}, width, height, y_stride, uv_stride, 0, y, u, v,
                        nullptr, *surface);
}

void yuva420_to_bgra_simd_avx2(const ColorConverter* cc, int32_t width, int32_t height,
                               int32_t y_stride, int32_t uv_stride, int32_t alpha_stride,
                               const uint8_t* y, const uint8_t* u, const uint8_t* v,
                               const uint8_t* alpha, const OutputSurface* surface) {
  convert_planes<true>(Avx2Kernel<true>{*cc}, width, height, y_stride, uv_stride, alpha_stride, y,
                       u, v, alpha, *surface);
}

}  // namespace qdx

#endif
