// Scalar block distortion measures: sum of absolute differences and of absolute Hadamard-
// transformed differences.
#include <cstdlib>

#include "vp6enc/enc_kernels.h"

namespace qdx {

// Samples are promoted to int before the subtraction, so negative differences survive. Takes any
// width and height, and the SSE2 version hands it the widths it has no loop for.
uint32_t enc_sad_c(const uint8_t* a, int32_t as, const uint8_t* b, int32_t bs, int32_t w,
                   int32_t h) {
  uint32_t s = 0;
  for (int32_t r = 0; r < h; ++r, a += as, b += bs)
    for (int32_t c = 0; c < w; ++c) s += static_cast<uint32_t>(std::abs(a[c] - b[c]));
  return s;
}

// The transform is not normalised; the final shift scales it. A constant difference of 1 leaves
// one coefficient of 64, and (64 + 2) >> 2 gives 16.
uint32_t enc_satd8_c(const uint8_t* a, int32_t as, const uint8_t* b, int32_t bs) {
  int32_t d[64];
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) d[r * 8 + c] = a[r * as + c] - b[r * bs + c];
  // Rows then columns of the 8-point Hadamard butterfly.
  for (int pass = 0; pass < 2; ++pass)
    for (int i = 0; i < 8; ++i) {
      // The first pass walks along each row, the second down each column, over the same array in
      // place.
      const int step = pass == 0 ? 1 : 8;
      int32_t* v = pass == 0 ? d + i * 8 : d + i;
      for (int len = 1; len < 8; len <<= 1)
        for (int j = 0; j < 8; j += 2 * len)
          for (int k = j; k < j + len; ++k) {
            const int32_t x = v[k * step], y = v[(k + len) * step];
            v[k * step] = x + y;
            v[(k + len) * step] = x - y;
          }
    }
  uint32_t s = 0;
  for (int32_t v : d) s += static_cast<uint32_t>(std::abs(v));
  return (s + 2) >> 2;
}

// The source is a 16x16 area with its own stride, while p holds the four predicted blocks one
// after another, 64 bytes each: top left, top right, bottom left, bottom right.
uint32_t enc_satd_mb_c(const uint8_t* a, int32_t as, const uint8_t* p) {
  uint32_t s = 0;
  for (int k = 0; k < 4; ++k)
    s += enc_satd8_c(a + (k >> 1) * 8 * as + (k & 1) * 8, as, p + 64 * k, 8);
  return s;
}

void enc_residual_c(const uint8_t* src, int32_t stride, const uint8_t* pred, int16_t* out) {
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      out[y * 8 + x] = static_cast<int16_t>(src[y * stride + x] - pred[y * 8 + x]);
}

// Reads 2 * n samples of each row. Adding 2 rounds to nearest: 1, 2, 2, 2 sum to 7 and give 2.
void enc_halve_rows_c(const uint8_t* a, const uint8_t* b, int32_t n, uint8_t* out) {
  for (int32_t c = 0; c < n; ++c)
    out[c] = static_cast<uint8_t>((a[2 * c] + a[2 * c + 1] + b[2 * c] + b[2 * c + 1] + 2) >> 2);
}

// Cells are 4x4 and lie side by side. One cell's squares reach at most 16 * 255 * 255 = 1040400.
void enc_cell_stats_c(const uint8_t* src, int32_t stride, int32_t cells, int32_t* sums,
                      int32_t* squares) {
  for (int32_t c = 0; c < cells; ++c) {
    const uint8_t* p = src + 4 * c;
    int32_t s1 = 0, s2 = 0;
    for (int32_t i = 0; i < 4; ++i)
      for (int32_t j = 0; j < 4; ++j) {
        const int32_t v = p[i * stride + j];
        s1 += v;
        s2 += v * v;
      }
    sums[c] = s1;
    squares[c] = s2;
  }
}

// The sum keeps its sign, source minus prediction, so opposite differences cancel there but not in
// the other two totals.
EncDiffStats enc_diff_stats_c(const uint8_t* src, int32_t stride, const uint8_t* pred) {
  EncDiffStats s{0, 0, 0};
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const int32_t d = src[y * stride + x] - pred[y * 8 + x];
      s.sad += static_cast<uint32_t>(std::abs(d));
      s.sum += d;
      s.squares += static_cast<uint32_t>(d * d);
    }
  return s;
}

}  // namespace qdx
