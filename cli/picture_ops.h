// Pixel work on RGBA pictures: from the plug-in's B,G,R,A rows, and resampling.
#pragma once

#include <cstdint>
#include <vector>

#include "cli/png_out.h"

namespace qdx::cli {

// B,G,R,A pixels as an RGBA picture; without `alpha` every pixel is made opaque.
RgbaImage bgra_to_image(const std::vector<uint8_t>& bgra, int32_t width, int32_t height,
                        bool alpha);

// Resamples an RGBA picture with premultiplied alpha (a tent filter as wide as the scale
// step, so it both shrinks and enlarges smoothly). The result is premultiplied.
RgbaImage resample_premultiplied(const RgbaImage& src, int32_t width, int32_t height);

}  // namespace qdx::cli
