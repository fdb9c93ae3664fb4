// Picture output: converts a decoded YUV 4:2:0 picture (with an optional alpha plane) into the
// caller's 32-bit B, G, R, A surface. Plain functions, integer answers, no exceptions.
#pragma once

#include <cstdint>

#include "output/color_converter.h"
#include "output/surface.h"

namespace qdx {

// Which converter family convert_picture uses: automatic follows has_sse (SIMD converters when
// the processor has the SSE integer instructions, table converters otherwise).
enum class ConverterChoice : int32_t { automatic = 0, table = 1, simd = 2 };

// Process-wide override of the converter family, for tools that must reproduce either set of
// numbers; automatic restores the processor-driven choice.
void output_set_converter(ConverterChoice choice);
ConverterChoice output_converter();

// 0: converted, or nothing to do (no luma plane or no surface); kOutputFormatRefused when the
// surface's format is not kOutputFormatBgra32 (nothing written).
int32_t output_picture(const OutputSource& source, const OutputSurface* surface);

// Same, straight from a decoder handle: reads its output, width, height, planes and strides.
template <class Instance>
int32_t output_picture(const Instance* inst, const OutputSurface* surface) {
  if (inst == nullptr || inst->planes == nullptr) return output_picture(OutputSource{}, surface);
  const auto& p = *inst->planes;
  const OutputSource src{inst->output,   inst->width,     inst->height,      p.y, p.u, p.v, p.alpha,
                         inst->y_stride, inst->uv_stride, inst->alpha_stride};
  return output_picture(src, surface);
}

// Converts with the converter picked by `choice` (automatic: by alpha and has_sse). Writes at
// most the smaller of the picture's and the surface's width and height. Answers 0.
int32_t convert_picture(const OutputSource& src, const OutputSurface& surface,
                        ConverterChoice choice = ConverterChoice::automatic);

}  // namespace qdx
