// Reference model of the postprocessing driver in the plain whole-plane order: every plane
// deblocked, extended and deringed, then noise and delivery band by band. The C kernels only.
#include "reference_postproc.h"

#include <cstddef>
#include <cstring>

#include "common/intops.h"
#include "vp6/pixel/deblock.h"
#include "vp6/pixel/dering.h"
#include "vp6/pixel/noise.h"
#include "vp6/pixel/pixel_ops.h"
#include "vp6/pixel/pixel_tables.h"
#include "vp6/pixel/postproc_tables.h"
#include "vp6/records.h"

namespace qdx::test {
namespace {

// Runs every stage over a list of planes: reference_postproc checks the two frames, fills one
// Plane record per plane and picks the stages by level. Level 1 takes light_deblock, then noise
// and a single callback. Level 2 and up takes strong_deblock and extend_borders, with deringing
// added from level 3. The stages share dst, which each one changes in place, and state.activity,
// where each plane has its own range starting at region.
struct Plane {
  const uint8_t* src;
  uint8_t* dst;
  ptrdiff_t stride;
  int32_t width;  // samples
  int32_t height;
  int32_t border;
  int32_t region;  // first activity entry of the plane
  bool luma;
};

// Copies the visible width only; the border samples of dst are left to extend_borders.
void copy_rows(const Plane& pl, int32_t first, int32_t count) {
  for (int32_t r = first; r < first + count; ++r)
    std::memcpy(pl.dst + r * pl.stride, pl.src + r * pl.stride, static_cast<size_t>(pl.width));
}

// Filters in place on dst, so each block row has to be copied from src before its edges are
// touched. Every call works on what the earlier ones left behind, which makes the order of calls
// part of the result.
void light_deblock(PostprocState& st, const Plane& pl, const int32_t* tent) {
  const int32_t bw = pl.width / 8, bh = pl.height / 8;
  const ptrdiff_t s = pl.stride;
  copy_rows(pl, 0, 8);
  // The first block row has no edge above it, so only its inner vertical edges are filtered. The
  // pointer starts two samples left of the edge: for k = 1 that is column 6.
  for (int32_t k = 1; k < bw; ++k)
    light_filter_vertical_c(&st, pl.dst + 8 * k - 2, static_cast<int32_t>(s), tent);
  for (int32_t j = 1; j < bh; ++j) {
    uint8_t* row = pl.dst + 8 * j * s;
    copy_rows(pl, 8 * j, 8);
    light_filter_horizontal_c(&st, row, static_cast<int32_t>(s), tent);
    // Block 0 has no left neighbour and got its top edge alone. Every other block gets its left
    // edge first, then its top edge.
    for (int32_t k = 1; k < bw; ++k) {
      light_filter_vertical_c(&st, row + 8 * k - 2, static_cast<int32_t>(s), tent);
      light_filter_horizontal_c(&st, row + 8 * k, static_cast<int32_t>(s), tent);
    }
  }
}

void strong_deblock(PostprocState& st, const Plane& pl, const int32_t* edge_limit) {
  const int32_t bw = pl.width / 8, bh = pl.height / 8;
  const ptrdiff_t s = pl.stride;
  const auto stride = static_cast<int32_t>(s);
  // The kernels receive src as well as dst. Rows 0 to 3 and the last four rows of the plane are
  // plain copies made here; with a single block row (bh = 1) both copies happen in the same pass.
  for (int32_t d = 0; d < bh; ++d) {
    const ptrdiff_t at = 8 * d * s;
    if (d == 0) {
      copy_rows(pl, 0, 4);
    } else {
      // The activity index lies one block row back: strip d = 1 starts at the plane's region,
      // strip d = 2 at region + bw.
      deblock_strip_c(&st, pl.src + at, pl.dst + at, stride, bw, pl.region + (d - 1) * bw,
                      edge_limit);
    }
    if (d == bh - 1) {
      copy_rows(pl, 8 * d + 4, 4);
      deblock_last_strip_c(&st, pl.src + at, pl.dst + at, stride, bw, edge_limit);
    }
  }
}

// The C versions of every entry.
const PixelOps& c_ops() {
  static PixelOps ops;
  // The initialiser of a function-local static runs once, so the table is built on the first call
  // and reused afterwards.
  static const bool filled = [] {
    ops = pixel_ops_build(kPixelCpuC);
    return true;
  }();
  (void)filled;
  return ops;
}

// Replicates the plane's edge samples of dst into its border.
void extend_borders(const Plane& pl) {
  const ptrdiff_t s = pl.stride;
  const auto b = static_cast<size_t>(pl.border);
  for (int32_t r = 0; r < pl.height; ++r) {
    uint8_t* row = pl.dst + r * s;
    std::memset(row - b, row[0], b);
    std::memset(row + pl.width, row[pl.width - 1], b);
  }
  // The sides must be filled first: the rows copied here are border, width and border together, so
  // they carry the corners along.
  const auto full = static_cast<size_t>(pl.width) + 2 * b;
  const uint8_t* first = pl.dst - pl.border;
  const uint8_t* last = pl.dst + (pl.height - 1) * s - pl.border;
  for (int32_t r = 1; r <= pl.border; ++r) {
    std::memcpy(pl.dst - r * s - pl.border, first, full);
    std::memcpy(pl.dst + (pl.height - 1 + r) * s - pl.border, last, full);
  }
}

}  // namespace

bool reference_postproc(PostprocState& state, const PlanarFrame& src, PlanarFrame& dst,
                        bool luma_only, int32_t level, int32_t quant, uint32_t user,
                        // Stays mutable: it goes into the band's PlanePointers.
                        uint8_t* alpha,  // NOLINT(readability-non-const-parameter)
                        RowCallback callback) {
  // Sizes must be multiples of 16, so luma and half-size chroma divide into whole 8x8 blocks. The
  // block count covers all three planes: 48x32 gives 6 * 4 = 24 luma blocks and needs 24 * 3 / 2 =
  // 36 entries.
  if (src.y == nullptr || dst.y == nullptr || src.width != dst.width || src.height != dst.height ||
      src.y_stride != dst.y_stride || src.border != dst.border || dst.width < 16 ||
      dst.height < 16 || dst.width % 16 != 0 || dst.height % 16 != 0 ||
      state.block_count < (dst.width / 8) * (dst.height / 8) * 3 / 2 || level < 1) {
    return false;
  }
  // Missing chroma or unequal chroma strides do not fail the call; the frame is then processed as
  // luma only.
  const bool chroma = !luma_only && src.u != nullptr && src.v != nullptr && dst.u != nullptr &&
                      dst.v != nullptr && src.uv_stride == dst.uv_stride;
  // The clamp keeps q a valid index for kDeblockLimit.
  const int32_t q = clamp(quant, 0, 63);
  state.level = level;
  state.quant = q;

  const int32_t w = dst.width, h = dst.height;
  // Activity ranges follow each other: for 48x32, luma starts at 0, u at 24 and v at 24 + 6 = 30.
  const int32_t luma_blocks = (w / 8) * (h / 8);
  Plane planes[3];
  int32_t count = 0;
  planes[count++] = {src.y, dst.y, dst.y_stride, w, h, dst.border, 0, true};
  if (chroma) {
    planes[count++] = {src.u,         dst.u,          dst.uv_stride, dst.uv_width,
                       dst.uv_height, dst.border / 2, luma_blocks,   false};
    planes[count++] = {src.v,
                       dst.v,
                       dst.uv_stride,
                       dst.uv_width,
                       dst.uv_height,
                       dst.border / 2,
                       luma_blocks + luma_blocks / 4,
                       false};
  }

  noise_build_table(w, q);
  const int32_t* tent = build_tent_table_c(&state, kDeblockLimit[q]);
  const PlanePointers out{dst.y, dst.u, dst.v, alpha};

  if (level == 1) {
    for (int32_t i = 0; i < count; ++i) light_deblock(state, planes[i], tent);
    add_noise_c(dst.y, w, h, dst.y_stride);
    if (callback != nullptr) callback(user, 0, h, &out, dst.y_stride, dst.uv_stride);
    return true;
  }

  // Cleared once for all planes before the first strong_deblock, since deringing later takes its
  // values from the same array.
  std::memset(state.activity, 0, sizeof(int32_t) * static_cast<size_t>(state.block_count));
  for (int32_t i = 0; i < count; ++i) {
    strong_deblock(state, planes[i], kEdgeLimit);
    extend_borders(planes[i]);
  }
  if (level >= 3) {
    for (int32_t i = 0; i < count; ++i) {
      const Plane& pl = planes[i];
      dering_plane(c_ops(), state, pl.dst, static_cast<int32_t>(pl.stride), pl.width / 8,
                   pl.height / 8, state.activity + pl.region, pl.luma, level, q);
    }
  }
  // Noise goes to luma alone and is added after deringing, so no filter ever sees it. Each band
  // gets its noise just before its callback.
  const int32_t bands = h / 16;
  for (int32_t i = 0; i < bands; ++i) {
    const int32_t first = 16 * i;
    const int32_t rows = i + 1 < bands ? 16 : h - first;
    add_noise_c(dst.y + static_cast<ptrdiff_t>(first) * dst.y_stride, w, rows, dst.y_stride);
    if (callback != nullptr) callback(user, first, rows, &out, dst.y_stride, dst.uv_stride);
  }
  return true;
}

}  // namespace qdx::test
