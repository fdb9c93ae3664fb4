// B,G,R,A to RGBA conversion and premultiplied resampling.
#include "cli/picture_ops.h"

#include <algorithm>
#include <cmath>

namespace qdx::cli {

// Reorders B,G,R,A bytes into RGBA pictures and rescales such pictures with a separable tent
// filter. Both functions build and return a new picture and leave their input alone. Here the loop
// stops at the shorter of the two buffers, so a short input leaves the remaining pixels as
// constructed.
RgbaImage bgra_to_image(const std::vector<uint8_t>& bgra, int32_t width, int32_t height,
                        bool alpha) {
  RgbaImage image(width, height);
  const size_t n = std::min(bgra.size(), image.pixels.size());
  for (size_t i = 0; i + 3 < n; i += 4) {
    image.pixels[i] = bgra[i + 2];
    image.pixels[i + 1] = bgra[i + 1];
    image.pixels[i + 2] = bgra[i];
    image.pixels[i + 3] = alpha ? bgra[i + 3] : 255;
  }
  return image;
}

RgbaImage resample_premultiplied(const RgbaImage& src, int32_t width, int32_t height) {
  struct Tap {
    int32_t index;
    float weight;
  };
  // Taps of every output position along one axis, normalised.
  const auto axis = [](int32_t from, int32_t to) {
    std::vector<std::vector<Tap>> taps(static_cast<size_t>(to));
    // Source pixels per output pixel. Shrinking widens the tent to cover them all; enlarging keeps
    // radius 1, which is linear interpolation.
    const double step = static_cast<double>(from) / to;
    const double radius = std::max(1.0, step);
    for (int32_t o = 0; o < to; ++o) {
      // Pixel centres are aligned, not corners. From 4 to 2, output 0 has centre 0.5 and radius 2,
      // so sources -1 to 2 weigh 0.25, 0.75, 0.75, 0.25.
      const double centre = (o + 0.5) * step - 0.5;
      double sum = 0;
      auto& list = taps[static_cast<size_t>(o)];
      for (auto i = static_cast<int32_t>(std::ceil(centre - radius));
           i <= static_cast<int32_t>(std::floor(centre + radius)); ++i) {
        const double w = 1.0 - std::abs(i - centre) / radius;
        if (w <= 0) continue;
        // Positions past the edge repeat the border pixel, so one index may appear in several
        // taps.
        list.push_back({std::clamp(i, 0, from - 1), static_cast<float>(w)});
        sum += w;
      }
      if (list.empty())
        list.push_back({std::clamp(static_cast<int32_t>(std::lround(centre)), 0, from - 1), 1.0f});
      else
        for (Tap& t : list) t.weight = static_cast<float>(static_cast<double>(t.weight) / sum);
    }
    return taps;
  };
  RgbaImage out(width, height);
  // Must precede axis(), which divides by `to` and clamps to from - 1.
  if (src.width <= 0 || src.height <= 0 || width <= 0 || height <= 0) return out;
  const auto xt = axis(src.width, width);
  const auto yt = axis(src.height, height);
  // Horizontal pass over premultiplied values into floats, then the vertical pass.
  std::vector<float> mid(static_cast<size_t>(width) * static_cast<size_t>(src.height) * 4);
  for (int32_t y = 0; y < src.height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      float acc[4] = {0, 0, 0, 0};
      for (const Tap& t : xt[static_cast<size_t>(x)]) {
        const uint8_t* p = src.at(t.index, y);
        // Weighting colour by alpha keeps the hidden colour of transparent pixels from bleeding
        // into edges.
        const float a = p[3] * t.weight;
        acc[0] += p[0] * a / 255.0f;
        acc[1] += p[1] * a / 255.0f;
        acc[2] += p[2] * a / 255.0f;
        acc[3] += a;
      }
      std::copy(acc, acc + 4, &mid[(static_cast<size_t>(y) * size_t(width) + size_t(x)) * 4]);
    }
  }
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      float acc[4] = {0, 0, 0, 0};
      for (const Tap& t : yt[static_cast<size_t>(y)]) {
        // Here the tap index is a source row, as mid has the output width but still the source
        // height.
        const float* p = &mid[(static_cast<size_t>(t.index) * size_t(width) + size_t(x)) * 4];
        for (int c = 0; c < 4; ++c) acc[c] += p[c] * t.weight;
      }
      uint8_t* o = out.at(x, y);
      for (int c = 0; c < 4; ++c) {
        // The only rounding to bytes; the horizontal pass stays in float.
        o[c] = static_cast<uint8_t>(std::clamp(std::lround(acc[c]), 0L, 255L));
      }
    }
  }
  return out;
}

}  // namespace qdx::cli
