// Frames through the plug-in into files: each file holds exactly the picture the plug-in
// delivered for its frame, in the format asked for, with alpha only when the clip has it.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

#include "cli/contact_sheet.h"
#include "cli/frame_export.h"
#include "cli/picture_ops.h"
#include "cli/png_out.h"
#include "tests/cli/frames_fixture.h"

namespace qdx::test {
namespace {

using cli::ClipReader;
using cli::ExportOptions;
using cli::PictureFormat;
using cli::RgbaImage;
using cli::WrittenFrame;

std::vector<uint8_t> file_bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

TEST(FrameExport, FilesHoldThePicturesThePluginDelivered) {
  const struct {
    const char* name;
    int32_t width, height;
    bool alpha;
    PictureFormat format;
  } cases[] = {
      {"opaque png", 64, 48, false, PictureFormat::png},
      {"alpha png", 64, 48, true, PictureFormat::png},
      // 56 is not a multiple of 16: the host rows are 64 pixels, the files 56.
      {"alpha bgra, padded rows", 56, 40, true, PictureFormat::bgra},
      {"opaque bgra, padded rows", 56, 40, false, PictureFormat::bgra},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ClipShape shape;
    shape.width = c.width;
    shape.height = c.height;
    shape.alpha = c.alpha;
    const TestClip clip = make_test_clip(dir / "clip.qdx", shape);

    ClipReader reader;
    ASSERT_EQ(reader.open(plugin_path(), clip.path), 0);
    ASSERT_EQ(reader.video().width, c.width);
    ASSERT_EQ(reader.video().alpha, c.alpha);
    std::map<int64_t, Bgra> delivered;
    ExportOptions options;
    options.dir = (dir / "out").string();
    options.format = c.format;
    options.progress = false;
    options.on_frame = [&](int64_t k, const Bgra& bgra) { delivered[k] = bgra; };
    std::vector<WrittenFrame> written;
    ASSERT_EQ(cli::export_frames(reader, options, written), 0);
    ASSERT_EQ(written.size(), size_t(shape.frames));

    bool varied_alpha = false;
    for (const WrittenFrame& f : written) {
      const Bgra& got = delivered[f.index];
      // The frame named k is frame k: the unpadded, top-down picture of that frame.
      const Nearest n = nearest_picture(clip, got);
      EXPECT_EQ(n.index, size_t(f.index));
      EXPECT_LT(n.error, kMaxMeanError) << "frame " << f.index;
      if (c.format == PictureFormat::bgra) {
        EXPECT_EQ(file_bytes(f.path), got) << f.path;
        continue;
      }
      RgbaImage png;
      std::string error;
      ASSERT_TRUE(cli::png_read(f.path, png, &error)) << f.path << ": " << error;
      ASSERT_EQ(png.width, c.width);
      ASSERT_EQ(png.height, c.height);
      for (size_t i = 0; i < got.size(); i += 4) {
        const uint8_t want[4] = {got[i + 2], got[i + 1], got[i], got[i + 3]};
        ASSERT_EQ(std::memcmp(&png.pixels[i], want, 4), 0) << f.path << " byte " << i;
        varied_alpha |= got[i + 3] != 255;
      }
    }
    EXPECT_EQ(varied_alpha, c.alpha && c.format == PictureFormat::png);
  }
}

TEST(FrameExport, RequestsAreTheFramesHostTimes) {
  // 30000/1001 fps with timestamps rounded to milliseconds: the host time of frame k must pick
  // frame k, not a neighbour, also far into a long clip where the ticks need 64 bits and more
  // in the product.
  cli::ClipVideo v;
  v.rate = 30000;
  v.scale = 1001;
  v.frames = 1 << 30;
  for (int64_t k : {int64_t{0}, int64_t{1}, int64_t{29}, int64_t{3837}, int64_t{100000000}}) {
    // The emulated host's ticks per frame for this rate: 2.4e9 x 1001 / 30000 = 80080000.
    EXPECT_EQ(v.ticks(k), k * 80080000) << k;
  }

  TempDir dir;
  ClipShape shape;
  shape.frames = 20;
  shape.keyint = 8;
  shape.rate_num = 30000;
  shape.rate_den = 1001;
  const TestClip clip = make_test_clip(dir / "clip.qdx", shape);
  ClipReader reader;
  ASSERT_EQ(reader.open(plugin_path(), clip.path), 0);
  ASSERT_EQ(reader.video().rate, 30000);
  ASSERT_EQ(reader.video().scale, 1001);
  // Backwards and across key frames, so every request is answered from the right stretch.
  for (int64_t k : {19, 0, 1, 2, 9, 8, 7, 15, 3}) {
    Bgra got;
    ASSERT_EQ(reader.picture(reader.video().ticks(k), got), 0);
    const Nearest n = nearest_picture(clip, got);
    EXPECT_EQ(n.index, size_t(k));
    EXPECT_LT(n.error, kMaxMeanError) << "frame " << k;
  }
}

TEST(FrameExport, SelectionOfStartCountAndEvery) {
  cli::ClipVideo v;
  v.rate = 25;
  v.scale = 1;
  v.frames = 50;
  cli::ClipVideo ntsc = v;
  ntsc.rate = 30000;
  ntsc.scale = 1001;
  const struct {
    const cli::ClipVideo* video;
    double start;
    int64_t count, every;
    std::vector<int64_t> want;
  } cases[] = {
      {&v, 0, 3, 1, {0, 1, 2}},
      {&v, 0.4, 3, 1, {10, 11, 12}},  // the printed time of frame 10 starts at frame 10
      {&v, 0.41, 2, 1, {10, 11}},     // between frames: the one on screen
      {&v, 0.439, 1, 1, {10}},        // still on screen until frame 11 starts
      {&v, 1.5, 0, 5, {37, 42, 47}},  // on screen at 1.5 s: 37; to the end, every fifth
      {&v, 0, 2, 100, {0}},           // fewer than asked for
      {&v, 1.96, 0, 1, {49}},         // the last frame
      {&v, 1.99, 0, 1, {49}},         // inside the last frame
      {&v, 2.0, 0, 1, {}},            // at the end: none
      {&ntsc, 1.0, 2, 1, {29, 30}},   // 1 s is 29.97 frames: frame 29 is on screen
      {&ntsc, 1.001, 1, 1, {30}},     // frame 30 starts at exactly 1.001 s
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cli::select_frames(*c.video, c.start, c.count, c.every), c.want)
        << "start " << c.start << " count " << c.count << " every " << c.every;
  }
}

}  // namespace
}  // namespace qdx::test
