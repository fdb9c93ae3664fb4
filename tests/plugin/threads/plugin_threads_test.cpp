// Several files imported through the plug-in on several threads at once, each through its own
// emulated host, with postprocessing (and so the shared noise) on: every thread gets the
// frames a single import gets, except for the noise.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "hostemu/host_emulator.h"
#include "mux/qdx_writer.h"
#include "mux/script_value.h"
#include "tests/support/plugin.h"
#include "tests/support/test_system.h"
#include "vp6enc/writer.h"

namespace qdx {
namespace {

// A clip of `frames` key frames of mb_cols x mb_rows textured macroblocks at 10 frames a
// second, each frame a little different.
std::vector<uint8_t> clip(int32_t mb_cols, int32_t mb_rows, int32_t quantizer, uint32_t frames) {
  mux::QdxWriter w;
  w.script(0, mux::OnMetaData().framerate(10).payload());
  for (uint32_t i = 0; i < frames; ++i) {
    Vp6Writer writer;
    FrameDesc frame;
    frame.header.key = true;
    frame.header.quantizer = quantizer;
    frame.header.mb_cols = mb_cols;
    frame.header.mb_rows = mb_rows;
    frame.macroblocks.resize(static_cast<size_t>(mb_cols * mb_rows));
    for (size_t m = 0; m < frame.macroblocks.size(); ++m)
      for (int k = 0; k < 6; ++k)
        frame.macroblocks[m].blocks[k].coeffs[0] =
            static_cast<int16_t>(30 * int32_t((m * 7 + size_t(k) * 3 + i) % 9) - 120);
    std::vector<uint8_t> key;
    EXPECT_EQ(vp6enc_write_frame(writer, frame, key), 0);
    w.video_vp6(i * 100, true, key);
  }
  w.finish();
  return w.bytes();
}

struct File {
  std::string path;
  int32_t width, height;
};

using Picture = std::vector<uint32_t>;  // pixel words A R G B, row after row from the top

// Every frame of the file. The host emulator keeps a frame until the next request.
std::vector<Picture> import_all(const File& f, uint32_t frames) {
  std::vector<Picture> out;
  hostemu::HostEmulator host;
  std::string error;
  EXPECT_TRUE(host.load(test::plugin_path(), &error)) << error;
  if (!host.loaded()) return out;
  EXPECT_EQ(host.open(f.path), 0);
  FileInfoRecord info{};
  EXPECT_EQ(host.info(&info), 0);
  const int32_t info_width = info.width;  // a packed record: no reference to its field
  EXPECT_EQ(info_width, f.width);
  for (uint32_t i = 0; i < frames; ++i) {
    const VtPixFrame* frame = nullptr;
    const auto ticks = static_cast<int64_t>((0.1 * i + 0.01) * hostemu::kTicksPerSecond);
    EXPECT_EQ(host.frame(ticks, &frame), 0);
    if (frame == nullptr) return out;
    EXPECT_EQ(frame->width, f.width);
    EXPECT_EQ(frame->height, f.height);
    std::vector<uint32_t> pixels;
    for (int32_t r = 0; r < frame->height; ++r) {
      const uint32_t* row = frame->row(r);
      pixels.insert(pixels.end(), row, row + frame->width);
    }
    out.push_back(std::move(pixels));
  }
  EXPECT_EQ(host.close(), 0);
  EXPECT_TRUE(host.alerts().empty());
  return out;
}

TEST(PluginThreads, FilesImportedOnSeveralThreadsAtOnce) {
  // A fixed level with noise for every decoder of every import (read when a file is opened).
  test::set_env("QDX_POSTPROC", "3");  // before any thread starts
  const std::string tmpl = test::make_temp_dir("qdx-threads-");
  ASSERT_FALSE(tmpl.empty());
  const std::filesystem::path dir = tmpl;
  constexpr uint32_t kFrames = 5;
  const struct {
    int32_t cols, rows, quantizer;
  } shapes[] = {{3, 2, 10}, {5, 4, 40}, {4, 3, 60}, {7, 5, 25}};
  std::vector<File> files;
  for (const auto& s : shapes) {
    const std::string path = (dir / ("clip" + std::to_string(files.size()) + ".qdx")).string();
    const std::vector<uint8_t> bytes = clip(s.cols, s.rows, s.quantizer, kFrames);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    files.push_back({path, 16 * s.cols, 16 * s.rows});
  }

  // The library is attached here, before any thread starts, and stays loaded until they are
  // done: the threads' own loads only take references (the dynamic loader's lock, which
  // orders a library's constructor before the other threads' use, is invisible to the
  // thread sanitizer).
  hostemu::HostEmulator keeper;
  std::string error;
  ASSERT_TRUE(keeper.load(test::plugin_path(), &error)) << error;

  std::vector<std::vector<Picture>> alone(files.size());
  for (size_t t = 0; t < files.size(); ++t) alone[t] = import_all(files[t], kFrames);

  constexpr int kRounds = 2;
  std::vector<std::vector<std::vector<Picture>>> got(files.size(),
                                                     std::vector<std::vector<Picture>>(kRounds));
  std::vector<std::thread> threads;
  for (size_t t = 0; t < files.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round)
        got[t][size_t(round)] = import_all(files[t], kFrames);
    });
  }
  for (std::thread& th : threads) th.join();
  keeper.unload();
  test::set_env("QDX_POSTPROC", nullptr);  // the threads are done
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);

  // Noise changes luma by at most 5 each time, and luma reaches every channel with a gain
  // below 1.2: a channel may differ by 2 x 5 x 1.2 (rounded up) between two imports, and the
  // alpha byte not at all.
  for (size_t t = 0; t < files.size(); ++t) {
    ASSERT_EQ(alone[t].size(), kFrames) << t;
    for (const auto& run : got[t]) {
      ASSERT_EQ(run.size(), kFrames) << "file " << t;
      for (uint32_t i = 0; i < kFrames; ++i) {
        ASSERT_EQ(run[i].size(), alone[t][i].size());
        for (size_t p = 0; p < run[i].size(); ++p) {
          for (int shift = 0; shift < 32; shift += 8) {
            const int a = int((run[i][p] >> shift) & 255u);
            const int b = int((alone[t][i][p] >> shift) & 255u);
            ASSERT_LE(std::abs(a - b), shift == 24 ? 0 : 13)
                << "file " << t << " frame " << i << " pixel " << p << " channel " << shift / 8;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace qdx
