// SIMD-family converters with SSE2: four 2x2 blocks (8 pixels of each row) per step, in 16-bit
// lanes with the results of the reference arithmetic; the rest goes through the scalar kernel.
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
  // Y' = 149 * (Y - 16) / 2 rounded down is floor(149 * Y / 2) - 1192 (the offset is even):
  // the high half of (Y << 8) * (149 * 128), with the 1192 taken into the chroma terms. Each
  // chroma term is one product of the raw sample plus a constant, in 16-bit lanes that wrap:
  // the results are the exact sums, which stay inside 16 bits except blue's, which the
  // saturating addition still limits as the reference does.
  __m128i vy_gain, vv_to_r, vu_to_b, vv_to_g, vu_to_g, vr_bias, vb_bias, vg_bias;

  static __m128i lanes(int32_t c) { return _mm_set1_epi16(static_cast<int16_t>(c)); }

  explicit Sse2Kernel(const ColorConverter& cc)
      : SimdKernel<kAlpha>(cc),
        vy_gain(lanes((2 * this->y_half + 1) * 128)),
        vv_to_r(lanes(this->v_to_r)),
        vu_to_b(lanes(this->u_to_b)),
        vv_to_g(lanes(this->v_to_g)),
        vu_to_g(lanes(this->u_to_g)),
        vr_bias(lanes(-this->v_to_r * this->chroma_offset - luma_bias())),
        vb_bias(lanes(-this->u_to_b * this->chroma_offset - luma_bias())),
        vg_bias(lanes(-(this->u_to_g + this->v_to_g) * this->chroma_offset + luma_bias())) {}

  int32_t luma_bias() const { return (2 * this->y_half + 1) * (this->y_offset / 2); }

  int32_t fast_pairs(const PairRows& rows, int32_t pairs) const {
    const __m128i zero = _mm_setzero_si128();
    const __m128i opaque = _mm_set1_epi16(255);

    int32_t q = 0;
    for (; q + 4 <= pairs; q += 4) {
      const int32_t x = 2 * q;
      __m128i a0 = opaque, a1 = opaque;
      if constexpr (kAlpha) {
        const __m128i r0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows.a0 + x));
        const __m128i r1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows.a1 + x));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(r0, r1), zero)) == 0xFFFF) {
          _mm_storeu_si128(reinterpret_cast<__m128i*>(rows.d0 + 4 * x), zero);
          _mm_storeu_si128(reinterpret_cast<__m128i*>(rows.d0 + 4 * x + 16), zero);
          _mm_storeu_si128(reinterpret_cast<__m128i*>(rows.d1 + 4 * x), zero);
          _mm_storeu_si128(reinterpret_cast<__m128i*>(rows.d1 + 4 * x + 16), zero);
          continue;
        }
        // Each pixel's alpha for both halves: blue and red, green and alpha.
        a0 = _mm_unpacklo_epi64(r0, r0);
        a1 = _mm_unpacklo_epi64(r1, r1);
      }
      // Each chroma sample serves two lanes (its block's two columns).
      __m128i u = load4(rows.u + q), v = load4(rows.v + q);
      u = _mm_unpacklo_epi8(_mm_unpacklo_epi8(u, u), zero);
      v = _mm_unpacklo_epi8(_mm_unpacklo_epi8(v, v), zero);
      const __m128i cr = _mm_add_epi16(_mm_mullo_epi16(v, vv_to_r), vr_bias);
      const __m128i cb = _mm_add_epi16(_mm_mullo_epi16(u, vu_to_b), vb_bias);
      const __m128i cg = _mm_add_epi16(
          _mm_add_epi16(_mm_mullo_epi16(u, vu_to_g), _mm_mullo_epi16(v, vv_to_g)), vg_bias);

      auto row = [&](const uint8_t* ys, __m128i alpha, uint8_t* dst) {
        const __m128i yh =
            _mm_unpacklo_epi8(zero, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(ys + x)));
        const __m128i yl = _mm_mulhi_epu16(yh, vy_gain);
        const __m128i r16 = _mm_srai_epi16(_mm_add_epi16(yl, cr), 6);
        const __m128i g16 = _mm_srai_epi16(_mm_sub_epi16(yl, cg), 6);
        const __m128i b16 = _mm_srai_epi16(_mm_adds_epi16(yl, cb), 6);
        // Blue and red, green and alpha (255 without a plane) as bytes, colours limited to
        // the alpha.
        __m128i br = _mm_packus_epi16(b16, r16);
        __m128i ga;
        if constexpr (kAlpha) {
          br = _mm_min_epu8(br, alpha);
          ga = _mm_min_epu8(_mm_packus_epi16(g16, opaque), alpha);
        } else {
          ga = _mm_packus_epi16(g16, alpha);
        }
        const __m128i bg = _mm_unpacklo_epi8(br, ga);
        const __m128i ra = _mm_unpackhi_epi8(br, ga);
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
