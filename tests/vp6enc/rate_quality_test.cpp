// What the quantiser and the rate control promise: a finer quantiser spends more bytes for a
// better picture, and a requested bitrate is what a clip gets.
#include <gtest/gtest.h>

#include "test_helpers.h"
#include "vp6/syntax.h"

namespace qdx {
namespace {

struct ClipResult {
  double kbps = 0;
  double psnr = 0;  // mean luma PSNR
};

ClipResult encode(SynthScene scene, int32_t frames, int32_t quantizer, int32_t kbps,
                  bool coeff_updates = true, bool huffman = false, int32_t speed = 0,
                  int32_t tune = kTuneSsim) {
  EncoderSettings s;
  s.tune = tune;
  s.speed = speed;
  s.coeff_updates = coeff_updates;
  s.huffman = huffman;
  s.width = 160;
  s.height = 112;
  s.quantizer = quantizer;
  s.bitrate_kbps = kbps;
  s.frame_rate = 25;
  Vp6Encoder enc;
  EXPECT_EQ(enc.init(s), kEncOk);
  SynthPicture pic;
  std::vector<uint8_t> packet;
  ClipResult r;
  double bytes = 0;
  for (int32_t i = 0; i < frames; ++i) {
    synth_picture(scene, s.width, s.height, i, pic);
    EXPECT_EQ(enc.encode(test::picture_of(pic), packet), kEncOk);
    bytes += static_cast<double>(packet.size());
    r.psnr += test::luma_psnr(*enc.reconstruction(), pic.y.data(), s.width) / frames;
  }
  r.kbps = bytes * 8 * 25 / frames / 1000;
  return r;
}

TEST(EncoderQuality, FinerQuantiserSpendsMoreForABetterPicture) {
  for (SynthScene scene : {SynthScene::kShapes, SynthScene::kScroll}) {
    const ClipResult coarse = encode(scene, 12, 12, 0);
    const ClipResult fine = encode(scene, 12, 52, 0);
    EXPECT_GT(fine.kbps, coarse.kbps * 1.5);
    EXPECT_GT(fine.psnr, coarse.psnr + 4.0);
    EXPECT_GT(coarse.psnr, 28.0);
  }
}

// Probabilities fitted to each frame's tokens pay for themselves, in both codings, also at
// the fastest speed, whose inter frames count the tokens of every other macroblock row only.
TEST(EncoderQuality, CoefficientUpdatesSaveBytes) {
  for (int32_t speed : {0, 8})
    for (bool huffman : {false, true}) {
      const ClipResult fitted = encode(SynthScene::kScroll, 6, 40, 0, true, huffman, speed);
      const ClipResult fixed = encode(SynthScene::kScroll, 6, 40, 0, false, huffman, speed);
      EXPECT_LT(fitted.kbps, fixed.kbps * 0.9) << huffman << " speed " << speed;
      EXPECT_NEAR(fitted.psnr, fixed.psnr, 0.5) << huffman << " speed " << speed;
    }
}

// Tuned for SSIM, a clip whose pictures reach the SSIM past which finer steps buy little
// (the scroll does well below 600 kbit/s) spends less than asked; tuned for PSNR it spends
// what was asked.
TEST(EncoderQuality, RateControlReachesTheRequestedBitrate) {
  const struct {
    int32_t tune, kbps;
    bool enough_below;
  } cases[] = {{kTuneSsim, 150, false}, {kTuneSsim, 600, true}, {kTunePsnr, 600, false}};
  for (const auto& c : cases) {
    const ClipResult r = encode(SynthScene::kScroll, 75, 40, c.kbps, true, false, 0, c.tune);
    if (c.enough_below) {
      EXPECT_LT(r.kbps, 0.8 * c.kbps) << c.kbps << " tune " << c.tune;
    } else {
      EXPECT_NEAR(r.kbps, c.kbps, 0.2 * c.kbps) << c.kbps << " tune " << c.tune;
    }
  }
}

// On a steady pan at a fine quantiser the golden frame (coded finer than the frames after
// it) still predicts well many frames later, at the offset the pan has moved since: the
// search into it starts there.
TEST(EncoderQuality, PanKeepsPredictingFromTheGoldenFrame) {
  EncoderSettings s;
  s.width = 160;
  s.height = 112;
  s.quantizer = 55;
  s.golden_interval = 8;
  Vp6Encoder enc;
  ASSERT_EQ(enc.init(s), kEncOk);
  std::vector<uint8_t> packet;
  SynthPicture pic;
  int32_t since_golden = 0, late_golden = 0, late = 0;
  for (int32_t i = 0; i < 10; ++i) {
    synth_picture(SynthScene::kScroll, s.width, s.height, i, pic);
    EncFrameInfo info;
    ASSERT_EQ(enc.encode(test::picture_of(pic), packet, &info), kEncOk);
    if (since_golden >= 3) {
      late += (s.width / 16) * (s.height / 16);
      for (int32_t m : {kModeGoldenZero, kModeGoldenCoded, kModeGoldenNearest, kModeGoldenNear})
        late_golden += info.mode_counts[m];
    }
    since_golden = info.key || info.golden_refresh ? 0 : since_golden + 1;
  }
  ASSERT_GT(late, 0);
  EXPECT_GT(late_golden, late * 3 / 10);
}

TEST(EncoderQuality, RefusesSettingsTheFormatCannotCarry) {
  struct Case {
    int32_t width, height, quantizer, profile, version;
  };
  for (const Case& c : {Case{4096, 64, 40, 3, 8}, Case{100, 64, 40, 3, 8}, Case{0, 64, 40, 3, 8},
                        Case{64, 64, 64, 3, 8}, Case{64, 64, 40, 4, 8}, Case{64, 64, 40, 3, 9}}) {
    EncoderSettings s;
    s.width = c.width;
    s.height = c.height;
    s.quantizer = c.quantizer;
    s.profile = c.profile;
    s.version = c.version;
    Vp6Encoder enc;
    EXPECT_EQ(enc.init(s), kEncBadSettings) << c.width << "x" << c.height;
    std::vector<uint8_t> packet;
    EXPECT_EQ(enc.encode(EncPicture{}, packet), kEncBadSettings);
  }
}

}  // namespace
}  // namespace qdx
