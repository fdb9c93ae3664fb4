// Test fixture: QDX bytes on disk, opened through the File service, scanned with the importer's
// decoder set-up over a stand-in decoder whose "frames" carry their size in their first four
// bytes, and a scripted MP3 set-up.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "container/scanner.h"
#include "importer/decoder_seam.h"
#include "platform/file.h"

namespace qdx::test {

// A frame the stand-in decoder probes: width and height as 16-bit big-endian values, then
// padding. A first byte 0xEE makes the probe refuse it.
inline std::vector<uint8_t> fake_frame(uint16_t w, uint16_t h, size_t pad = 4) {
  std::vector<uint8_t> f{uint8_t(w >> 8), uint8_t(w), uint8_t(h >> 8), uint8_t(h)};
  f.resize(4 + pad, 0x5A);
  return f;
}

struct FakeDecoders {
  static inline int created = 0;
  static inline int destroyed = 0;
  static inline int fail_create_at = -1;  // the n-th creation (0-based) answers null
  static inline std::vector<std::vector<uint8_t>> probed;
  static inline char instances[8];

  static void reset() {
    created = destroyed = 0;
    fail_create_at = -1;
    probed.clear();
  }
  static Vp6Instance* create() {
    const int n = created++;
    if (n == fail_create_at) return nullptr;
    return reinterpret_cast<Vp6Instance*>(&instances[n % 8]);
  }
  static int32_t probe(Vp6Instance*, const uint8_t* d, uint32_t len, int32_t* w, int32_t* h) {
    probed.emplace_back(d, d + len);
    if (len < 4 || d[0] == 0xEE) return 5;
    *w = (d[0] << 8) | d[1];
    *h = (d[2] << 8) | d[3];
    return 0;
  }
  static void destroy(Vp6Instance*) { ++destroyed; }
  static const DecoderOps& ops() {
    // Scans only make and probe decoders.
    static const DecoderOps o{create, probe, nullptr, nullptr, nullptr, destroy};
    return o;
  }
};

inline std::string temp_path(const char* tag) {
  static int serial = 0;
  return std::string(::testing::TempDir()) + "qdx_" + tag + "_" + std::to_string(::getpid()) + "_" +
         std::to_string(serial++) + ".qdx";
}

inline std::u16string utf16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// One opened file with the importer-side state a scan works on; it answers the scan's events.
struct Opened : ScanEvents {
  std::string path;
  File file;
  ScanState state;
  StreamMetadata meta;
  Vp6Instance* colour = nullptr;
  Vp6Instance* alpha = nullptr;
  std::vector<uint32_t> setup_sizes;      // input sizes setup_mp3 was called with
  std::vector<int32_t> setup_answers{0};  // answers in turn; the last one repeats
  bool mp3_decoder = false;
  int32_t header_result = -1;
  const DecoderOps* decoders = &FakeDecoders::ops();

  explicit Opened(const std::vector<uint8_t>& bytes, const char* tag = "clip")
      : path(temp_path(tag)) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (f != nullptr) {
      if (!bytes.empty()) {
        EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
      }
      std::fclose(f);
    }
    open();
  }
  // A file made elsewhere; removed with the object.
  struct Existing {
    std::string path;
  };
  explicit Opened(Existing e) : path(std::move(e.path)) { open(); }
  void open() {
    FakeDecoders::reset();
    EXPECT_EQ(file.Create(utf16(path).c_str(), 1, 1, File::kOpenExisting, 1, false), 0);
    header_result = check_header(&file, state);
  }
  ~Opened() override {
    file.Close();
    std::remove(path.c_str());
  }
  Opened(const Opened&) = delete;
  Opened& operator=(const Opened&) = delete;

  bool open_video(uint8_t codec) override {
    return make_decoders(*decoders, codec, &colour, &alpha);
  }
  int32_t probe_frame_size(const uint8_t* frame, uint32_t length, int32_t* w, int32_t* h) override {
    return decoders->probe_size(colour, frame, length, w, h);
  }
  bool has_mp3_decoder() const override { return mp3_decoder; }
  int32_t setup_mp3(uint32_t n) override {
    const size_t i = std::min(setup_sizes.size(), setup_answers.size() - 1);
    setup_sizes.push_back(n);
    if (setup_answers[i] == 0) mp3_decoder = true;
    return setup_answers[i];
  }

  ScanContext context() {
    ScanContext c;
    c.file = &file;
    c.state = &state;
    c.meta = &meta;
    c.events = this;
    return c;
  }
  int32_t scan(uint32_t video_target = 0, uint32_t audio_target = 0) {
    return qdx::scan(context(), video_target, audio_target);
  }
};

}  // namespace qdx::test
