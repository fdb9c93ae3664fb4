// The loop filter across reference-frame block edges inside the 12x12 prediction copy.
#include <cstddef>
#include <cstdlib>

#include "common/intops.h"
#include "vp6/pixel/pixel_ops.h"
#include "vp6/pixel/pixel_tables.h"

namespace qdx {
namespace {

// v for |v| <= l, falling to 0 at 2l, 0 beyond; sign kept.
inline int32_t tent(int32_t v, int32_t l) {
  const int32_t mag = std::abs(v);
  const int32_t t = l - std::abs(l - mag);
  const int32_t m = t > 0 ? t : 0;
  return v < 0 ? -m : m;
}

// 12 lines; line i starts at p + i * line_step, samples along step with the edge before p.
// Each line reads only its own four samples, so filtering in place keeps the lines independent.
void filter_edge(int32_t q, uint8_t* p, ptrdiff_t line_step, ptrdiff_t step) {
  const int32_t l = kLoopFilterLimit[clamp<int32_t>(q, 0, 63)];
  for (int i = 0; i < 12; ++i, p += line_step) {
    const int32_t a = p[-2 * step], b = p[-step], c = p[0], d = p[step];
    const int32_t f = tent(asr(a - d + 3 * (c - b) + 4, 3), l);
    p[-step] = clamp255(b + f);
    p[0] = clamp255(c - f);
  }
}

}  // namespace

void load_block_12_filtered_c(const uint8_t* src, uint8_t* out, int32_t src_stride, int32_t q,
                              int32_t column, int32_t row) {
  load_block_12_c(src, out, src_stride);
  if (column != 0) loop_filter_vertical_c(q, out + 2 + column, 16);
  if (row != 0) loop_filter_horizontal_c(q, out + (2 + row) * 16, 16);
}

void loop_filter_vertical_c(int32_t q, uint8_t* p, int32_t stride) { filter_edge(q, p, stride, 1); }

void loop_filter_horizontal_c(int32_t q, uint8_t* p, int32_t stride) {
  filter_edge(q, p, 1, stride);
}

}  // namespace qdx
