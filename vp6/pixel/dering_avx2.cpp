// AVX2 versions of the deringing passes: the weights as in vp6/pixel/dering_simd.h on four rows
// at a time, the down, left, right and centre terms of four rows at once by byte
// multiply-adds, then each row's up term in turn (the row above is the one just rewritten). A
// strip whose weights are all 0 is left as it is, and one whose N is 0 skips the test for far
// neighbours.
#include <immintrin.h>

#include <bit>

#include "common/intops.h"
#include "vp6/pixel/dering.h"
#include "vp6/pixel/dering_simd.h"
#include "vp6/pixel/postproc_tables.h"

namespace qdx {
namespace {

using dering_simd::load_pair;

struct WeightParams256 {
  __m256i base, cap, far, negative;  // as in dering_simd::WeightParams
};

inline __m256i abs_diff8(__m256i a, __m256i b) {
  return _mm256_or_si256(_mm256_subs_epu8(a, b), _mm256_subs_epu8(b, a));
}

// dering_simd::weights on 32 byte lanes. Without kFar, N is 0: a difference above M + 96 gives
// the 0 that the clipped weight is there already.
template <bool kWeak, bool kFar>
inline __m256i weights(__m256i nb, __m256i p, const WeightParams256& w) {
  __m256i e = abs_diff8(nb, p);
  if (kWeak) e = _mm256_adds_epu8(e, e);
  const __m256i near = _mm256_min_epu8(_mm256_subs_epu8(w.base, e), w.cap);
  if (!kFar) return near;
  // e - (M + 96), saturated, plus 127: the top bit is set where e > M + 96.
  const __m256i is_far = _mm256_adds_epu8(_mm256_subs_epu8(e, w.far), _mm256_set1_epi8(127));
  return _mm256_blendv_epi8(near, w.negative, is_far);
}

inline __m256i join(__m128i lo, __m128i hi) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

template <bool kWeak>
WeightParams256 weight_params256(int32_t q, const int32_t* modifier) {
  const dering_simd::WeightParams w16 = dering_simd::weight_params<kWeak>(q, modifier);
  return {_mm256_broadcastsi128_si256(w16.base), _mm256_broadcastsi128_si256(w16.cap),
          _mm256_broadcastsi128_si256(w16.far), _mm256_broadcastsi128_si256(w16.negative)};
}

inline __m128i load16(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Rows a (low eight bytes) and b (high eight bytes) of the block's columns offset by dx.
inline __m128i row_pair(const uint8_t* a, const uint8_t* b) { return load_pair(a, b); }

// One pass. Rows go four to a vector: rows 4g, 4g + 1 in the low half and 4g + 2, 4g + 3 in
// the high half, so that the byte interleaves give rows 4g, 4g + 2 (low) and 4g + 1, 4g + 3
// (high) as sixteen 16-bit lanes. Everything but the up term is summed ahead as
// Y = wd down + wl left + wr right - (wu + wd + wl + wr) P by byte multiply-adds; each row then
// adds wu times the row above, just rewritten: out = P + (Y + wu up + 64) >> 7, the rounded
// shift being a rounding multiply-high by 256. Every sum is within 16 bits (weights -12 .. 27,
// so each multiply-add pair stays below 2^15).
template <bool kWeak, bool kFar = true>
inline __attribute__((always_inline)) void dering_pass_avx2(const uint8_t* src, uint8_t* dst,
                                                            int32_t stride,
                                                            const WeightParams256& wp) {
  const ptrdiff_t s = stride, s3 = 3 * s;
  // Row r (-1 .. 8) of a block at p, from two bases and the offsets s, 2s, 3s and 4s, which
  // the addressing takes as they are.
  const auto row_at = [s, s3](auto* p, int r) {
    auto* above = p - s;          // rows -1 .. 3
    auto* below = above + 5 * s;  // rows 4 .. 8
    auto* base = r < 4 ? above : below;
    const int i = r < 4 ? r + 1 : r - 4;
    return i == 0 ? base
                  : (i == 1 ? base + s
                            : (i == 2 ? base + 2 * s : (i == 3 ? base + s3 : base + 4 * s)));
  };
  // odd[j]: rows 2j - 1, 2j; even[j]: rows 2j, 2j + 1 (the samples before the pass).
  __m128i odd[5], even[4];
#pragma GCC unroll 5
  for (int j = 0; j < 5; ++j) odd[j] = row_pair(row_at(src, 2 * j - 1), row_at(src, 2 * j));
#pragma GCC unroll 4
  for (int j = 0; j < 4; ++j) even[j] = _mm_alignr_epi8(odd[j + 1], odd[j], 8);
  const __m256i zero = _mm256_setzero_si256();
  const __m128i k256 = _mm_set1_epi16(256);
  __m128i up = _mm_unpacklo_epi8(odd[0], _mm_setzero_si128());  // row -1
  __m256i wd_above = zero;  // the down weights of the rows before
#pragma GCC unroll 2
  for (int g = 0; g < 2; ++g) {
    const __m256i c = join(even[2 * g], even[2 * g + 1]);
    const __m256i u = join(odd[2 * g], odd[2 * g + 1]);
    const __m256i d = join(odd[2 * g + 1], odd[2 * g + 2]);
    // Sixteen bytes from column -1 of rows 0, 2 (a) and 1, 3 (b): the left neighbours at
    // byte 0, the right ones at byte 2.
    const __m256i a = join(load16(row_at(src, 4 * g) - 1), load16(row_at(src, 4 * g + 2) - 1));
    const __m256i b = join(load16(row_at(src, 4 * g + 1) - 1), load16(row_at(src, 4 * g + 3) - 1));
    const __m256i l = _mm256_unpacklo_epi64(a, b);
    const __m256i r = _mm256_unpacklo_epi64(_mm256_srli_si256(a, 2), _mm256_srli_si256(b, 2));
    const __m256i wd = weights<kWeak, kFar>(d, c, wp);
    // A weight depends only on the distance of the two samples, so the up weights of rows
    // 4 .. 7 are the down weights of rows 3 .. 6.
    __m256i wu;
    if (g == 0) {
      wu = weights<kWeak, kFar>(u, c, wp);
    } else {
      wu = _mm256_alignr_epi8(wd, _mm256_permute2x128_si256(wd_above, wd, 0x21), 8);
    }
    wd_above = wd;
    const __m256i wl = weights<kWeak, kFar>(l, c, wp);
    const __m256i wr = weights<kWeak, kFar>(r, c, wp);
    const __m256i minus_sum =
        _mm256_sub_epi8(zero, _mm256_add_epi8(_mm256_add_epi8(wu, wd), _mm256_add_epi8(wl, wr)));
    // Without kFar no weight is below 0.
    const __m256i wu_sign = kFar ? _mm256_cmpgt_epi8(zero, wu) : zero;
    __m256i y[2], wu16[2], p16[2];
    y[0] = _mm256_add_epi16(
        _mm256_maddubs_epi16(_mm256_unpacklo_epi8(d, l), _mm256_unpacklo_epi8(wd, wl)),
        _mm256_maddubs_epi16(_mm256_unpacklo_epi8(r, c), _mm256_unpacklo_epi8(wr, minus_sum)));
    y[1] = _mm256_add_epi16(
        _mm256_maddubs_epi16(_mm256_unpackhi_epi8(d, l), _mm256_unpackhi_epi8(wd, wl)),
        _mm256_maddubs_epi16(_mm256_unpackhi_epi8(r, c), _mm256_unpackhi_epi8(wr, minus_sum)));
    wu16[0] = _mm256_unpacklo_epi8(wu, wu_sign);
    wu16[1] = _mm256_unpackhi_epi8(wu, wu_sign);
    p16[0] = _mm256_unpacklo_epi8(c, zero);
    p16[1] = _mm256_unpackhi_epi8(c, zero);
    __m128i above = up;  // without kFar: the output of the row before, until it is written
    __m256i up_high = zero, above_high = zero;  // without kFar: rows 2 and 3 in the high lanes
#pragma GCC unroll 4
    for (int row = 0; row < 4; ++row) {
      const int e = row & 1;  // low or high interleave
      if (!kFar && row >= 2) {
        // Rows 2 and 3 where they are, in the high lanes: the row above goes there once (row 2)
        // and then stays (row 3 takes row 2's output as it comes).
        if (row == 2) up_high = _mm256_inserti128_si256(_mm256_castsi128_si256(up), up, 1);
        const __m256i t = _mm256_add_epi16(y[e], _mm256_mullo_epi16(wu16[e], up_high));
        up_high = _mm256_add_epi16(p16[e], _mm256_mulhrs_epi16(t, _mm256_set1_epi16(256)));
        if (row == 2) {
          above_high = up_high;
        } else {
          const __m128i bytes =
              _mm256_extracti128_si256(_mm256_packus_epi16(above_high, up_high), 1);
          _mm_storel_epi64(reinterpret_cast<__m128i*>(row_at(dst, 4 * g + 2)), bytes);
          _mm_storeh_pi(reinterpret_cast<__m64*>(row_at(dst, 4 * g + 3)), _mm_castsi128_ps(bytes));
          up = _mm256_extracti128_si256(up_high, 1);
        }
        continue;
      }
      const auto lane = [row](__m256i v) {
        return row >= 2 ? _mm256_extracti128_si256(v, 1) : _mm256_castsi256_si128(v);
      };
      const __m128i t = _mm_add_epi16(lane(y[e]), _mm_mullo_epi16(lane(wu16[e]), up));
      // (t + 64) >> 7: ((t 256 >> 14) + 1) >> 1.
      const __m128i out = _mm_add_epi16(lane(p16[e]), _mm_mulhrs_epi16(t, k256));
      if (kFar) {
        const __m128i bytes = _mm_packus_epi16(out, out);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(row_at(dst, 4 * g + row)), bytes);
        up = _mm_unpacklo_epi8(bytes, _mm_setzero_si128());
      } else {
        // No weight below 0 and at most 128 together: each output is a rounded mean of
        // samples, within 0 .. 255 as it is, so it goes on as the next row's up term unclamped
        // and is narrowed with the row after it.
        up = out;
        if (row % 2 == 0) {
          above = out;
        } else {
          const __m128i bytes = _mm_packus_epi16(above, out);
          _mm_storel_epi64(reinterpret_cast<__m128i*>(row_at(dst, 4 * g + row - 1)), bytes);
          _mm_storeh_pi(reinterpret_cast<__m64*>(row_at(dst, 4 * g + row)),
                        _mm_castsi128_ps(bytes));
        }
      }
    }
  }
}

}  // namespace

void dering_strong_avx2(PostprocState*, const uint8_t* src, uint8_t* dst, int32_t stride, int32_t q,
                        const int32_t* modifier) {
  dering_pass_avx2<false>(src, dst, stride, weight_params256<false>(q, modifier));
}

void dering_weak_avx2(PostprocState*, const uint8_t* src, uint8_t* dst, int32_t stride, int32_t q,
                      const int32_t* modifier) {
  dering_pass_avx2<true>(src, dst, stride, weight_params256<true>(q, modifier));
}

namespace {

// The blocks of a strip that take passes, in order, with N != 0 (kFar) or N = 0.
template <bool kFar>
void dering_strip_blocks(const DeringStripJob& job) {
  const WeightParams256 strong = weight_params256<false>(job.quant, job.modifier);
  const WeightParams256 weak = weight_params256<true>(job.quant, job.modifier);
  const int32_t* row = job.activity + job.d * job.bw;
  // Eight sums at a time: only the blocks above kDeringQuiet are visited, in order.
  const __m256i quiet = _mm256_set1_epi32(kDeringQuiet);
  for (int32_t group = 0; group < job.bw; group += 8) {
    unsigned busy = 0;
    if (group + 8 <= job.bw) {
      const __m256i sums = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + group));
      busy = static_cast<unsigned>(
          _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(sums, quiet))));
    } else {
      for (int32_t j = 0; group + j < job.bw; ++j)
        busy |= static_cast<unsigned>(row[group + j] > kDeringQuiet) << j;
    }
    for (; busy != 0; busy &= busy - 1) {
      const int32_t k = group + std::countr_zero(busy);
      uint8_t* blk = job.first + 8 * k;
      // The usual case, one weak pass, without the rest of dering_block_passes.
      if (row[k] <= kDeringWeakMost) {
        dering_pass_avx2<true, kFar>(blk, blk, job.stride, weak);
        continue;
      }
      const int32_t passes = dering_block_passes(job, k);
      if (passes == kDeringWeakPass) {
        dering_pass_avx2<true, kFar>(blk, blk, job.stride, weak);
      } else {
        for (int32_t i = 0; i < passes; ++i)
          dering_pass_avx2<false, kFar>(blk, blk, job.stride, strong);
      }
    }
  }
}

}  // namespace

void dering_strip_avx2(PostprocState*, const DeringStripJob& job) {
  const int32_t qi = clamp(job.quant, 0, 63);
  const int32_t m = job.modifier[qi], n = kDeringNegative[qi];
  // M <= 0 and N = 0: every weight of both passes is 0, and a pass gives every sample back as
  // it was ((128 P + 64) >> 7 = P).
  if (m <= 0 && n == 0) return;
  if (n != 0) {
    dering_strip_blocks<true>(job);
  } else {
    dering_strip_blocks<false>(job);
  }
}

}  // namespace qdx
