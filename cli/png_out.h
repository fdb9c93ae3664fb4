// PNG files of 8-bit pictures: encoding to memory, writing a file or standard output, reading
// one back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qdx::cli {

// An 8-bit R, G, B, A picture, top row first, rows packed.
struct RgbaImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;

  RgbaImage() = default;
  RgbaImage(int32_t w, int32_t h, uint32_t rgba = 0)
      : width(w), height(h), pixels(static_cast<size_t>(w) * static_cast<size_t>(h) * 4) {
    for (size_t i = 0; i < pixels.size(); i += 4) {
      pixels[i] = uint8_t(rgba >> 24);
      pixels[i + 1] = uint8_t(rgba >> 16);
      pixels[i + 2] = uint8_t(rgba >> 8);
      pixels[i + 3] = uint8_t(rgba);
    }
  }
  uint8_t* at(int32_t x, int32_t y) {
    return pixels.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + size_t(x)) * 4;
  }
  const uint8_t* at(int32_t x, int32_t y) const {
    return pixels.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + size_t(x)) * 4;
  }
};

// The zlib level (0..9, clamped) of every PNG the tool writes; the default favours speed.
inline constexpr int kPngDefaultLevel = 1;
void png_set_compression_level(int level);
int png_compression_level();

// PNG bytes of the picture: colour type RGBA, or RGB without the alpha channel when
// `with_alpha` is false. False with a reason when the encoder refuses.
bool png_encode(const RgbaImage& image, bool with_alpha, std::vector<uint8_t>& out,
                std::string* error);

// Encodes and writes to `path` ("-" for standard output) through an OutputFile: the file
// appears under its name only when it is whole.
bool png_write(const std::string& path, const RgbaImage& image, bool with_alpha,
               std::string* error);

// Decodes any PNG into 8-bit RGBA.
bool png_read(const std::string& path, RgbaImage& image, std::string* error);
bool png_decode(const uint8_t* data, size_t size, RgbaImage& image, std::string* error);

}  // namespace qdx::cli
