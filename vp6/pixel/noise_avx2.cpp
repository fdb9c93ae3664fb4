// AVX2 versions of add_noise (thirty-two samples per step, then the SSE2 steps of sixteen and
// eight for the rest of the row) and of the noise table build.
#include <immintrin.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/intops.h"
#include "vp6/pixel/noise.h"

namespace qdx {
namespace {

// 16807^k modulo 2^31 - 1.
constexpr uint32_t generator_power(int k) {
  uint32_t x = 1;
  for (int i = 0; i < k; ++i) x = park_miller_step(x);
  return x;
}

// v m modulo 2^31 - 1 in each 32-bit lane, for v and m below 2^31 - 1: the 62-bit products of
// the even and the odd lanes, each folded once (2^31 is 1 modulo 2^31 - 1) to below 2^32 - 2,
// then 2^31 - 1 taken off where that leaves less (an unsigned minimum).
inline __m256i mul_mod(__m256i v, __m256i m_even, __m256i m_odd) {
  const __m256i low31 = _mm256_set1_epi64x(0x7FFFFFFF);
  const auto fold = [low31](__m256i x) {
    return _mm256_add_epi64(_mm256_and_si256(x, low31), _mm256_srli_epi64(x, 31));
  };
  const __m256i even = fold(_mm256_mul_epu32(v, m_even));
  const __m256i odd = fold(_mm256_mul_epu32(_mm256_srli_epi64(v, 32), m_odd));
  const __m256i r = _mm256_or_si256(even, _mm256_slli_epi64(odd, 32));
  return _mm256_min_epu32(r, _mm256_sub_epi32(r, _mm256_set1_epi32(0x7FFFFFFF)));
}

inline __m256i powers(int first) {
  const auto p = [first](int i) { return static_cast<int32_t>(generator_power(first + i)); };
  return _mm256_setr_epi32(p(0), p(1), p(2), p(3), p(4), p(5), p(6), p(7));
}

// The n (at least 16) draws after state s into table[0 .. n - 1] as pool entries; answers the
// last draw. Lanes 0 .. 7 of v0 and of v1 hold draws i + 1 .. i + 8 and i + 9 .. i + 16.
uint32_t fill_table(int16_t* table, int32_t n, const int8_t* pool, uint32_t s) {
  // The first draw brings any state below 2^31 - 1.
  const __m256i first = _mm256_set1_epi32(static_cast<int32_t>(park_miller_step(s)));
  const __m256i low = powers(0), high = powers(8);
  __m256i v0 = mul_mod(first, low, _mm256_srli_epi64(low, 32));
  __m256i v1 = mul_mod(first, high, _mm256_srli_epi64(high, 32));
  const __m256i step = _mm256_set1_epi32(static_cast<int32_t>(generator_power(16)));
  const __m256i step_odd = _mm256_srli_epi64(step, 32);
  const __m256i byte = _mm256_set1_epi32(255);
  // pool[v & 255] sign-extended: a gather of four bytes from it (at most byte 258 of 320).
  const auto entries = [pool, byte](__m256i v) {
    const __m256i g = _mm256_i32gather_epi32(reinterpret_cast<const int*>(pool),
                                             _mm256_and_si256(v, byte), 1);
    return _mm256_srai_epi32(_mm256_slli_epi32(g, 24), 24);
  };
  // packs works within each 128-bit half: the quarters are put back in order.
  const auto sixteen = [&] {
    return _mm256_permute4x64_epi64(_mm256_packs_epi32(entries(v0), entries(v1)), 0xD8);
  };
  int32_t i = 0;
  for (; i + 16 < n; i += 16) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(table + i), sixteen());
    v0 = mul_mod(v0, step, step_odd);
    v1 = mul_mod(v1, step, step_odd);
  }
  // The last one to sixteen entries through a buffer: nothing past entry n - 1 is written.
  alignas(32) int16_t rest[16];
  alignas(32) uint32_t draws[16];
  _mm256_store_si256(reinterpret_cast<__m256i*>(rest), sixteen());
  _mm256_store_si256(reinterpret_cast<__m256i*>(draws), v0);
  _mm256_store_si256(reinterpret_cast<__m256i*>(draws + 8), v1);
  std::memcpy(table + i, rest, sizeof(int16_t) * static_cast<size_t>(n - i));
  return draws[n - i - 1];
}

}  // namespace

void noise_build_table_avx2(int32_t width, int32_t q) {
  const int8_t* const pool = noise_pool(q);
  const int32_t n = clamp(width, 0, kNoiseMaxWidth) + 256;
  int16_t* const table = noise_table();
  // One atomic step for all the draws, as SharedParkMiller::next_n takes them.
  std::atomic<uint32_t>& state = noise_table_random().state;
  uint32_t s = state.load(std::memory_order_relaxed);
  while (!state.compare_exchange_weak(s, fill_table(table, n, pool, s), std::memory_order_relaxed)) {
  }
}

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
