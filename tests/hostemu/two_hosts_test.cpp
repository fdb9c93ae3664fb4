// Several emulated hosts in one process, each with the built plug-in and a file of its own:
// frames, memory blocks, suites and alerts stay with the emulator that caused them, on one
// thread and on two.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "hostemu/host_emulator.h"
#include "mux/mp3_encoder.h"
#include "mux/qdx_writer.h"
#include "mux/script_value.h"
#include "synth/tone.h"
#include "vp6enc/writer.h"
#include "tests/support/test_system.h"
#include "tests/support/plugin.h"

namespace qdx {
namespace {

using test::plugin_path;

// A clip of `frames` key frames of mb_cols x mb_rows macroblocks at 10 frames a second, with
// as long a mono MP3 tone.
std::vector<uint8_t> clip(int32_t mb_cols, int32_t mb_rows, uint32_t frames) {
  Vp6Writer writer;
  FrameDesc frame;
  frame.header.key = true;
  frame.header.quantizer = 20;
  frame.header.mb_cols = mb_cols;
  frame.header.mb_rows = mb_rows;
  frame.macroblocks.resize(static_cast<size_t>(mb_cols * mb_rows));
  frame.macroblocks[0].blocks[0].coeffs[0] = 40;
  std::vector<uint8_t> key;
  EXPECT_EQ(vp6enc_write_frame(writer, frame, key), 0);

  mux::QdxWriter w;
  w.script(0, mux::OnMetaData().framerate(10).payload());
  ToneSpec tone;
  tone.channels = 1;
  tone.sample_rate = 22050;
  tone.frames = frames * 2205;
  const mux::Mp3Stream mp3 = mux::encode_mp3(make_tone(tone), 22050, 1, 32);
  const std::vector<std::vector<uint8_t>> tags = mux::pack_frames(mp3, 1);
  const uint8_t sound = mux::mp3_sound_byte(22050, 1);
  for (size_t i = 0; i < tags.size() || i < frames; ++i) {
    const auto ts = static_cast<uint32_t>(i * 100);
    if (i < frames) w.video_vp6(ts, true, key);
    if (i < tags.size()) w.audio(ts, sound, tags[i]);
  }
  w.finish();
  return w.bytes();
}

class TwoHosts : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string tmpl = test::make_temp_dir("qdx-hosts-");
    ASSERT_FALSE(tmpl.empty());
    dir_ = tmpl;
    small_ = write("small.qdx", clip(3, 2, 8));  // 48 x 32
    large_ = write("large.qdx", clip(5, 4, 8));  // 80 x 64
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  std::filesystem::path dir_;
  std::string small_;
  std::string large_;
};

// Opens path, asks for the file information and then audio, and answers the frame size seen.
void open_and_play(hostemu::HostEmulator& host, const std::string& path, int32_t* width,
                   int32_t* height) {
  std::string error;
  ASSERT_TRUE(host.load(plugin_path(), &error)) << error;
  ASSERT_EQ(host.open(path), 0);
  FileInfoRecord info{};
  ASSERT_EQ(host.info(&info), 0);
  *width = info.width;
  *height = info.height;
  std::vector<float> samples(1024);
  float* buffers[1] = {samples.data()};
  ASSERT_EQ(host.audio(0, 1024, buffers), 0);
}

// A frame at `second`, checked to be of the size the emulator's own clip has.
void expect_frame(hostemu::HostEmulator& host, double second, int32_t width, int32_t height) {
  const VtPixFrame* frame = nullptr;
  ASSERT_EQ(host.frame(static_cast<int64_t>(second * hostemu::kTicksPerSecond), &frame), 0);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->width, width);
  EXPECT_EQ(frame->height, height);
  EXPECT_EQ(host.frames_made(), 1u);
}

TEST_F(TwoHosts, EachEmulatorKeepsItsOwnState) {
  hostemu::HostEmulator first;
  int32_t w1 = 0;
  int32_t h1 = 0;
  open_and_play(first, small_, &w1, &h1);
  EXPECT_EQ(w1, 48);
  EXPECT_EQ(h1, 32);
  EXPECT_EQ(first.memory_blocks_held(), 1u) << "the audio input block";
  {
    // A second host whose suite release fails as a throwing callback: its alert is its own.
    hostemu::HostOptions options;
    options.fail_release = true;
    hostemu::HostEmulator second(options);
    int32_t w2 = 0;
    int32_t h2 = 0;
    open_and_play(second, large_, &w2, &h2);
    EXPECT_EQ(w2, 80);
    EXPECT_EQ(h2, 64);
    EXPECT_EQ(second.memory_blocks_held(), 1u);
    EXPECT_EQ(first.memory_blocks_held(), 1u);
    expect_frame(second, 0.35, 80, 64);
    expect_frame(first, 0.35, 48, 32);
    EXPECT_EQ(second.frames_made(), 1u) << "the first host's frame went to the first host";
    EXPECT_EQ(second.close(), 3);
    EXPECT_EQ(second.alerts().size(), 1u);
    EXPECT_EQ(second.memory_blocks_held(), 0u);
  }
  // The first host goes on after the second one is gone.
  EXPECT_TRUE(first.alerts().empty());
  expect_frame(first, 0.55, 48, 32);
  std::vector<float> samples(4096);
  float* buffers[1] = {samples.data()};
  EXPECT_EQ(first.audio(1024, 4096, buffers), 0);
  EXPECT_EQ(first.close(), 0);
  EXPECT_EQ(first.memory_blocks_held(), 0u);
  EXPECT_TRUE(first.suites_held().empty());
  EXPECT_TRUE(first.alerts().empty());
}

TEST_F(TwoHosts, TwoThreadsEachWithItsOwnEmulatorAndFile) {
  struct Outcome {
    int32_t width = 0;
    int32_t height = 0;
    size_t blocks_after_close = 99;
    size_t suites_after_close = 99;
    size_t alerts = 99;
  };
  auto drive = [](const std::string& path, Outcome* out) {
    hostemu::HostEmulator host;
    open_and_play(host, path, &out->width, &out->height);
    for (int round = 0; round < 3; ++round) {
      for (int i = 0; i < 8; ++i) expect_frame(host, 0.1 * i + 0.01, out->width, out->height);
      std::vector<float> samples(2048);
      float* buffers[1] = {samples.data()};
      EXPECT_EQ(host.audio(0, 2048, buffers), 0);
    }
    EXPECT_EQ(host.close(), 0);
    out->blocks_after_close = host.memory_blocks_held();
    out->suites_after_close = host.suites_held().size();
    out->alerts = host.alerts().size();
  };
  Outcome small;
  Outcome large;
  std::thread a(drive, small_, &small);
  std::thread b(drive, large_, &large);
  a.join();
  b.join();
  EXPECT_EQ(small.width, 48);
  EXPECT_EQ(small.height, 32);
  EXPECT_EQ(large.width, 80);
  EXPECT_EQ(large.height, 64);
  for (const Outcome* o : {&small, &large}) {
    EXPECT_EQ(o->blocks_after_close, 0u);
    EXPECT_EQ(o->suites_after_close, 0u);
    EXPECT_EQ(o->alerts, 0u);
  }
}

}  // namespace
}  // namespace qdx
