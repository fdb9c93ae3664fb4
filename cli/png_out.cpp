// PNG encoding and decoding through libspng.
#include "cli/png_out.h"

#include "cli/output_file.h"

#include <spng.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "common/utf8_file.h"

namespace qdx::cli {
namespace {

// Converts RGBA pictures to PNG bytes in memory and back, with file versions on top. png_write
// encodes the whole picture before it touches the output path, and png_read loads the whole file
// before decoding. Each spng call runs only while the result code is still 0, so the first error
// is the one reported. The compression level is shared by the whole process and read at each
// encode.
struct CtxDeleter {
  void operator()(spng_ctx* c) const { spng_ctx_free(c); }
};
using Ctx = std::unique_ptr<spng_ctx, CtxDeleter>;

// Returns false in every case so that callers can report and leave in one statement. Code 0 means
// there is no spng reason to append.
bool failed(std::string* error, const std::string& what, int code) {
  if (error != nullptr) *error = what + (code != 0 ? std::string(": ") + spng_strerror(code) : "");
  return false;
}

int g_compression_level = kPngDefaultLevel;

// Levels up to 3 filter every row with the up filter and compress fast: about ten times quicker
// than zlib's default with adaptive filters, for files some 10% larger. From 4 on every filter
// is tried per row.
int set_compression(spng_ctx* ctx, int level) {
  int r = spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, level);
  if (r == 0) {
    r = spng_set_option(ctx, SPNG_FILTER_CHOICE,
                        level <= 3 ? SPNG_FILTER_CHOICE_UP : SPNG_FILTER_CHOICE_ALL);
  }
  return r;
}

}  // namespace

void png_set_compression_level(int level) {
  // Out-of-range levels are pulled to the nearest end: 12 becomes 9, and -1 becomes 0 rather than
  // zlib's own default.
  g_compression_level = level < 0 ? 0 : level > 9 ? 9 : level;
}
int png_compression_level() { return g_compression_level; }

bool png_encode(const RgbaImage& image, bool with_alpha, std::vector<uint8_t>& out,
                std::string* error) {
  out.clear();
  // Widened to size_t before multiplying, so large dimensions don't overflow int. The exact match
  // also keeps the four-byte steps below in bounds.
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != size_t(image.width) * size_t(image.height) * 4) {
    return failed(error, "empty picture", 0);
  }
  Ctx ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) return failed(error, "out of memory", 0);
  // Declared outside the branch because `data` may point into it until the encode call.
  std::vector<uint8_t> rgb;
  const uint8_t* data = image.pixels.data();
  size_t size = image.pixels.size();
  if (!with_alpha) {
    // Three bytes are kept of every four: 64 bytes of RGBA become 48. Colours are copied as they
    // are, not blended with alpha.
    rgb.resize(size / 4 * 3);
    for (size_t i = 0, o = 0; i < size; i += 4, o += 3) {
      rgb[o] = data[i];
      rgb[o + 1] = data[i + 1];
      rgb[o + 2] = data[i + 2];
    }
    data = rgb.data();
    size = rgb.size();
  }
  spng_ihdr ihdr{};
  ihdr.width = static_cast<uint32_t>(image.width);
  ihdr.height = static_cast<uint32_t>(image.height);
  ihdr.bit_depth = 8;
  ihdr.color_type = with_alpha ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_TRUECOLOR;
  int r = spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  if (r == 0) r = set_compression(ctx.get(), g_compression_level);
  if (r == 0) r = spng_set_ihdr(ctx.get(), &ihdr);
  // SPNG_FMT_PNG means the input already has the header's layout, so colour_type and the packing
  // of `data` must change together.
  if (r == 0) r = spng_encode_image(ctx.get(), data, size, SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  if (r != 0) return failed(error, "PNG encoding failed", r);
  size_t length = 0;
  // Ownership of the buffer passes to the caller, hence the free() once it is copied.
  void* buffer = spng_get_png_buffer(ctx.get(), &length, &r);
  if (buffer == nullptr) return failed(error, "PNG encoding failed", r);
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  out.assign(bytes, bytes + length);
  std::free(buffer);
  return true;
}

bool png_write(const std::string& path, const RgbaImage& image, bool with_alpha,
               std::string* error) {
  std::vector<uint8_t> bytes;
  if (!png_encode(image, with_alpha, bytes, error)) return false;
  return write_whole_file(path, bytes.data(), bytes.size(), error);
}

bool png_decode(const uint8_t* data, size_t size, RgbaImage& image, std::string* error) {
  Ctx ctx(spng_ctx_new(0));
  if (!ctx) return failed(error, "out of memory", 0);
  // spng reads from this memory during the later calls without copying it, so it must stay valid
  // until decoding ends.
  int r = spng_set_png_buffer(ctx.get(), data, size);
  spng_ihdr ihdr{};
  if (r == 0) r = spng_get_ihdr(ctx.get(), &ihdr);
  size_t length = 0;
  // Any colour type or bit depth is expanded to four bytes a pixel, so the length is width *
  // height * 4.
  if (r == 0) r = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &length);
  if (r != 0) return failed(error, "not a readable PNG", r);
  // Up to here a failure leaves `image` untouched; if the decoding below fails, it already has the
  // new size and perhaps incomplete pixels.
  image.width = static_cast<int32_t>(ihdr.width);
  image.height = static_cast<int32_t>(ihdr.height);
  image.pixels.assign(length, 0);
  r = spng_decode_image(ctx.get(), image.pixels.data(), length, SPNG_FMT_RGBA8, 0);
  if (r != 0) return failed(error, "PNG decoding failed", r);
  return true;
}

bool png_read(const std::string& path, RgbaImage& image, std::string* error) {
  std::FILE* f = open_utf8(path, "rb");
  if (f == nullptr) return failed(error, "cannot be opened", 0);
  std::vector<uint8_t> bytes;
  uint8_t buf[65536];
  // Reads until fread yields nothing, so the size needn't be known beforehand.
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
    bytes.insert(bytes.end(), buf, buf + n);
  std::fclose(f);
  return png_decode(bytes.data(), bytes.size(), image, error);
}

}  // namespace qdx::cli
