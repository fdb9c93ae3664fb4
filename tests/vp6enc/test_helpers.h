// Shared helpers of the encoder tests: a seeded generator, a decoder, coding a synthetic clip and
// comparing planes.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "vp6/frame_buffer.h"
#include "vp6/records.h"
#include "vp6/vp6.h"
#include "vp6enc/enc_encoder.h"
#include "synth/picture.h"

namespace qdx::test {

// Seeded 32-bit generator.
struct Rng {
  std::mt19937 g;
  explicit Rng(uint32_t seed) : g(seed) {}
  uint32_t operator()() { return static_cast<uint32_t>(g()); }
  int32_t in(int32_t lo, int32_t hi) {
    return lo + static_cast<int32_t>((*this)() % uint32_t(hi - lo + 1));
  }
  bool chance(int percent) { return in(0, 99) < percent; }
};

// One decoder instance.
struct Decoder {
  Vp6Instance* inst = vp6_create();
  Decoder() = default;
  ~Decoder() { vp6_destroy(inst); }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;
  // Each frame in an exact-size heap copy, so that a read past its end is caught.
  int32_t decode(const std::vector<uint8_t>& f) {
    std::vector<uint8_t> copy(f);
    return vp6_decode(inst, copy.data(), static_cast<uint32_t>(copy.size()));
  }
  Vp6Core& core() { return *inst->core; }
  const PlanarFrame& frame() { return *inst->core->last_output; }
};

inline EncPicture picture_of(const SynthPicture& p, bool alpha = false) {
  EncPicture e;
  e.y = alpha ? p.alpha.data() : p.y.data();
  e.u = p.u.data();
  e.v = p.v.data();
  e.y_stride = p.width;
  e.uv_stride = p.width / 2;
  return e;
}

// Whether the visible planes of two frames are equal (chroma skipped for luma-only frames).
inline bool same_planes(const PlanarFrame& a, const PlanarFrame& b, bool luma_only) {
  if (a.width != b.width || a.height != b.height) return false;
  for (int32_t r = 0; r < a.height; ++r)
    if (std::memcmp(a.y + static_cast<ptrdiff_t>(r) * a.y_stride,
                    b.y + static_cast<ptrdiff_t>(r) * b.y_stride,
                    static_cast<size_t>(a.width)) != 0)
      return false;
  if (luma_only) return true;
  for (int32_t r = 0; r < a.uv_height; ++r)
    if (std::memcmp(a.u + static_cast<ptrdiff_t>(r) * a.uv_stride,
                    b.u + static_cast<ptrdiff_t>(r) * b.uv_stride,
                    static_cast<size_t>(a.uv_width)) != 0 ||
        std::memcmp(a.v + static_cast<ptrdiff_t>(r) * a.uv_stride,
                    b.v + static_cast<ptrdiff_t>(r) * b.uv_stride,
                    static_cast<size_t>(a.uv_width)) != 0)
      return false;
  return true;
}

// Luma PSNR of a reconstruction against its source.
inline double luma_psnr(const PlanarFrame& f, const uint8_t* src, int32_t stride) {
  double sse = 0;
  for (int32_t r = 0; r < f.height; ++r)
    for (int32_t c = 0; c < f.width; ++c) {
      const double d = f.y[static_cast<ptrdiff_t>(r) * f.y_stride + c] - src[r * stride + c];
      sse += d * d;
    }
  const double mse = sse / (static_cast<double>(f.width) * f.height);
  return mse <= 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace qdx::test
