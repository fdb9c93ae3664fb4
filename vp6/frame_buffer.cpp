// Planar frame records and their plane allocation.
#include "vp6/frame_buffer.h"

#include "vp6/memory.h"

namespace qdx {

PlanarFrame* frame_record_create() { return alloc_record<PlanarFrame>(); }

// The buffer is freed first because its address is held in the record. y, u and v point into that
// same buffer, so they are not freed separately.
void frame_record_destroy(PlanarFrame* f) {
  if (f == nullptr) return;
  aligned_free32(f->buffer);
  aligned_free32(f);
}

size_t frame_alloc_size(int32_t width, int32_t height, int32_t border, bool alpha_only) {
  Vp6FrameGeometry g{};
  if (vp6_frame_geometry(width, height, &g, border) != kGeometryOk) return 0;
  return alpha_only ? g.alpha_alloc_size : g.alloc_size;
}

int32_t frame_create(PlanarFrame* f, int32_t width, int32_t height, int32_t border,
                     bool alpha_only) {
  if (f == nullptr) return kFrameNoRecord;
  // The record must be initialised, because its old buffer is freed here. Clearing all four
  // pointers before the layout check leaves the planes null when the call is refused or runs out
  // of memory.
  aligned_free32(f->buffer);
  f->buffer = f->y = f->u = f->v = nullptr;
  Vp6FrameGeometry g{};
  if (vp6_frame_geometry(width, height, &g, border) != kGeometryOk) return kFrameBadLayout;
  f->width = width;
  f->height = height;
  f->y_stride = g.y_stride;
  f->uv_width = g.uv_width;
  f->uv_height = g.uv_height;
  f->uv_stride = g.uv_stride;
  f->border = border;
  f->buffer =
      static_cast<uint8_t*>(aligned_alloc32(alpha_only ? g.alpha_alloc_size : g.alloc_size));
  if (f->buffer == nullptr) return kFrameNoMemory;
  f->y = f->buffer + g.y_origin;
  // An alpha-only allocation ends after the luma plane and its spare row, so u and v stay null.
  if (!alpha_only) {
    f->u = f->buffer + g.u_origin;
    f->v = f->buffer + g.v_origin;
  }
  return kFrameOk;
}

}  // namespace qdx
