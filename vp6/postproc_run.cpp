// Postprocessing driver: deblocking, border extension, deringing, noise and delivery, advanced
// strip by strip so that each band is handed out as soon as nothing later reads or changes it.
#include "vp6/postproc_run.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "common/intops.h"
#include "vp6/pixel/deblock.h"
#include "vp6/pixel/dering.h"
#include "vp6/pixel/noise.h"
#include "vp6/pixel/pixel_ops.h"
#include "vp6/pixel/pixel_tables.h"
#include "vp6/pixel/postproc_tables.h"
#include "vp6/records.h"

namespace qdx {
namespace {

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

void copy_rows(const Plane& pl, int32_t first, int32_t count) {
  for (int32_t r = first; r < first + count; ++r)
    std::memcpy(pl.dst + r * pl.stride, pl.src + r * pl.stride, static_cast<size_t>(pl.width));
}

// The left and right borders of `rows` rows from row: n copies of each row's first and last
// sample. The decoder's borders (48 luma, 24 chroma samples) get fills of a size known here,
// which the compiler writes out as a few vector stores.
template <size_t kN>
inline void fill_borders(uint8_t* row, ptrdiff_t stride, int32_t width, int32_t rows, size_t n) {
  const size_t size = kN != 0 ? kN : n;
  for (int32_t r = 0; r < rows; ++r, row += stride) {
    std::memset(row - size, row[0], size);
    std::memset(row + width, row[width - 1], size);
  }
}

void light_deblock(const PixelOps& ops, PostprocState& st, const Plane& pl, const int32_t* tent) {
  const int32_t bw = pl.width / 8, bh = pl.height / 8;
  const ptrdiff_t s = pl.stride;
  copy_rows(pl, 0, 8);
  for (int32_t k = 1; k < bw; ++k)
    ops.postproc.light_filter_vertical(&st, pl.dst + 8 * k - 2, static_cast<int32_t>(s), tent);
  for (int32_t j = 1; j < bh; ++j) {
    uint8_t* row = pl.dst + 8 * j * s;
    copy_rows(pl, 8 * j, 8);
    ops.postproc.light_filter_horizontal(&st, row, static_cast<int32_t>(s), tent);
    for (int32_t k = 1; k < bw; ++k) {
      ops.postproc.light_filter_vertical(&st, row + 8 * k - 2, static_cast<int32_t>(s), tent);
      ops.postproc.light_filter_horizontal(&st, row + 8 * k, static_cast<int32_t>(s), tent);
    }
  }
}

// One plane of the strong levels, advanced on demand. Deblocking strip d completes strip d - 1
// (its lower rows, its vertical edges and its activity sum); the last strip completes itself.
// Deringing strip e reads the rows next to it and the sums of strips e - 1 .. e + 1, so it
// waits for strip e + 1 to be complete.
class StrongPlane {
 public:
  StrongPlane(const PixelOps& ops, PostprocState& st, const Plane& pl, const int32_t* edge_limit,
              int32_t level, int32_t quant)
      : ops_(ops),
        st_(st),
        pl_(pl),
        edge_limit_(edge_limit),
        level_(level),
        quant_(quant),
        bw_(pl.width / 8),
        strips_(pl.height / 8) {}

  // Deblocks and extends until the first `count` strips are complete.
  void complete(int32_t count) {
    count = count < strips_ ? count : strips_;
    while (complete_ < count) deblock_next();
  }

  // Deringing (levels 3 and 4) of the first `count` strips.
  void dering(int32_t count) {
    count = count < strips_ ? count : strips_;
    while (deringed_ < count) {
      complete(deringed_ + 2);
      dering_strip(ops_, st_, pl_.dst, stride(), bw_, strips_, st_.activity + pl_.region, pl_.luma,
                   level_, quant_, deringed_);
      ++deringed_;
    }
  }

 private:
  int32_t stride() const { return static_cast<int32_t>(pl_.stride); }

  // Deblocks the next four strips where they are there, else the next three, two or one (a quad,
  // triple or pair gives the bytes of its strips one after the other), and the last strip's own
  // edges when it is reached.
  void deblock_next() {
    const int32_t d = next_;
    const ptrdiff_t at = 8 * d * pl_.stride;
    int32_t last = d;  // the last strip whose edge above is now filtered
    if (d > 0) last = d + 3 < strips_ ? d + 3 : (d + 1 < strips_ ? strips_ - 1 : d);
    // The sums of strips d .. last start here (strip d - 1's started with it).
    for (int32_t strip = d; strip <= last; ++strip)
      std::memset(st_.activity + pl_.region + strip * bw_, 0,
                  sizeof(int32_t) * static_cast<size_t>(bw_));
    if (d == 0) {
      copy_rows(pl_, 0, 4);
    } else if (d + 3 < strips_) {
      ops_.postproc.deblock_strip_quad(&st_, pl_.src + at, pl_.dst + at, stride(), bw_,
                                       pl_.region + (d - 1) * bw_, edge_limit_);
    } else if (d + 2 < strips_) {
      ops_.postproc.deblock_strip_triple(&st_, pl_.src + at, pl_.dst + at, stride(), bw_,
                                         pl_.region + (d - 1) * bw_, edge_limit_);
    } else if (d + 1 < strips_) {
      ops_.postproc.deblock_strip_pair(&st_, pl_.src + at, pl_.dst + at, stride(), bw_,
                                       pl_.region + (d - 1) * bw_, edge_limit_);
    } else {
      ops_.postproc.deblock_strip(&st_, pl_.src + at, pl_.dst + at, stride(), bw_,
                                  pl_.region + (d - 1) * bw_, edge_limit_);
    }
    const int32_t done_before = complete_;
    if (last == strips_ - 1) {
      const ptrdiff_t last_at = 8 * last * pl_.stride;
      copy_rows(pl_, 8 * last + 4, 4);
      ops_.postproc.deblock_last_strip(&st_, pl_.src + last_at, pl_.dst + last_at, stride(), bw_,
                                       edge_limit_);
      complete_ = strips_;
    } else {
      complete_ = last;
    }
    next_ = last + 1;
    for (int32_t strip = done_before; strip < complete_; ++strip) extend(strip);
  }

  // Border extension of a complete strip: left and right, then the top rows after strip 0
  // and the bottom rows after the last one (whole rows, so the corners follow).
  void extend(int32_t strip) {
    const ptrdiff_t s = pl_.stride;
    const auto b = static_cast<size_t>(pl_.border);
    uint8_t* const first = pl_.dst + 8 * strip * s;
    switch (b) {
      case 48: fill_borders<48>(first, s, pl_.width, 8, b); break;
      case 24: fill_borders<24>(first, s, pl_.width, 8, b); break;
      default: fill_borders<0>(first, s, pl_.width, 8, b); break;
    }
    const auto full = static_cast<size_t>(pl_.width) + 2 * b;
    if (strip == 0) {
      for (int32_t r = 1; r <= pl_.border; ++r)
        std::memcpy(pl_.dst - r * s - pl_.border, pl_.dst - pl_.border, full);
    }
    if (strip == strips_ - 1) {
      const uint8_t* last = pl_.dst + (pl_.height - 1) * s - pl_.border;
      for (int32_t r = 1; r <= pl_.border; ++r)
        std::memcpy(pl_.dst + (pl_.height - 1 + r) * s - pl_.border, last, full);
    }
  }

  const PixelOps& ops_;
  PostprocState& st_;
  const Plane pl_;
  const int32_t* edge_limit_;
  const int32_t level_, quant_, bw_, strips_;
  int32_t next_ = 0;      // next strip to deblock
  int32_t complete_ = 0;  // strips whose samples and activity are final before deringing
  int32_t deringed_ = 0;
};

}  // namespace

bool postproc_run_frames(PostprocState& state, const PlanarFrame& src, PlanarFrame& dst,
                         bool luma_only, int32_t level, int32_t quant, uint32_t user,
                         // Stays mutable: it goes into the band's PlanePointers.
                         uint8_t* alpha,  // NOLINT(readability-non-const-parameter)
                         RowCallback callback) {
  if (src.y == nullptr || dst.y == nullptr || src.width != dst.width || src.height != dst.height ||
      src.y_stride != dst.y_stride || src.border != dst.border || dst.width < 16 ||
      dst.height < 16 || dst.width % 16 != 0 || dst.height % 16 != 0 ||
      state.block_count < (dst.width / 8) * (dst.height / 8) * 3 / 2 || level < 1) {
    return false;
  }
  const bool chroma = !luma_only && src.u != nullptr && src.v != nullptr && dst.u != nullptr &&
                      dst.v != nullptr && src.uv_stride == dst.uv_stride;
  const PixelOps& ops = pixel_ops();
  const int32_t q = clamp(quant, 0, 63);
  state.level = level;
  state.quant = q;

  const int32_t w = dst.width, h = dst.height;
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

  ops.postproc.build_noise_table(w, q);
  const int32_t* tent = ops.postproc.build_tent_table(&state, kDeblockLimit[q]);
  const PlanePointers out{dst.y, dst.u, dst.v, alpha};

  if (level == 1) {
    for (int32_t i = 0; i < count; ++i) light_deblock(ops, state, planes[i], tent);
    ops.postproc.add_noise(dst.y, w, h, dst.y_stride);
    if (callback != nullptr) callback(user, 0, h, &out, dst.y_stride, dst.uv_stride);
    return true;
  }

  StrongPlane luma(ops, state, planes[0], kEdgeLimit, level, q);
  // Without chroma these two are never advanced.
  StrongPlane u(ops, state, planes[chroma ? 1 : 0], kEdgeLimit, level, q);
  StrongPlane v(ops, state, planes[chroma ? 2 : 0], kEdgeLimit, level, q);
  const int32_t bands = h / 16;
  for (int32_t i = 0; i < bands; ++i) {
    // Band i is luma strips 2i and 2i + 1 and chroma strip i. Deringing strip 2i + 2 still
    // reads the band's last row, so noise waits for it.
    if (level >= 3) {
      luma.dering(2 * i + 3);
    } else {
      luma.complete(2 * i + 2);
    }
    if (chroma) {
      for (StrongPlane* c : {&u, &v}) {
        if (level >= 3) {
          c->dering(i + 1);
        } else {
          c->complete(i + 1);
        }
      }
    }
    const int32_t first = 16 * i;
    const int32_t rows = i + 1 < bands ? 16 : h - first;
    ops.postproc.add_noise(dst.y + static_cast<ptrdiff_t>(first) * dst.y_stride, w, rows,
                           dst.y_stride);
    if (callback != nullptr) callback(user, first, rows, &out, dst.y_stride, dst.uv_stride);
  }
  return true;
}

void postproc_run(Vp6Core* core, uint8_t, int32_t level, int32_t quant, uint32_t user,
                  uint8_t* alpha, RowCallback callback) {
  if (core == nullptr || core->postproc == nullptr || core->last_output == nullptr ||
      core->postproc_frames[0] == nullptr) {
    return;
  }
  postproc_run_frames(*core->postproc, *core->last_output, *core->postproc_frames[0],
                      core->is_alpha != 0, level, quant, user, alpha, callback);
}

}  // namespace qdx
