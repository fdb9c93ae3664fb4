// SIMD-family converters with SSE2: four 2x2 blocks (8 pixels of each row) per step, in 16-bit
// lanes with the saturation of the reference arithmetic; the rest goes through the scalar kernel.
#include "output/simd_kernel.h"

#if defined(__x86_64__) || defined(__i386__)

#include <emmintrin.h>

#include <cstring>

namespace qdx {
namespace {

__m128i load4(const uint8_t* p) {
  int32_t w;
  std::memcpy(&w, p, 4);
  return _mm_cvtsi32_si128(w);
}

template <bool kAlpha>
struct Sse2Kernel : SimdKernel<kAlpha> {
  // The constants replicated across the eight lanes.
  __m128i vy_offset, vy_half, vv_to_r, vu_to_b, vv_to_g, vu_to_g, vchroma_offset;

  static __m128i lanes(int32_t c) { return _mm_set1_epi16(static_cast<int16_t>(c)); }

  explicit Sse2Kernel(const ColorConverter& cc)
      : SimdKernel<kAlpha>(cc),
        vy_offset(lanes(this->y_offset)),
        vy_half(lanes(this->y_half)),
        vv_to_r(lanes(this->v_to_r)),
        vu_to_b(lanes(this->u_to_b)),
        vv_to_g(lanes(this->v_to_g)),
        vu_to_g(lanes(this->u_to_g)),
        vchroma_offset(lanes(this->chroma_offset)) {}

  int32_t fast_pairs(const PairRows& rows, int32_t pairs) const {
    const __m128i zero = _mm_setzero_si128();
    const __m128i opaque = _mm_set1_epi8(-1);

    int32_t q = 0;
    for (; q + 4 <= pairs; q += 4) {
      const int32_t x = 2 * q;
      __m128i a0 = opaque, a1 = opaque;
      if constexpr (kAlpha) {
        a0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows.a0 + x));
        a1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows.a1 + x));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(a0, a1), zero)) == 0xFFFF) {
          _mm_storeu_si128(reinterpret_cast<__m128i*>(rows.d0 + 4 * x), zero);
          _mm_storeu_si128(reinterpret_cast<__m128i*>(rows.d0 + 4 * x + 16), zero);
          _mm_storeu_si128(reinterpret_cast<__m128i*>(rows.d1 + 4 * x), zero);
          _mm_storeu_si128(reinterpret_cast<__m128i*>(rows.d1 + 4 * x + 16), zero);
          continue;
        }
      }
      // Each chroma sample serves two lanes (its block's two columns).
      __m128i u = _mm_unpacklo_epi8(load4(rows.u + q), zero);
      __m128i v = _mm_unpacklo_epi8(load4(rows.v + q), zero);
      u = _mm_sub_epi16(_mm_unpacklo_epi16(u, u), vchroma_offset);
      v = _mm_sub_epi16(_mm_unpacklo_epi16(v, v), vchroma_offset);
      const __m128i cr = _mm_mullo_epi16(v, vv_to_r);
      const __m128i cgu = _mm_mullo_epi16(u, vu_to_g);
      const __m128i cgv = _mm_mullo_epi16(v, vv_to_g);
      const __m128i cb = _mm_mullo_epi16(u, vu_to_b);

      auto row = [&](const uint8_t* ys, __m128i alpha, uint8_t* dst) {
        const __m128i yy =
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(ys + x)), zero);
        const __m128i d = _mm_sub_epi16(yy, vy_offset);
        const __m128i yl = _mm_add_epi16(_mm_mullo_epi16(d, vy_half), _mm_srai_epi16(d, 1));
        const __m128i r16 = _mm_srai_epi16(_mm_adds_epi16(yl, cr), 6);
        const __m128i g16 = _mm_srai_epi16(_mm_subs_epi16(_mm_subs_epi16(yl, cgu), cgv), 6);
        const __m128i b16 = _mm_srai_epi16(_mm_adds_epi16(yl, cb), 6);
        __m128i r8 = _mm_packus_epi16(r16, r16);
        __m128i g8 = _mm_packus_epi16(g16, g16);
        __m128i b8 = _mm_packus_epi16(b16, b16);
        if constexpr (kAlpha) {
          r8 = _mm_min_epu8(r8, alpha);
          g8 = _mm_min_epu8(g8, alpha);
          b8 = _mm_min_epu8(b8, alpha);
        }
        const __m128i bg = _mm_unpacklo_epi8(b8, g8);
        const __m128i ra = _mm_unpacklo_epi8(r8, alpha);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * x), _mm_unpacklo_epi16(bg, ra));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * x + 16), _mm_unpackhi_epi16(bg, ra));
      };
      row(rows.y0, a0, rows.d0);
      row(rows.y1, a1, rows.d1);
    }
    return q;
  }
};

}  // namespace

void yuv420_to_bgra_simd_sse2(const ColorConverter* cc, int32_t width, int32_t height,
                              int32_t y_stride, int32_t uv_stride, const uint8_t* y,
                              const uint8_t* u, const uint8_t* v, const OutputSurface* surface) {
  convert_planes<false>(Sse2Kernel<false>{*cc}, width, height, y_stride, uv_stride, 0, y, u, v,
                        nullptr, *surface);
}

void yuva420_to_bgra_simd_sse2(const ColorConverter* cc, int32_t width, int32_t height,
                               int32_t y_stride, int32_t uv_stride, int32_t alpha_stride,
                               const uint8_t* y, const uint8_t* u, const uint8_t* v,
                               const uint8_t* alpha, const OutputSurface* surface) {
  convert_planes<true>(Sse2Kernel<true>{*cc}, width, height, y_stride, uv_stride, alpha_stride, y,
                       u, v, alpha, *surface);
}

}  // namespace qdx

#endif
