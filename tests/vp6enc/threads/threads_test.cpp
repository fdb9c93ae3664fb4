// Macroblock rows decided on several threads: the wavefront's order, and the same bytes as
// one thread at every speed.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "tests/vp6enc/test_helpers.h"
#include "vp6enc/enc_encoder.h"
#include "vp6enc/enc_rows.h"
#include "vp6enc/enc_speed.h"

namespace qdx {
namespace {

// Each macroblock is coded once, after its left neighbour and after the row above has reached
// `lag` macroblocks to its right (or the row's end).
TEST(EncoderRows, WavefrontKeepsTheRowAboveAhead) {
  for (const int32_t threads : {1, 3, 8}) {
    const int32_t rows = 6, cols = 5, lag = 2;
    std::atomic<int32_t> clock{0};
    std::vector<std::atomic<int32_t>> at(static_cast<size_t>(rows * cols));
    for (auto& a : at) a.store(-1);
    enc_run_rows(rows, cols, threads, lag, [&](int32_t r, int32_t c) {
      const int32_t was = at[static_cast<size_t>(r * cols + c)].exchange(clock++);
      EXPECT_EQ(was, -1) << r << "," << c;
    });
    for (int32_t r = 0; r < rows; ++r)
      for (int32_t c = 0; c < cols; ++c) {
        const int32_t t = at[static_cast<size_t>(r * cols + c)].load();
        ASSERT_GE(t, 0) << r << "," << c;
        if (c > 0) {
          EXPECT_GT(t, at[static_cast<size_t>(r * cols + c - 1)].load());
        }
        if (r > 0) {
          const int32_t ahead = c + lag < cols ? c + lag : cols - 1;
          EXPECT_GT(t, at[static_cast<size_t>((r - 1) * cols + ahead)].load())
              << threads << " threads, " << r << "," << c;
        }
      }
  }
}

// The packets of one thread and of several are identical, key, golden and inter frames alike;
// tuned for SSIM (the default: blocks weighed apart) at every speed, for PSNR at the slowest and
// the fastest.
TEST(EncoderThreads, SameBytesAsOneThreadAtEverySpeed) {
  for (int32_t run = 0; run <= kEncMaxSpeed + 2; ++run) {
    const int32_t speed = run <= kEncMaxSpeed ? run : (run - kEncMaxSpeed - 1) * kEncMaxSpeed;
    const int32_t tune = run <= kEncMaxSpeed ? kTuneSsim : kTunePsnr;
    std::vector<std::vector<uint8_t>> streams;
    for (const int32_t threads : {1, 2, 7}) {
      EncoderSettings s;
      s.width = 80;
      s.height = 96;
      s.bitrate_kbps = 300;
      s.keyint = 6;
      s.golden_interval = 3;
      s.speed = speed;
      s.threads = threads;
      s.tune = tune;
      Vp6Encoder enc;
      ASSERT_EQ(enc.init(s), kEncOk);
      SynthPicture pic;
      std::vector<uint8_t> packet, all;
      for (int32_t i = 0; i < 8; ++i) {
        synth_picture(i < 4 ? SynthScene::kScroll : SynthScene::kShapes, s.width, s.height, i, pic);
        ASSERT_EQ(enc.encode(test::picture_of(pic), packet), kEncOk);
        all.insert(all.end(), packet.begin(), packet.end());
      }
      streams.push_back(all);
    }
    EXPECT_EQ(streams[0], streams[1]) << "speed " << speed << " tune " << tune;
    EXPECT_EQ(streams[0], streams[2]) << "speed " << speed << " tune " << tune;
  }
}

TEST(EncoderThreads, SpeedAndThreadsOutOfRangeAreRefused) {
  for (const auto& [speed, threads] :
       {std::pair{-1, 1}, std::pair{kEncMaxSpeed + 1, 1}, std::pair{0, 0}, std::pair{0, 65}}) {
    EncoderSettings s;
    s.width = s.height = 16;
    s.speed = speed;
    s.threads = threads;
    Vp6Encoder enc;
    EXPECT_EQ(enc.init(s), kEncBadSettings) << speed << " " << threads;
  }
}

}  // namespace
}  // namespace qdx
