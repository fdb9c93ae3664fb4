// The caller's picture buffer and the source planes handed to the picture output.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qdx {

struct ColorConverter;

// Pixel format code of 32-bit words A<<24 | R<<16 | G<<8 | B (bytes B, G, R, A in memory); the
// only format the picture output writes.
inline constexpr int32_t kOutputFormatBgra32 = 3;

// Answer of output_picture for a surface whose format is not kOutputFormatBgra32.
inline constexpr int32_t kOutputFormatRefused = 50;

struct OutputSurface {
  int32_t format;
  int32_t width;
  int32_t height;
  uint32_t bottom_up;  // nonzero: picture row r lands at pixels + (height - 1 - r) * stride
  int32_t stride;      // bytes from one buffer row to the next; may be negative
  uint8_t* pixels;     // the row that receives picture row 0 when bottom_up is 0
};

// The planes of one decoded picture. Chroma sample (x/2, y/2) serves pixel (x, y); the alpha
// plane, when there is one, has the luma plane's resolution.
struct OutputSource {
  const ColorConverter* converter;
  int32_t width;
  int32_t height;
  const uint8_t* y;
  const uint8_t* u;
  const uint8_t* v;
  const uint8_t* alpha;  // null: an opaque picture
  int32_t y_stride;
  int32_t uv_stride;
  int32_t alpha_stride;
};

// Address of picture row r in the surface (bottom_up honoured).
inline uint8_t* surface_row(const OutputSurface& s, int32_t r) {
  const ptrdiff_t row = s.bottom_up ? ptrdiff_t{s.height} - 1 - r : ptrdiff_t{r};
  return s.pixels + row * ptrdiff_t{s.stride};
}

// Writes one pixel word as bytes B, G, R, A whatever the host byte order and alignment.
inline void store_bgra(uint8_t* p, uint32_t px) {
  p[0] = static_cast<uint8_t>(px);
  p[1] = static_cast<uint8_t>(px >> 8);
  p[2] = static_cast<uint8_t>(px >> 16);
  p[3] = static_cast<uint8_t>(px >> 24);
}

}  // namespace qdx
