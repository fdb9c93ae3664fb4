// Inter prediction with explicit inputs: an 8x8 block from a reference plane under a vector and
// the frame's filter settings, exactly as the decoder predicts it.
#pragma once

#include <cstdint>

#include "vp6/syntax.h"

namespace qdx {

// The header fields an inter frame's prediction depends on (the filter fields persist from the
// last header that carried them).
struct PredictSettings {
  uint8_t profile = 0;             // 0: two-tap filters of bank 14, no filtered reference
  uint8_t filtered_reference = 0;  // nonzero: predict from a deblocked copy of the reference
  uint8_t filter_mode = 0;         // 0 two-tap, 1 four-tap, 2 four-tap by vector size and variance
  uint8_t max_vector_code = 0;     // filter mode 2: longer vectors take the two-tap filter
  int32_t variance_threshold = 0;  // filter mode 2: flatter sources take the two-tap filter
  uint8_t filter_selection = 0;    // four-tap filter bank
  int32_t quantizer = 0;           // quantiser index: the strength of the reference deblocking
};

// Writes to `out` (8x8, row stride 8) the prediction of the block whose top-left sample is at
// column x, row y of `plane` (row stride `stride`), displaced by `mv`: quarter samples for luma,
// eighth samples for chroma (`chroma` set). The plane's border must cover the vector's reach
// plus the filters' (the decoder's reference frames have kFrameBorder). Answers 0, or 7 for a
// null plane or output.
int32_t vp6_predict_block(const uint8_t* plane, int32_t stride, int32_t x, int32_t y,
                          MotionVector mv, bool chroma, const PredictSettings& settings,
                          uint8_t* out);

// The deblocked copies of the reference around whole-sample positions that vp6_predict_block
// builds under a filtered reference, kept for the next predictions of the same block: the
// vectors of a sub-sample search, which have few whole-sample parts, then share them.
struct PredictCopy {
  static constexpr int32_t kKept = 4;
  struct Entry {
    alignas(32) uint8_t samples[16 * 16];
    const uint8_t* from = nullptr;  // the copy's source (its top-left sample)
    int32_t stride = 0, quantizer = -1, edge_x = -1, edge_y = -1;
  };
  Entry kept[kKept];
  int32_t next = 0;  // the entry a new copy replaces
};

// vp6_predict_block, with the filtered copy taken from `copy` when it holds the one needed
// (else made there in place of the oldest): the same prediction.
int32_t vp6_predict_block_reusing(const uint8_t* plane, int32_t stride, int32_t x, int32_t y,
                                  MotionVector mv, bool chroma, const PredictSettings& settings,
                                  PredictCopy& copy, uint8_t* out);

}  // namespace qdx
