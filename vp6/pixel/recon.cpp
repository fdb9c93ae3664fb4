// Block reconstruction (residual plus prediction) and the plain block copies.
#include <cstring>

#include "common/intops.h"
#include "vp6/pixel/pixel_ops.h"

namespace qdx {

// With no prediction block, 128 stands in for it: a zero residual gives mid-grey 128, and -200
// gives -72, which the clamp turns into 0.
void recon_intra_c(uint8_t* dst, const int16_t* residual, int32_t stride) {
  for (int r = 0; r < 8; ++r, dst += stride, residual += 8)
    for (int c = 0; c < 8; ++c) dst[c] = clamp255(residual[c] + 128);
}

// One stride steps both ref and dst, so the two blocks must lie in planes of equal stride; the
// residual is packed, eight values a row.
void recon_copy_add_c(uint8_t* dst, const uint8_t* ref, const int16_t* residual, int32_t stride) {
  for (int r = 0; r < 8; ++r, dst += stride, ref += stride, residual += 8)
    for (int c = 0; c < 8; ++c) dst[c] = clamp255(ref[c] + residual[c]);
}

// The prediction is a packed block with rows 8 bytes apart; only dst moves by stride.
void recon_pred_add_c(const uint8_t* prediction, const int16_t* residual, uint8_t* dst,
                      int32_t stride) {
  for (int r = 0; r < 8; ++r, dst += stride, prediction += 8, residual += 8)
    for (int c = 0; c < 8; ++c) dst[c] = clamp255(prediction[c] + residual[c]);
}

void recon_pred_copy_c(const uint8_t* prediction, uint8_t* dst, int32_t stride) {
  for (int r = 0; r < 8; ++r, dst += stride, prediction += 8) std::memcpy(dst, prediction, 8);
}

void load_block_c(const uint8_t* src, uint8_t* out, int32_t src_stride) {
  for (int r = 0; r < 8; ++r, src += src_stride) std::memcpy(out + 8 * r, src, 8);
}

// Bytes 12 to 15 of each output row are left as they were.
void load_block_12_c(const uint8_t* src, uint8_t* out, int32_t src_stride) {
  for (int r = 0; r < 12; ++r, src += src_stride) std::memcpy(out + 16 * r, src, 12);
}

// Rows are copied top down, and that order shapes the result when the blocks overlap: with dst one
// stride below src, each row is overwritten before it is read, so the first row repeats. memmove
// covers overlap within a row.
void copy_block_c(const uint8_t* src, uint8_t* dst, int32_t stride) {
  if (src == dst) return;
  for (int r = 0; r < 8; ++r, src += stride, dst += stride) std::memmove(dst, src, 8);
}

// The scalar code keeps no SIMD state.
void end_simd_c() {}

}  // namespace qdx
