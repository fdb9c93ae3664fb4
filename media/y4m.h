// YUV4MPEG2 streams of 8-bit 4:2:0 pictures: a reader that refuses anything else, and a writer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace qdx {

// One picture with tightly packed planes; chroma is ceil(width / 2) x ceil(height / 2).
struct Y4mPicture {
  std::vector<uint8_t> y, u, v;
};

// What a reader takes from each picture: all three 4:2:0 planes, or only the luma (an alpha
// matte), which any 8-bit layout carries first, mono included.
enum class Y4mPlanes { kColour, kLumaOnly };

class Y4mReader {
 public:
  // Opens and parses the stream header ("-" reads standard input); throws std::runtime_error
  // with a one-line reason
  // (missing file, not YUV4MPEG2, not 8-bit 4:2:0, interlaced, a bad size or rate). With
  // kLumaOnly, mono, 4:1:1, 4:2:2 and 4:4:4 streams are read too; their chroma is skipped and
  // the picture's chroma planes are grey at the 4:2:0 size.
  explicit Y4mReader(const std::string& name, Y4mPlanes planes = Y4mPlanes::kColour);
  ~Y4mReader();
  Y4mReader(const Y4mReader&) = delete;
  Y4mReader& operator=(const Y4mReader&) = delete;

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  int32_t rate_num() const { return rate_num_; }
  int32_t rate_den() const { return rate_den_; }
  double frame_rate() const { return static_cast<double>(rate_num_) / rate_den_; }
  // The header's pixel aspect (A tag); 0:0 when it gives none or an unreadable one.
  int32_t aspect_num() const { return aspect_num_; }
  int32_t aspect_den() const { return aspect_den_; }

  // The next picture: true when one was read, false at the clean end of the stream; throws
  // std::runtime_error for a truncated or malformed frame.
  bool read(Y4mPicture& out);
  int64_t frames_read() const { return frames_; }

 private:
  std::FILE* file_ = nullptr;
  bool owned_ = true;  // false for standard input
  std::string path_;
  int32_t width_ = 0, height_ = 0;
  int32_t rate_num_ = 25, rate_den_ = 1;
  int32_t aspect_num_ = 0, aspect_den_ = 0;
  int64_t frames_ = 0;
  Y4mPlanes planes_ = Y4mPlanes::kColour;
  size_t chroma_bytes_ = 0;  // per frame in the file, with kLumaOnly
};

// Writes a 4:2:0 stream (used by tests and benchmarks to make inputs).
class Y4mWriter {
 public:
  // Throws std::runtime_error when the file cannot be made.
  Y4mWriter(const std::string& path, int32_t width, int32_t height, int32_t rate_num,
            int32_t rate_den);
  ~Y4mWriter();
  Y4mWriter(const Y4mWriter&) = delete;
  Y4mWriter& operator=(const Y4mWriter&) = delete;
  void write(const uint8_t* y, const uint8_t* u, const uint8_t* v);
  void close();

 private:
  std::FILE* file_ = nullptr;
  int32_t width_, height_;
};

}  // namespace qdx
