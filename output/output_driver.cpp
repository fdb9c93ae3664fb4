// Output driver: checks the surface and picks one of the four converters for each picture.
#include <algorithm>
#include <atomic>

#include "output/cpu_features.h"
#include "output/output.h"

namespace qdx {
namespace {

// Holds the family override that output_picture reads after its checks and hands to
// convert_picture, which clips the size and picks a converter by family and alpha plane. A direct
// convert_picture call bypasses it. Relaxed ordering suffices because the value guards no other
// data.
std::atomic<int32_t> g_forced_choice{static_cast<int32_t>(ConverterChoice::automatic)};

}  // namespace

void output_set_converter(ConverterChoice choice) {
  g_forced_choice.store(static_cast<int32_t>(choice), std::memory_order_relaxed);
}

ConverterChoice output_converter() {
  return static_cast<ConverterChoice>(g_forced_choice.load(std::memory_order_relaxed));
}

int32_t output_picture(const OutputSource& source, const OutputSurface* surface) {
  // This test comes first, so a missing luma plane answers 0 even on a surface whose format would
  // be refused.
  if (source.y == nullptr || surface == nullptr) return 0;
  if (surface->format != kOutputFormatBgra32) return kOutputFormatRefused;
  return convert_picture(source, *surface, output_converter());
}

int32_t convert_picture(const OutputSource& src, const OutputSurface& surface,
                        ConverterChoice choice) {
  // A surface smaller than the picture receives the part that fits instead of rows and
  // columns written past its end.
  const int32_t w = std::min(src.width, surface.width);
  // surface_row still counts from the surface's full height: with bottom_up, a 6-row picture in a
  // 10-row surface fills buffer rows 9 down to 4.
  const int32_t h = std::min(src.height, surface.height);
  // A null alpha plane is not refused here; it selects the opaque converters below.
  if (w <= 0 || h <= 0 || src.converter == nullptr || src.y == nullptr || src.u == nullptr ||
      src.v == nullptr || surface.pixels == nullptr)
    return 0;

  // Only automatic asks has_sse; a forced value other than simd means the table converters.
  const bool simd =
      choice == ConverterChoice::automatic ? has_sse() != 0 : choice == ConverterChoice::simd;
  const ColorConverter* cc = src.converter;
  if (src.alpha == nullptr) {
    if (simd)
      yuv420_to_bgra_simd(cc, w, h, src.y_stride, src.uv_stride, src.y, src.u, src.v, &surface);
    else
      yuv420_to_bgra(cc, w, h, src.y_stride, src.uv_stride, src.y, src.u, src.v, &surface);
  } else if (simd) {
    yuva420_to_bgra_simd(cc, w, h, src.y_stride, src.uv_stride, src.alpha_stride, src.y, src.u,
                         src.v, src.alpha, &surface);
  } else {
    yuva420_to_bgra(cc, w, h, src.y_stride, src.uv_stride, src.alpha_stride, src.y, src.u, src.v,
                    src.alpha, &surface);
  }
  return 0;
}

}  // namespace qdx
