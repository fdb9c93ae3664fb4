// SIMD-family converters with AVX2: eight 2x2 blocks (16 pixels of each row) per step, in 16-bit
// lanes with the results of the reference arithmetic; the rest goes through the scalar kernel.
#include "output/simd_kernel.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

namespace qdx {
namespace {

__m256i broadcast8(const uint8_t* p) {
  return _mm256_broadcastq_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}
__m128i load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

template <bool kAlpha>
struct Avx2Kernel : SimdKernel<kAlpha> {
  // Y' = 149 * (Y - 16) / 2 rounded down is floor(149 * Y / 2) - 1192 (the offset is even):
  // the high half of (Y << 8) * (149 * 128), with the 1192 taken into the chroma terms. Each
  // chroma term is one product of the raw sample plus a constant, in 16-bit lanes that wrap:
  // the results are the exact sums, which stay inside 16 bits except blue's, which the
  // saturating addition still limits as the reference does.
  __m256i vy_gain, vv_to_r, vu_to_b, vv_to_g, vu_to_g, vr_bias, vb_bias, vg_bias;

  static __m256i lanes(int32_t c) { return _mm256_set1_epi16(static_cast<int16_t>(c)); }

  explicit Avx2Kernel(const ColorConverter& cc)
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
    const __m256i opaque = _mm256_set1_epi16(255);
    // The 16 pixels of a step sit in the lanes in the order 0-3, 8-11 | 4-7, 12-15, so that
    // the in-lane interleaving of the channels ends with pixels 0-7 in one register and 8-15
    // in the other. These byte shuffles of a source copied into both halves put the samples
    // there: luma in the high byte of each 16-bit lane, chroma (one sample for its block's two
    // columns) in the low byte, and alpha as bytes twice over, once for each pair of channels
    // packed together.
    const __m256i luma_order = _mm256_setr_epi8(
        -128, 0, -128, 1, -128, 2, -128, 3, -128, 8, -128, 9, -128, 10, -128, 11,  //
        -128, 4, -128, 5, -128, 6, -128, 7, -128, 12, -128, 13, -128, 14, -128, 15);
    const __m256i chroma_order = _mm256_setr_epi8(
        0, -128, 0, -128, 1, -128, 1, -128, 4, -128, 4, -128, 5, -128, 5, -128,  //
        2, -128, 2, -128, 3, -128, 3, -128, 6, -128, 6, -128, 7, -128, 7, -128);
    const __m256i alpha_order =
        _mm256_setr_epi8(0, 1, 2, 3, 8, 9, 10, 11, 0, 1, 2, 3, 8, 9, 10, 11,  //
                         4, 5, 6, 7, 12, 13, 14, 15, 4, 5, 6, 7, 12, 13, 14, 15);
    int32_t q = 0;
    for (; q + 8 <= pairs; q += 8) {
      const int32_t x = 2 * q;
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
        a0 = _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(r0), alpha_order);
        a1 = _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(r1), alpha_order);
      }
      const __m256i u = _mm256_shuffle_epi8(broadcast8(rows.u + q), chroma_order);
      const __m256i v = _mm256_shuffle_epi8(broadcast8(rows.v + q), chroma_order);
      const __m256i cr = _mm256_add_epi16(_mm256_mullo_epi16(v, vv_to_r), vr_bias);
      const __m256i cb = _mm256_add_epi16(_mm256_mullo_epi16(u, vu_to_b), vb_bias);
      const __m256i cg = _mm256_add_epi16(
          _mm256_add_epi16(_mm256_mullo_epi16(u, vu_to_g), _mm256_mullo_epi16(v, vv_to_g)),
          vg_bias);

      auto row = [&](const uint8_t* ys, __m256i alpha, uint8_t* dst) {
        const __m256i yh =
            _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(load16(ys + x)), luma_order);
        const __m256i yl = _mm256_mulhi_epu16(yh, vy_gain);
        const __m256i r16 = _mm256_srai_epi16(_mm256_add_epi16(yl, cr), 6);
        const __m256i g16 = _mm256_srai_epi16(_mm256_sub_epi16(yl, cg), 6);
        const __m256i b16 = _mm256_srai_epi16(_mm256_adds_epi16(yl, cb), 6);
        // Blue and red, green and alpha (255 without a plane) as bytes, colours limited to
        // the alpha.
        __m256i br = _mm256_packus_epi16(b16, r16);
        __m256i ga;
        if constexpr (kAlpha) {
          br = _mm256_min_epu8(br, alpha);
          ga = _mm256_min_epu8(_mm256_packus_epi16(g16, opaque), alpha);
        } else {
          ga = _mm256_packus_epi16(g16, alpha);
        }
        const __m256i bg = _mm256_unpacklo_epi8(br, ga);
        const __m256i ra = _mm256_unpackhi_epi8(br, ga);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 4 * x), _mm256_unpacklo_epi16(bg, ra));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 4 * x + 32),
                            _mm256_unpackhi_epi16(bg, ra));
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
