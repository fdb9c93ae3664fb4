// SIMD-family converters: the reference per-pixel versions and the entry points.
#include "output/simd_kernel.h"

#include "common/cpu.h"

namespace qdx {

// Converts planar YUV to BGRA with a kernel picked at run time. In x86 builds the two entry points
// ask cpu_flags() on each call and try AVX2, then SSE2, then the scalar version ending in _c,
// passing the same arguments on. The scalar versions wrap the colour record in a SimdKernel and
// leave the walk over the planes to convert_planes(). No state is kept here between calls.
void yuv420_to_bgra_simd_c(const ColorConverter* cc, int32_t width, int32_t height,
                           int32_t y_stride, int32_t uv_stride, const uint8_t* y, const uint8_t* u,
                           const uint8_t* v, const OutputSurface* surface) {
  convert_planes<false>(SimdKernel<false>{*cc}, width, height, y_stride, uv_stride, 0, y, u, v,
                        nullptr, *surface);
}

// The true arguments select the alpha variant, which takes a real plane and stride where the
// version above passes null and 0.
void yuva420_to_bgra_simd_c(const ColorConverter* cc, int32_t width, int32_t height,
                            int32_t y_stride, int32_t uv_stride, int32_t alpha_stride,
                            const uint8_t* y, const uint8_t* u, const uint8_t* v,
                            const uint8_t* alpha, const OutputSurface* surface) {
  convert_planes<true>(SimdKernel<true>{*cc}, width, height, y_stride, uv_stride, alpha_stride, y,
                       u, v, alpha, *surface);
}

void yuv420_to_bgra_simd(const ColorConverter* cc, int32_t width, int32_t height, int32_t y_stride,
                         int32_t uv_stride, const uint8_t* y, const uint8_t* u, const uint8_t* v,
                         const OutputSurface* surface) {
#ifdef QDX_OUTPUT_X86
  const unsigned cpu = cpu_flags();
  // AVX2 has to be tested first: a CPU that has it also has SSE2, so the other order would never
  // reach it.
  if ((cpu & kCpuAvx2) != 0) {
    yuv420_to_bgra_simd_avx2(cc, width, height, y_stride, uv_stride, y, u, v, surface);
    return;
  }
  if ((cpu & kCpuSse2) != 0) {
    yuv420_to_bgra_simd_sse2(cc, width, height, y_stride, uv_stride, y, u, v, surface);
    return;
  }
#endif
  // Reached when neither flag is set, and the sole path when QDX_OUTPUT_X86 is not defined.
  yuv420_to_bgra_simd_c(cc, width, height, y_stride, uv_stride, y, u, v, surface);
}

void yuva420_to_bgra_simd(const ColorConverter* cc, int32_t width, int32_t height, int32_t y_stride,
                          int32_t uv_stride, int32_t alpha_stride, const uint8_t* y,
                          const uint8_t* u, const uint8_t* v, const uint8_t* alpha,
                          const OutputSurface* surface) {
#ifdef QDX_OUTPUT_X86
  const unsigned cpu = cpu_flags();
  // The flag guards the call because a CPU without AVX2 faults on its instructions.
  if ((cpu & kCpuAvx2) != 0) {
    yuva420_to_bgra_simd_avx2(cc, width, height, y_stride, uv_stride, alpha_stride, y, u, v, alpha,
                              surface);
    return;
  }
  if ((cpu & kCpuSse2) != 0) {
    yuva420_to_bgra_simd_sse2(cc, width, height, y_stride, uv_stride, alpha_stride, y, u, v, alpha,
                              surface);
    return;
  }
#endif
  yuva420_to_bgra_simd_c(cc, width, height, y_stride, uv_stride, alpha_stride, y, u, v, alpha,
                         surface);
}

}  // namespace qdx
