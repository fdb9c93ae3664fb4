// Public interface of the VP6 decoder: plain functions answering integer codes, never throwing.
#pragma once

#include <cstdint>

namespace qdx {

struct Vp6Instance;
struct Vp6Core;
struct OutputSurface;
struct PlanarFrame;

// The planes of a frame handed out.
struct PlanePointers {
  uint8_t* y;
  uint8_t* u;
  uint8_t* v;
  uint8_t* alpha;  // the linked alpha decoder's luma plane
};

// Band-of-rows hook handed to get-frame: (user value, first luma row, luma row count, planes,
// luma stride, chroma stride).
using RowCallback = void (*)(uint32_t user, int32_t first_row, int32_t row_count,
                             const PlanePointers* planes, int32_t y_stride, int32_t uv_stride);

// Process-wide hook called after every decoded macroblock row.
using RowProgressFn = void (*)(uint32_t arg);

// Result codes of the decoder interface.
inline constexpr int32_t kVp6Ok = 0;
inline constexpr int32_t kVp6HeaderRefused = 5;  // vp6_probe_size
inline constexpr int32_t kVp6OutputFailed = 6;   // vp6_get_frame with a target
inline constexpr int32_t kVp6Refused = 7;        // vp6_decode / vp6_get_frame

// New decoder, or null when an allocation fails.
Vp6Instance* vp6_create();
// Destroys everything the instance owns; null is allowed. Answers 0.
int32_t vp6_destroy(Vp6Instance* inst);
// Decodes one compressed frame: 0, or 7 when the frame is refused.
int32_t vp6_decode(Vp6Instance* inst, const uint8_t* data, uint32_t length);
// Hands out the last decoded frame (postprocessed at the chosen level) and converts it into
// `target` when one is given: 0; 7 (nothing decoded, last decode failed, or the request is
// larger than the frame); 6 (the conversion refused the target).
int32_t vp6_get_frame(Vp6Instance* inst, OutputSurface* target, int32_t width, int32_t height,
                      uint32_t user, RowCallback callback);
// Parses the header of `data` as a decode would (a new key-frame size rebuilds the geometry)
// and reports the decoder's frame size: 0, or 5 when the header is refused. `unused` is not read.
int32_t vp6_probe_size(Vp6Instance* inst, const uint8_t* data, uint32_t length, uint32_t unused,
                       int32_t* out_width, int32_t* out_height);
// Marks `alpha` as an alpha-plane decoder and hands its luma plane to `colour`. Answers 0.
int32_t vp6_link_alpha(Vp6Instance* colour, Vp6Instance* alpha);
// Chooses the postprocessing level: types 1..5 fixed levels 0..4, others adaptive. Answers 0.
int32_t vp6_set_postproc(Vp6Instance* inst, int32_t type, uint8_t flag);
// Sets the process-wide row-progress hook (null clears it). Answers 0.
int32_t vp6_set_row_callback(RowProgressFn fn, uint32_t arg);
// Copies the instance's current plane pointers and strides. Answers 0.
int32_t vp6_query(const Vp6Instance* inst, PlanePointers* planes, int32_t* y_stride,
                  int32_t* uv_stride, int32_t* alpha_stride);
// The coded size of the decoder's current geometry, set by the last accepted key frame (0 by 0
// before one). Answers 0, or 7 for a null instance (the size is then 0 by 0).
int32_t vp6_frame_size(const Vp6Instance* inst, int32_t* width, int32_t* height);
// A reference frame with its borders: `ref` 1 the last decoded frame (the one inter frames
// predict from and the picture before postprocessing), 2 the golden frame. Null before the
// first decoded frame or for another `ref`. Valid until the next decode or destruction.
const PlanarFrame* vp6_reference_frame(const Vp6Instance* inst, int32_t ref);
// Core parameter query: parameter 0 writes the current postprocessing level; others write
// nothing. Answers 0.
int32_t vp6_core_get_param(const Vp6Core* core, int32_t param, int32_t* out);

}  // namespace qdx
