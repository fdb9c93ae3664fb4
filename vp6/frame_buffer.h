// Planar frames, 32-byte aligned allocation, geometry, borders, golden copy and parking.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qdx {

struct Vp6Core;

struct PlanarFrame {
  int32_t width;  // luma samples
  int32_t height;
  int32_t y_stride;   // (width + 2 * border + 15) & ~15
  int32_t uv_width;   // width / 2
  int32_t uv_height;  // height / 2
  int32_t uv_stride;  // (uv_width + border + 15) & ~15
  uint8_t* y;         // first visible luma sample
  uint8_t* u;         // null in an alpha-only frame
  uint8_t* v;
  uint8_t* buffer;  // owned, 32-byte aligned, zero-filled when made
  int32_t border;   // luma border; chroma planes have border / 2
};

inline constexpr int32_t kFrameBorder = 48;

// Aligned allocation: the raw start is kept just before the returned block. Null on failure
// or when n is too large. The block is zero-filled.
void* aligned_alloc32(size_t n);
void aligned_free32(void* p);
// Number of successful aligned allocations in this process (tests check steady state with it).
uint64_t aligned_alloc_count();

// Zero-filled record, or null.
PlanarFrame* frame_record_create();
// Frees the record and its buffer (null allowed).
void frame_record_destroy(PlanarFrame* f);

// (Re)makes the planes of `f`: 0; -1 when the allocation fails (buffer is then null); -2 for a
// null record. Samples are zero-filled, borders included.
int32_t frame_create(PlanarFrame* f, int32_t width, int32_t height, int32_t border,
                     bool alpha_only);

// Size in bytes of the allocation frame_create makes.
size_t frame_alloc_size(int32_t width, int32_t height, int32_t border, bool alpha_only);

// Replicates the edge samples into the borders: luma always, chroma unless `luma_only`.
void frame_extend_borders(PlanarFrame& f, bool luma_only);

// Banded border extension of plane 0 (luma), 1 (U) or 2 (V) over rows first..first+count-1.
void frame_extend_band(PlanarFrame& f, int32_t plane, int32_t first_row, int32_t row_count);

// Copies the visible samples of `src` into `dst` (luma, and chroma unless `luma_only`), then
// extends the borders of `dst`.
void frame_copy_golden(const PlanarFrame& src, PlanarFrame& dst, bool luma_only);

// Puts a replaced record into parking slot `slot` (0..4), freeing an older occupant first.
void frame_park(Vp6Core& core, int32_t slot, PlanarFrame* f);
// Frees every parked record.
void frame_free_parked(Vp6Core& core);

// Rebuilds every size-dependent buffer of the core for core.width x core.height: 0, or -1 on an
// allocation failure (then nothing of this build remains and the old geometry is gone too;
// the caller refuses the frame or fails creation).
int32_t geometry_build(Vp6Core& core);
// Frees the geometry's buffers and frames (used by destruction).
void geometry_free(Vp6Core& core);

}  // namespace qdx
