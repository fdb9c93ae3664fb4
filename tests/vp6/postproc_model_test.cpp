// The postprocessing driver at every level against a whole-plane model built only from the plain
// kernel models: edge order of the light deblocking, strips and the last strip, activity regions,
// border extension, deringing by activity, the noise table and rows, and the bands delivered.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "tests/vp6/pixel/kernel_models.h"
#include "vp6/postproc_setup.h"
#include "vp6/frame_buffer.h"
#include "vp6/pixel/noise.h"
#include "vp6/pixel/pixel_ops.h"
#include "vp6/postproc_run.h"
#include "vp6/pixel/postproc_state.h"
#include "vp6/pixel/postproc_tables.h"
#include "vp6/records.h"

namespace qdx {
namespace {

using namespace model;

// s and d share one stride, so a Plane can only describe source and output frames laid out alike.
// region is the index of the plane's first block in the activity array that the planes share.
struct Plane {
  const uint8_t* s;
  uint8_t* d;
  ptrdiff_t stride;
  int32_t w, h, border, region;
  bool luma;
};

void copy_rows(const Plane& p, int32_t first, int32_t count) {
  for (int32_t r = first; r < first + count; ++r)
    std::memcpy(p.d + r * p.stride, p.s + r * p.stride, size_t(p.w));
}

// The filters work in place and overlap near block corners, so their order decides the bytes. For
// a block at column 8k the left edge comes first, then the top edge, and only then the next
// block's left edge: the top edge sees its last columns before the filter to the right has changed
// them.
void light_plane(const Plane& p, int32_t l) {
  const int32_t bw = p.w / 8, bh = p.h / 8;
  const ptrdiff_t s = p.stride;
  auto vertical = [&](int32_t row, int32_t col) {
    light_filter_model(p.d + row * s + col - 2, 1, s, l);
  };
  auto horizontal = [&](int32_t row, int32_t col) {
    light_filter_model(p.d + (row - 2) * s + col, s, 1, l);
  };
  copy_rows(p, 0, 8);
  for (int32_t k = 1; k < bw; ++k) vertical(0, 8 * k);
  for (int32_t j = 1; j < bh; ++j) {
    // Each block row is copied just before its top edge is filtered, because that filter uses rows
    // on both sides of 8j. Filtering first would read stale output, and the copy would then
    // overwrite the result.
    copy_rows(p, 8 * j, 8);
    horizontal(8 * j, 0);
    for (int32_t k = 1; k < bw; ++k) {
      vertical(8 * j, 8 * k);
      horizontal(8 * j, 8 * k);
    }
  }
}

// Strips straddle the block edges: with 48 rows the plain copies supply rows 0 to 3 and 44 to 47,
// leaving rows 4 to 43 to five strips of eight. Each strip's activity pointer starts at the block
// row above its edge.
void strong_plane(const Plane& p, int32_t q, int32_t* activity) {
  const int32_t bw = p.w / 8, bh = p.h / 8;
  for (int32_t d = 0; d < bh; ++d) {
    const ptrdiff_t at = 8 * d * p.stride;
    if (d == 0) {
      copy_rows(p, 0, 4);
    } else {
      deblock_strip_model(p.s + at, p.d + at, p.stride, bw, activity + p.region + (d - 1) * bw, q);
    }
    if (d == bh - 1) {
      copy_rows(p, 8 * d + 4, 4);
      last_strip_model(p.s + at, p.d + at, p.stride, bw, q);
    }
  }
}

// Rows first, then whole rows of the stride from the left border on, above and below.
void extend_plane(const Plane& p) {
  const ptrdiff_t s = p.stride;
  for (int32_t r = 0; r < p.h; ++r) {
    uint8_t* row = p.d + r * s;
    for (int32_t i = 1; i <= p.border; ++i) {
      row[-i] = row[0];
      row[p.w - 1 + i] = row[p.w - 1];
    }
  }
  // The rows copied here are already widened and start at the left border, so the corners are
  // filled too.
  for (int32_t i = 1; i <= p.border; ++i) {
    std::memcpy(p.d - i * s - p.border, p.d - p.border, size_t(s));
    std::memcpy(p.d + (p.h - 1 + i) * s - p.border, p.d + (p.h - 1) * s - p.border, size_t(s));
  }
}

// A luma block with sum 3000 at level 4 gets one strong pass, or three if a direct neighbour
// exceeds 5760; at level 3 it gets one whatever its neighbours. The limits are exclusive: 2304
// gives a weak pass and 384 none. Chroma ignores neighbours and gets three strong passes above
// 5760 at level 4.
void dering_plane_model(const Plane& p, int32_t level, int32_t q, const int32_t* activity) {
  const int32_t bw = p.w / 8, bh = p.h / 8;
  const int32_t* a = activity + p.region;
  auto act = [&](int32_t d, int32_t k) { return a[d * bw + k]; };
  for (int32_t d = 0; d < bh; ++d) {
    for (int32_t k = 0; k < bw; ++k) {
      const int32_t sum = act(d, k);
      int32_t strong = 0, weak = 0;
      if (p.luma && level > 3 && sum > 2880) {
        strong = 1;
        // The position tests come first so that blocks at the picture's edge do not index outside
        // this plane's region, where another plane's sums may lie.
        const bool busy = (k > 0 && act(d, k - 1) > 5760) || (k + 1 < bw && act(d, k + 1) > 5760) ||
                          (d + 1 < bh && act(d + 1, k) > 5760) || (d > 0 && act(d - 1, k) > 5760);
        if (busy) strong += 2;
      } else if (!p.luma && level > 3 && sum > 5760) {
        strong = 3;
      } else if (sum > 2304) {
        strong = 1;
      } else if (sum > 384) {
        weak = 1;
      }
      uint8_t* blk = p.d + 8 * d * p.stride + 8 * k;
      for (int32_t i = 0; i < strong; ++i) dering_model(blk, p.stride, q, true);
      for (int32_t i = 0; i < weak; ++i) dering_model(blk, p.stride, q, false);
    }
  }
}

// The product needs 64 bits, since 16807 times a 31-bit state overflows 32. State 1 gives 16807,
// then 282475249; a state of 0 would stay 0 for ever.
uint32_t draw(uint32_t& s) {
  s = static_cast<uint32_t>((uint64_t{16807} * s) % 2147483647u);
  return s;
}

std::vector<int32_t> noise_table_model(int32_t w, int32_t q, uint32_t& table_state) {
  // sigma falls from 1.8 at q = 0 to 1.0 at q = 63. At q = 63 the counts for the values 0 to 3 are
  // 102, 62, 14 and 1, mirrored for the negatives: 102 + 2 x 77 = 256 entries, so no padding is
  // needed.
  const double sigma = (63 - q) * 0.8 / 63 + 1.0;
  std::vector<int32_t> pool;
  for (int32_t x = -32; x <= 31; ++x) {
    const double g =
        std::exp(-double(x * x) / (2 * sigma * sigma)) / (sigma * std::sqrt(6.2831853));
    // g > 0, and the pool is defined by adding one half and truncating.
    const auto n = static_cast<int32_t>(256 * g + 0.5);  // NOLINT(bugprone-incorrect-roundings)
    for (int32_t i = 0; i < n; ++i) pool.push_back(x);
  }
  while (pool.size() < 256) pool.push_back(0);
  // An offset of up to 255 plus column w - 1 reaches entry w + 254, so w + 256 entries are enough
  // for a row. Filling them costs one draw per entry.
  std::vector<int32_t> table(size_t(w) + 256);
  for (int32_t& t : table) t = pool[draw(table_state) & 255];
  return table;
}

void noise_rows(uint8_t* first, ptrdiff_t stride, int32_t w, int32_t rows,
                const std::vector<int32_t>& table, uint32_t& row_state) {
  for (int32_t r = 0; r < rows; ++r) {
    // There is one draw per row, and the state is passed by reference, so successive 16-row bands
    // continue the sequence and get the same noise as one run over the plane.
    const uint32_t o = draw(row_state) & 255;
    uint8_t* p = first + r * stride;
    for (int32_t x = 0; x < w; x += 8)
      for (int32_t j = 0; j < 8; ++j)
        p[x + j] = static_cast<uint8_t>(clamp8(p[x + j] + table[o + size_t(x + j)]));
  }
}

struct Band {
  int32_t first, rows;
  bool operator==(const Band&) const = default;
};
std::vector<Band> g_bands;
void record_band(uint32_t, int32_t first, int32_t rows, const PlanePointers*, int32_t, int32_t) {
  g_bands.push_back({first, rows});
}

using FramePtr = std::unique_ptr<PlanarFrame, decltype(&frame_record_destroy)>;
FramePtr make_frame(int32_t w, int32_t h, bool alpha_only) {
  FramePtr f(frame_record_create(), &frame_record_destroy);
  if (f && frame_create(f.get(), w, h, kFrameBorder, alpha_only) != 0) f.reset();
  return f;
}

// 64 x 48: three bands, chroma strides without padding, so the whole allocation is compared.
TEST(PostprocModel, EveryLevelWithAndWithoutChroma) {
  constexpr int32_t kW = 64, kH = 48;
  pixel_ops_init();
  Samples s;
  PostprocState* state = postproc_state_create(kW, kH);
  ASSERT_NE(state, nullptr);
  for (const bool alpha : {false, true}) {
    const FramePtr src = make_frame(kW, kH, alpha), dst = make_frame(kW, kH, alpha);
    ASSERT_TRUE(src && dst);
    const size_t bytes = frame_alloc_size(kW, kH, kFrameBorder, alpha);
    for (int trial = 0; trial < 24; ++trial) {
      const int32_t level = 1 + trial % 4;
      const int32_t q = s.uniform(0, 63);
      s.fill(src->buffer, bytes, src->y_stride);
      s.fill(dst->buffer, bytes, dst->y_stride);
      // The model starts from the same random fill as the output frame, so bytes that neither
      // should write still have to match.
      std::vector<uint8_t> want(dst->buffer, dst->buffer + bytes);

      // The model, on a copy of the output frame.
      const ptrdiff_t y_at = dst->y - dst->buffer;
      std::vector<Plane> planes{
          {src->y, want.data() + y_at, dst->y_stride, kW, kH, kFrameBorder, 0, true}};
      if (!alpha) {
        const int32_t luma_blocks = (kW / 8) * (kH / 8);
        planes.push_back({src->u, want.data() + (dst->u - dst->buffer), dst->uv_stride, kW / 2,
                          kH / 2, kFrameBorder / 2, luma_blocks, false});
        planes.push_back({src->v, want.data() + (dst->v - dst->buffer), dst->uv_stride, kW / 2,
                          kH / 2, kFrameBorder / 2, luma_blocks + luma_blocks / 4, false});
      }
      // The generators are shared with the driver and move on when it runs, so their states are
      // taken before the call. The model then advances its own copies.
      uint32_t table_state = noise_table_random().state, row_state = noise_row_random().state;
      const std::vector<int32_t> table = noise_table_model(kW, q, table_state);
      std::vector<Band> bands;
      if (level == 1) {
        for (const Plane& p : planes) light_plane(p, kDeblockLimit[q]);
        noise_rows(planes[0].d, planes[0].stride, kW, kH, table, row_state);
        bands.push_back({0, kH});
      } else {
        std::vector<int32_t> activity(size_t(state->block_count), 0);
        for (const Plane& p : planes) {
          strong_plane(p, q, activity.data());
          extend_plane(p);
        }
        // The borders were filled before this and are not filled again, so they keep the deblocked
        // samples even where deringing or noise changes the picture's edge.
        if (level >= 3)
          for (const Plane& p : planes) dering_plane_model(p, level, q, activity.data());
        for (int32_t i = 0; i < kH / 16; ++i) {
          noise_rows(planes[0].d + 16 * i * planes[0].stride, planes[0].stride, kW, 16, table,
                     row_state);
          bands.push_back({16 * i, 16});
        }
      }

      g_bands.clear();
      ASSERT_TRUE(
          postproc_run_frames(*state, *src, *dst, alpha, level, q, 7, nullptr, record_band));
      SCOPED_TRACE(::testing::Message()
                   << "alpha " << alpha << " level " << level << " q " << q << " trial " << trial);
      EXPECT_EQ(g_bands, bands);
      EXPECT_EQ(noise_table_random().state, table_state);
      EXPECT_EQ(noise_row_random().state, row_state);
      ASSERT_EQ(0, std::memcmp(dst->buffer, want.data(), bytes));
    }
  }
  postproc_state_destroy(state);
}

}  // namespace
}  // namespace qdx
