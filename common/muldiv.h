// a x b / d with a 128-bit intermediate product, on compilers with and without a 128-bit type.
#pragma once

#include <cstdint>

namespace qdx {

// a x b / d rounded toward zero (as integer division rounds), saturated to the int64 range.
// d must not be 0.
constexpr int64_t mul_div_sat(int64_t a, int64_t b, int64_t d) {
  const bool negative = (a < 0) != (b < 0) ? d > 0 : d < 0;
  const auto magnitude = [](int64_t v) {
    return v < 0 ? uint64_t{0} - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  };
  const uint64_t ua = magnitude(a);
  const uint64_t ub = magnitude(b);
  const uint64_t ud = magnitude(d);
  // 128-bit product hi:lo from 32-bit halves.
  const uint64_t a_lo = ua & 0xFFFFFFFFu;
  const uint64_t a_hi = ua >> 32;
  const uint64_t b_lo = ub & 0xFFFFFFFFu;
  const uint64_t b_hi = ub >> 32;
  const uint64_t ll = a_lo * b_lo;
  const uint64_t lh = a_lo * b_hi;
  const uint64_t hl = a_hi * b_lo;
  const uint64_t hh = a_hi * b_hi;
  const uint64_t mid = (ll >> 32) + (lh & 0xFFFFFFFFu) + (hl & 0xFFFFFFFFu);
  uint64_t lo = (ll & 0xFFFFFFFFu) | (mid << 32);
  uint64_t hi = hh + (lh >> 32) + (hl >> 32) + (mid >> 32);
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  if (hi >= ud) return negative ? INT64_MIN : INT64_MAX;  // the quotient needs 65 bits or more
  // Long division of hi:lo by ud; hi < ud throughout, so the quotient fits 64 bits.
  uint64_t q = 0;
  for (int i = 0; i < 64; ++i) {
    const bool carry = (hi >> 63) != 0;
    hi = (hi << 1) | (lo >> 63);
    lo <<= 1;
    q <<= 1;
    if (carry || hi >= ud) {
      hi -= ud;
      q |= 1;
    }
  }
  if (q > limit) return negative ? INT64_MIN : INT64_MAX;
  return negative ? static_cast<int64_t>(uint64_t{0} - q) : static_cast<int64_t>(q);
}

}  // namespace qdx
