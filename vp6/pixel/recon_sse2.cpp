// SSE2 versions of the block reconstructions and the plain block copies.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vp6/pixel/decode_ops.h"

namespace qdx {
namespace {

inline __m128i load8(const uint8_t* p) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}
inline void store8(uint8_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }
inline __m128i load_res(const int16_t* r) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(r));
}

// Two rows of eight samples (as 16-bit lanes) plus their residual rows, saturated to bytes. The
// saturating add is exact here: a sum past the 16-bit range is past 0..255 on the same side.
inline __m128i add_rows(__m128i lo, __m128i hi, const int16_t* residual) {
  return _mm_packus_epi16(_mm_adds_epi16(lo, load_res(residual)),
                          _mm_adds_epi16(hi, load_res(residual + 8)));
}

}  // namespace

void recon_intra_sse2(uint8_t* dst, const int16_t* residual, int32_t stride) {
  const __m128i bias = _mm_set1_epi16(128);
#pragma GCC unroll 4
  for (int r = 0; r < 8; r += 2, residual += 16) {
    const __m128i v = add_rows(bias, bias, residual);
    store8(dst, v);
    dst += stride;
    store8(dst, _mm_srli_si128(v, 8));
    dst += stride;
  }
}

void recon_copy_add_sse2(uint8_t* dst, const uint8_t* ref, const int16_t* residual,
                         int32_t stride) {
  const __m128i zero = _mm_setzero_si128();
  const ptrdiff_t s = stride;
#pragma GCC unroll 4
  for (int r = 0; r < 8; r += 2, residual += 16, ref += 2 * s) {
    const __m128i v = add_rows(_mm_unpacklo_epi8(load8(ref), zero),
                               _mm_unpacklo_epi8(load8(ref + s), zero), residual);
    store8(dst, v);
    dst += s;
    store8(dst, _mm_srli_si128(v, 8));
    dst += s;
  }
}

void recon_pred_add_sse2(const uint8_t* prediction, const int16_t* residual, uint8_t* dst,
                         int32_t stride) {
  const __m128i zero = _mm_setzero_si128();
#pragma GCC unroll 4
  for (int r = 0; r < 8; r += 2, residual += 16, prediction += 16) {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prediction));
    const __m128i v = add_rows(_mm_unpacklo_epi8(p, zero), _mm_unpackhi_epi8(p, zero), residual);
    store8(dst, v);
    dst += stride;
    store8(dst, _mm_srli_si128(v, 8));
    dst += stride;
  }
}

void recon_pred_copy_sse2(const uint8_t* prediction, uint8_t* dst, int32_t stride) {
  const ptrdiff_t s = stride;
#pragma GCC unroll 4
  for (int r = 0; r < 8; r += 2, prediction += 16, dst += 2 * s) {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prediction));
    store8(dst, p);
    store8(dst + s, _mm_srli_si128(p, 8));
  }
}

void load_block_sse2(const uint8_t* src, uint8_t* out, int32_t src_stride) {
  const ptrdiff_t s = src_stride;
#pragma GCC unroll 4
  for (int r = 0; r < 8; r += 2, src += 2 * s, out += 16)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_unpacklo_epi64(load8(src), load8(src + s)));
}

// Bytes 12 to 15 of each output row are left as they were.
void load_block_12_sse2(const uint8_t* src, uint8_t* out, int32_t src_stride) {
#pragma GCC unroll 12
  for (int r = 0; r < 12; ++r, src += src_stride, out += 16) {
    store8(out, load8(src));
    std::memcpy(out + 8, src + 8, 4);
  }
}

// Row by row in the reference order, so that overlapping rows give the bytes they give there.
void copy_block_sse2(const uint8_t* src, uint8_t* dst, int32_t stride) {
  if (src == dst) return;
#pragma GCC unroll 8
  for (int r = 0; r < 8; ++r, src += stride, dst += stride) store8(dst, load8(src));
}

}  // namespace qdx
