// Planar frames, aligned allocation, decoder geometry, border extension, golden copy, parking.
#include "vp6/frame_buffer.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "vp6/dequant.h"
#include "vp6/postproc_level.h"
#include "vp6/pixel/postproc_state.h"
#include "vp6/records.h"

namespace qdx {

namespace {

constexpr size_t kAlign = 32;
constexpr size_t kHeader = sizeof(void*);
// Far above the largest frame a header can describe (4080x4080 with borders).
constexpr size_t kMaxAlloc = size_t{1} << 30;

std::atomic<uint64_t> g_alloc_count{0};

struct FrameLayout {
  int32_t y_stride, uv_width, uv_height, uv_stride;
  size_t ysize, csize, total;
};

FrameLayout layout_of(int32_t width, int32_t height, int32_t border, bool alpha_only) {
  FrameLayout l{};
  l.y_stride = (width + 2 * border + 15) & ~15;
  l.uv_width = width / 2;
  l.uv_height = height / 2;
  l.uv_stride = (l.uv_width + border + 15) & ~15;
  l.ysize = static_cast<size_t>(l.y_stride) * static_cast<size_t>(height + 2 * border);
  l.csize = static_cast<size_t>(l.uv_stride) * static_cast<size_t>(l.uv_height + border);
  l.total = l.ysize + (alpha_only ? 0 : 2 * l.csize) + static_cast<size_t>(l.y_stride);
  return l;
}

void extend_plane(uint8_t* first, int32_t width, int32_t height, int32_t stride, int32_t border,
                  int32_t row0, int32_t count) {
  if (width <= 0 || height <= 0) return;
  for (int32_t r = row0; r < row0 + count; ++r) {
    uint8_t* row = first + static_cast<ptrdiff_t>(r) * stride;
    std::memset(row - border, row[0], static_cast<size_t>(border));
    std::memset(row + width, row[width - 1], static_cast<size_t>(border));
  }
  const size_t span = static_cast<size_t>(stride);
  if (row0 == 0) {
    const uint8_t* src = first - border;
    for (int32_t r = 1; r <= border; ++r)
      std::memcpy(first - border - static_cast<ptrdiff_t>(r) * stride, src, span);
  }
  if (row0 + count == height) {
    const uint8_t* src = first + static_cast<ptrdiff_t>(height - 1) * stride - border;
    for (int32_t r = 1; r <= border; ++r)
      std::memcpy(first + static_cast<ptrdiff_t>(height - 1 + r) * stride - border, src, span);
  }
}

void free_work_buffers(Vp6Core& core) {
  aligned_free32(core.coeff_area);
  core.coeff_area = nullptr;
  for (ContextEntry*& a : core.above_ctx) {
    aligned_free32(a);
    a = nullptr;
  }
  aligned_free32(core.mode_map);
  core.mode_map = nullptr;
  aligned_free32(core.vector_map);
  core.vector_map = nullptr;
}

void point_blocks(Vp6Core& core) {
  for (int k = 0; k < 6; ++k) {
    BlockState& b = core.blocks[k];
    const bool luma = k < 4;
    const int plane = luma ? 0 : k - 3;
    const int prob_plane = luma ? 0 : 1;
    uint8_t* area = core.coeff_area + 640 * k;
    b.coeffs = reinterpret_cast<int16_t*>(area);
    b.residual = reinterpret_cast<int16_t*>(area + 128);
    b.prediction = area + 256;
    b.scratch = area + 384;
    b.dequant = luma ? core.quant->y_factors : core.quant->uv_factors;
    b.mv_shift = luma ? 2 : 3;
    b.mv_mask = luma ? 3 : 7;
    b.ref_stride = b.stride = luma ? core.y_stride : core.uv_stride;
    b.left = &core.left_ctx[luma ? k / 2 : k - 2];
    b.above = core.above_ctx[plane];
    b.last_dc = core.last_dc[plane];
    b.ac_probs = &core.probs.ac_probs[prob_plane][0][0][0];
    b.dc_probs = core.probs.dc_probs[prob_plane];
    b.dc_context_probs = &core.probs.dc_context_probs[prob_plane][0][0];
    b.run_probs = core.probs.run_probs[0];
  }
}

// Candidate positions of the vector search (row, column), in search order.
constexpr int8_t kNeighbours[12][2] = {{-1, 0},  {0, -1},  {-1, -1}, {-1, 1}, {-2, 0},  {0, -2},
                                       {-1, -2}, {-2, -1}, {-2, 1},  {-1, 2}, {-2, -2}, {-2, 2}};

}  // namespace

void* aligned_alloc32(size_t n) {
  if (n > kMaxAlloc) return nullptr;
  void* raw = std::calloc(1, n + kAlign + kHeader);
  if (!raw) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw) + kHeader;
  const uintptr_t aligned = (start + kAlign - 1) & ~(uintptr_t{kAlign} - 1);
  void* result = reinterpret_cast<void*>(aligned);
  std::memcpy(static_cast<uint8_t*>(result) - kHeader, &raw, kHeader);
  g_alloc_count.fetch_add(1, std::memory_order_relaxed);
  return result;
}

uint64_t aligned_alloc_count() { return g_alloc_count.load(std::memory_order_relaxed); }

void aligned_free32(void* p) {
  if (!p) return;
  void* raw;
  std::memcpy(&raw, static_cast<uint8_t*>(p) - kHeader, kHeader);
  std::free(raw);
}

PlanarFrame* frame_record_create() {
  return static_cast<PlanarFrame*>(aligned_alloc32(sizeof(PlanarFrame)));
}

void frame_record_destroy(PlanarFrame* f) {
  if (!f) return;
  aligned_free32(f->buffer);
  aligned_free32(f);
}

size_t frame_alloc_size(int32_t width, int32_t height, int32_t border, bool alpha_only) {
  return layout_of(width, height, border, alpha_only).total;
}

int32_t frame_create(PlanarFrame* f, int32_t width, int32_t height, int32_t border,
                     bool alpha_only) {
  if (!f) return -2;
  aligned_free32(f->buffer);
  const FrameLayout l = layout_of(width, height, border, alpha_only);
  f->width = width;
  f->height = height;
  f->y_stride = l.y_stride;
  f->uv_width = l.uv_width;
  f->uv_height = l.uv_height;
  f->uv_stride = l.uv_stride;
  f->border = border;
  f->buffer = static_cast<uint8_t*>(aligned_alloc32(l.total));
  f->y = f->u = f->v = nullptr;
  if (!f->buffer) return -1;
  f->y = f->buffer + static_cast<size_t>(border) * static_cast<size_t>(l.y_stride + 1);
  if (!alpha_only) {
    f->u = f->buffer + l.ysize +
           static_cast<size_t>(border / 2) * static_cast<size_t>(l.uv_stride + 1);
    f->v = f->u + l.csize;
  }
  return 0;
}

void frame_extend_band(PlanarFrame& f, int32_t plane, int32_t first_row, int32_t row_count) {
  if (plane == 0) {
    extend_plane(f.y, f.width, f.height, f.y_stride, f.border, first_row, row_count);
    return;
  }
  uint8_t* p = plane == 1 ? f.u : f.v;
  if (!p) return;
  extend_plane(p, f.uv_width, f.uv_height, f.uv_stride, f.border / 2, first_row, row_count);
}

void frame_extend_borders(PlanarFrame& f, bool luma_only) {
  frame_extend_band(f, 0, 0, f.height);
  if (luma_only) return;
  frame_extend_band(f, 1, 0, f.uv_height);
  frame_extend_band(f, 2, 0, f.uv_height);
}

void frame_copy_golden(const PlanarFrame& src, PlanarFrame& dst, bool luma_only) {
  for (int32_t r = 0; r < src.height; ++r)
    std::memcpy(dst.y + static_cast<ptrdiff_t>(r) * dst.y_stride,
                src.y + static_cast<ptrdiff_t>(r) * src.y_stride, static_cast<size_t>(src.width));
  const bool chroma = !luma_only && src.u && dst.u;
  if (chroma) {
    for (int32_t r = 0; r < src.uv_height; ++r) {
      std::memcpy(dst.u + static_cast<ptrdiff_t>(r) * dst.uv_stride,
                  src.u + static_cast<ptrdiff_t>(r) * src.uv_stride,
                  static_cast<size_t>(src.uv_width));
      std::memcpy(dst.v + static_cast<ptrdiff_t>(r) * dst.uv_stride,
                  src.v + static_cast<ptrdiff_t>(r) * src.uv_stride,
                  static_cast<size_t>(src.uv_width));
    }
  }
  frame_extend_borders(dst, !chroma);
}

void frame_park(Vp6Core& core, int32_t slot, PlanarFrame* f) {
  if (!f) return;
  PlanarFrame* older = core.parked[slot];
  if (older != nullptr && older == core.handed_out) {
    // A caller may still read it: keep it until the next get-frame instead of freeing it.
    frame_record_destroy(core.kept_handout);
    core.kept_handout = older;
  } else {
    frame_record_destroy(older);
  }
  core.parked[slot] = f;
}

void frame_free_parked(Vp6Core& core) {
  for (PlanarFrame*& p : core.parked) {
    frame_record_destroy(p);
    p = nullptr;
  }
  frame_record_destroy(core.kept_handout);
  core.kept_handout = nullptr;
  core.handed_out = nullptr;
}

void geometry_free(Vp6Core& core) {
  free_work_buffers(core);
  for (PlanarFrame** f : {&core.previous, &core.current, &core.golden, &core.postproc_frames[0],
                          &core.postproc_frames[1]}) {
    frame_record_destroy(*f);
    *f = nullptr;
  }
  core.previous_base = core.current_base = core.golden_base = nullptr;
  core.last_output = nullptr;
  postproc_state_destroy(core.postproc);
  core.postproc = nullptr;
}

int32_t geometry_build(Vp6Core& core) {
  postproc_geometry_reset(core);

  const int32_t w = core.width, h = core.height;
  core.block_width = 8;
  core.block_height = 8;
  core.block_cols = w / 8;
  core.block_rows = h / 8;
  core.luma_blocks = core.block_cols * core.block_rows;
  core.macroblocks = core.luma_blocks / 4;
  core.total_blocks = core.luma_blocks * 3 / 2;
  core.y_stride = w + 96;
  core.uv_stride = ((w + 96) / 2 + 15) & ~15;
  core.plane_origin = 0;
  core.y_plane_size = (w + 96) * (h + 96);
  core.yu_plane_size = core.y_plane_size + ((h + 96) / 2) * core.uv_stride;
  core.ext_mb_rows = (h + 15) / 16 + 6;
  core.ext_mb_cols = (w + 15) / 16 + 6;
  core.ext_mb_count = core.ext_mb_rows * core.ext_mb_cols;
  for (int i = 0; i < 12; ++i)
    core.neighbour_offsets[i] = kNeighbours[i][0] * core.ext_mb_cols + kNeighbours[i][1];

  free_work_buffers(core);
  const size_t n = static_cast<size_t>(core.ext_mb_count);
  core.coeff_area = static_cast<uint8_t*>(aligned_alloc32(3840));
  core.above_count[0] = core.block_cols + 8;
  core.above_count[1] = core.above_count[2] = core.block_cols / 2 + 8;
  for (int p = 0; p < 3; ++p)
    core.above_ctx[p] = static_cast<ContextEntry*>(
        aligned_alloc32(static_cast<size_t>(core.above_count[p]) * sizeof(ContextEntry)));
  core.mode_map = static_cast<uint8_t*>(aligned_alloc32(n));
  core.vector_map = static_cast<MotionVector*>(aligned_alloc32(n * sizeof(MotionVector)));
  bool ok = core.coeff_area && core.above_ctx[0] && core.above_ctx[1] && core.above_ctx[2] &&
            core.mode_map && core.vector_map;

  // The old frames may still be in a caller's hands: park them.
  frame_park(core, 0, core.previous);
  frame_park(core, 1, core.current);
  frame_park(core, 2, core.golden);
  frame_park(core, 3, core.postproc_frames[0]);
  frame_park(core, 4, core.postproc_frames[1]);
  core.previous = core.current = core.golden = nullptr;
  core.postproc_frames[0] = core.postproc_frames[1] = nullptr;
  core.last_output = nullptr;
  core.previous_base = core.current_base = core.golden_base = nullptr;
  postproc_state_destroy(core.postproc);
  core.postproc = nullptr;

  const bool alpha_only = core.is_alpha != 0;
  for (PlanarFrame** f : {&core.previous, &core.current, &core.golden, &core.postproc_frames[0],
                          &core.postproc_frames[1]}) {
    if (!ok) break;
    *f = frame_record_create();
    ok = *f && frame_create(*f, w, h, kFrameBorder, alpha_only) == 0;
  }
  if (ok) {
    core.postproc = postproc_state_create(w, h);
    ok = core.postproc != nullptr;
  }
  if (!ok) {
    geometry_free(core);
    return -1;
  }
  core.alpha_buffers = alpha_only ? 1 : 0;
  core.previous_base = core.previous->buffer;
  core.current_base = core.current->buffer;
  core.golden_base = core.golden->buffer;
  // Handed out by a get-frame before the next decode: zero samples, never stale memory.
  core.last_output = core.previous;
  point_blocks(core);
  return 0;
}

}  // namespace qdx
