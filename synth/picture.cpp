// Synthetic sequences: every sample is a function of position and frame number.
#include "synth/picture.h"

#include <cmath>

namespace qdx {
namespace {

// Fills the four planes of a picture from formulas of position and frame index alone, so frames
// can be made in any order and a repeated call gives the same samples. The luma and matte loop
// runs at full size, then the chroma loop at half size evaluates the same shape positions or
// texture, which keeps colour and brightness moving together. Values stay in doubles until they
// are limited to 0..255 and rounded on storing.
uint8_t to_byte(double v) {
  return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : std::lround(v)));
}

// A smooth texture with detail at several scales (no randomness, so clips repeat exactly).
double texture(double x, double y) {
  // The four amplitudes add up to 100, so the result stays within 28..228 and is not clipped when
  // stored.
  return 128 + 40 * std::sin(x * 0.21) * std::cos(y * 0.17) + 30 * std::sin((x + 2 * y) * 0.05) +
         18 * std::sin(x * 0.9 + std::sin(y * 0.3) * 3) + 12 * std::cos(y * 1.1 - x * 0.4);
}

}  // namespace

void synth_picture(SynthScene scene, int32_t width, int32_t height, int32_t index,
                   SynthPicture& out) {
  out.width = width;
  out.height = height;
  const int32_t cw = width / 2, ch = height / 2;
  out.y.resize(static_cast<size_t>(width) * height);
  out.alpha.resize(out.y.size());
  out.u.resize(static_cast<size_t>(cw) * ch);
  out.v.resize(out.u.size());
  const double t = index;
  // Shape positions for the shapes scene.
  const double disc_x = width * (0.25 + 0.5 * (0.5 + 0.5 * std::sin(t * 0.07)));
  const double disc_y = height * (0.35 + 0.2 * std::cos(t * 0.05));
  const double radius = std::fmin(width, height) * 0.18;
  // The bar is 40 wide and starts at -60, fully outside, then leaves at the right before it wraps.
  // At width 320 the wrap comes after 400 samples of travel, about every 114 frames.
  const double bar_x = std::fmod(t * 3.5, width + 80.0) - 60.0;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      double luma = 0, a = 255;
      switch (scene) {
        case SynthScene::kShapes: {
          luma = 40 + 150.0 * (x + y) / (width + height) + 10 * std::sin(t * 0.03);
          const bool band = y > height * 3 / 4 && y < height * 3 / 4 + height / 8;
          // Squares of 8 x 8 samples alternate by parity; adding index * 2 moves them left by two
          // samples a frame.
          if (band) luma = (((x + index * 2) / 8 + y / 8) % 2) ? 200 : 60;
          const double dx = x - disc_x, dy = y - disc_y;
          // This distance shapes both luma and matte: past the radius the matte drops 4 levels a
          // sample for 12 samples, from 255 to 207, next to the field's 208.
          const double d = std::sqrt(dx * dx + dy * dy);
          if (d < radius) luma = 230 - 60 * d / radius;
          if (x >= bar_x && x < bar_x + 40 && y > height / 8 && y < height / 2) luma = 20;
          // The matte: opaque disc with a soft edge over a half-transparent field.
          a = d < radius ? 255 : (d < radius + 12 ? 255 - (d - radius) * 4 : 208);
          break;
        }
        case SynthScene::kScroll:
          luma = texture(x + t * 1.75, y + t * 0.75);
          a = 128 + 127 * std::sin((x + t * 2) * 0.03);
          break;
        case SynthScene::kGradient:
          luma = 30 + 190.0 * x / width * (0.8 + 0.2 * std::sin(t * 0.1 + y * 0.01));
          a = 255.0 * y / height;
          break;
      }
      out.y[static_cast<size_t>(y) * width + x] = to_byte(luma);
      out.alpha[static_cast<size_t>(y) * width + x] = to_byte(a);
    }
  for (int32_t y = 0; y < ch; ++y)
    for (int32_t x = 0; x < cw; ++x) {
      double u = 128, v = 128;
      switch (scene) {
        case SynthScene::kShapes: {
          u = 128 + 60 * std::sin(x * 0.02 + t * 0.02);
          v = 128 + 50 * std::cos(y * 0.03);
          // Chroma positions are doubled because the disc's centre and radius are in luma samples.
          const double dx = 2 * x - disc_x, dy = 2 * y - disc_y;
          if (dx * dx + dy * dy < radius * radius) {
            u = 90;
            v = 200;
          }
          break;
        }
        case SynthScene::kScroll:
          u = 128 + 0.4 * (texture(2 * x + t * 1.75 + 31, 2 * y + t * 0.75) - 128);
          // The swapped arguments give V a different pattern from U, while the time offsets follow
          // their axes, so both planes pan with the luma.
          v = 128 + 0.4 * (texture(2 * y + t * 0.75, 2 * x + t * 1.75 + 17) - 128);
          break;
        case SynthScene::kGradient:
          u = 60 + 140.0 * y / ch;
          v = 200 - 120.0 * x / cw + 10 * std::sin(t * 0.05);
          break;
      }
      out.u[static_cast<size_t>(y) * cw + x] = to_byte(u);
      out.v[static_cast<size_t>(y) * cw + x] = to_byte(v);
    }
}

}  // namespace qdx
