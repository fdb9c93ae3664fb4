// The analysis' SSIM model: what it predicts for a picture coded at a quantiser is what coding
// it there gives, and a flat picture loses nothing at any step; noise makes the picture's bits
// grow far more steeply with the quantiser than camera-like content; a dark picture is not
// enough at coarse steps. The blocks' SSIM weights: flat areas weigh more than texture, and
// less next to it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "test_helpers.h"
#include "vp6enc/enc_analysis.h"

namespace qdx {
namespace {

// Mean SSIM of the luma over 8x8 windows on a 4-sample grid.
double luma_ssim(const PlanarFrame& f, const uint8_t* src, int32_t stride) {
  constexpr double c1 = 6.5025, c2 = 58.5225;
  double sum = 0;
  int32_t n = 0;
  for (int32_t y = 0; y + 8 <= f.height; y += 4)
    for (int32_t x = 0; x + 8 <= f.width; x += 4) {
      double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
      for (int32_t r = 0; r < 8; ++r)
        for (int32_t c = 0; c < 8; ++c) {
          const double a = src[(y + r) * stride + x + c];
          const double b = f.y[static_cast<ptrdiff_t>(y + r) * f.y_stride + x + c];
          sa += a;
          sb += b;
          saa += a * a;
          sbb += b * b;
          sab += a * b;
        }
      const double ma = sa / 64, mb = sb / 64;
      const double va = saa / 64 - ma * ma, vb = sbb / 64 - mb * mb, cov = sab / 64 - ma * mb;
      sum += (2 * ma * mb + c1) * (2 * cov + c2) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
      ++n;
    }
  return sum / n;
}

TEST(SsimModel, PredictsTheSsimOfAKeyFrame) {
  constexpr int32_t kW = 128, kH = 96;
  for (const SynthScene scene : {SynthScene::kShapes, SynthScene::kScroll}) {
    SynthPicture pic;
    synth_picture(scene, kW, kH, 3, pic);
    // Every other block, and (the fast speeds) a quarter of those.
    float loss[64], sparse[64];
    predict_ssim_loss(pic.y.data(), kW, kW, kH, loss);
    predict_ssim_loss(pic.y.data(), kW, kW, kH, sparse, nullptr, 2);
    for (int32_t q = 1; q < 64; ++q) EXPECT_LE(loss[q], loss[q - 1] + 1e-6f) << q;
    for (int32_t q = 1; q < 64; ++q) EXPECT_LE(sparse[q], sparse[q - 1] + 1e-6f) << q;
    for (const int32_t q : {16, 40, 56}) {
      EncoderSettings s;
      s.width = kW;
      s.height = kH;
      s.quantizer = q;
      Vp6Encoder enc;
      ASSERT_EQ(enc.init(s), kEncOk);
      std::vector<uint8_t> packet;
      ASSERT_EQ(enc.encode(test::picture_of(pic), packet), kEncOk);
      const double ssim = luma_ssim(*enc.reconstruction(), pic.y.data(), kW);
      EXPECT_NEAR(1 - static_cast<double>(loss[q]), ssim, 0.25 * (1 - ssim) + 0.005)
          << static_cast<int>(scene) << " q" << q;
      // From 24 blocks of this small picture.
      EXPECT_NEAR(1 - static_cast<double>(sparse[q]), ssim, 0.35 * (1 - ssim) + 0.005)
          << static_cast<int>(scene) << " q" << q << " sparse";
    }
  }
  const std::vector<uint8_t> flat(kW * kH, 90);
  float loss[64];
  predict_ssim_loss(flat.data(), kW, kW, kH, loss);
  for (const float l : loss) EXPECT_EQ(l, 0.0f);
}

TEST(SsimModel, NoiseMakesTheRateSteeper) {
  constexpr int32_t kW = 128, kH = 96;
  SynthPicture pic;
  synth_picture(SynthScene::kShapes, kW, kH, 3, pic);
  const auto steep = [&](const SynthPicture& p) {
    FrameAnalyser a;
    a.reset(kW, kH, true);
    return a.analyse(test::picture_of(p)).steep;
  };
  const double plain = steep(pic);
  // Noise of +-12 levels drawn afresh per sample, as a sensor's.
  uint32_t x = 12345;
  for (uint8_t& v : pic.y) {
    x = x * 1103515245u + 12345u;
    v = static_cast<uint8_t>(std::clamp(v + static_cast<int32_t>((x >> 16) % 25) - 12, 0, 255));
  }
  EXPECT_LT(plain, 1.3);
  EXPECT_GT(steep(pic), plain + 0.3);
}

// Smooth ramps darkened to a tenth of their contrast and less keep an SSIM near 1 at any step
// (their blocks' variances are far below SSIM's constant), yet coarse steps cost them many dB:
// the quantiser enough for them is no coarser than the one for the ramps at full contrast.
TEST(SsimModel, ADarkPictureIsNotEnoughAtCoarseSteps) {
  constexpr int32_t kW = 128, kH = 96;
  const auto enough = [&](const SynthPicture& p) {
    FrameAnalyser a;
    a.reset(kW, kH, true);
    return a.analyse(test::picture_of(p)).enough_q;
  };
  for (const int32_t percent : {10, 6}) {
    SynthPicture pic;
    synth_picture(SynthScene::kGradient, kW, kH, 3, pic);
    const int32_t plain = enough(pic);
    for (uint8_t& v : pic.y) v = static_cast<uint8_t>(16 + (v - 16) * percent / 100);
    EXPECT_GE(enough(pic), plain) << percent << "%";
  }
}

// Left half flat, right half a fine checkerboard: by block column the weights fall from the
// flat blocks through those whose windows reach the texture to the texture itself, their
// geometric mean is 1, and the strength and the bound shape them.
TEST(SsimWeights, FlatBlocksWeighMoreThanTextureAndItsNeighbours) {
  constexpr int32_t kCols = 4, kRows = 2, kW = 16 * kCols, kH = 16 * kRows;
  std::vector<uint8_t> y(kW * kH);
  for (int32_t r = 0; r < kH; ++r)
    for (int32_t c = 0; c < kW; ++c)
      y[static_cast<size_t>(r * kW + c)] =
          static_cast<uint8_t>(c < kW / 2 ? 100 : ((r + c) & 1 ? 160 : 60));
  std::vector<float> w;
  ssim_block_weights(y.data(), kW, kRows, kCols, 1.0f, 1e6f, w);
  ASSERT_EQ(w.size(), static_cast<size_t>(kRows * kCols * 4));
  const auto at = [&](const std::vector<float>& v, int32_t br, int32_t bc) {
    return v[static_cast<size_t>(((br / 2) * kCols + bc / 2) * 4 + (br & 1) * 2 + (bc & 1))];
  };
  double log_sum = 0;
  for (const float x : w) log_sum += std::log(static_cast<double>(x));
  EXPECT_NEAR(log_sum / static_cast<double>(w.size()), 0.0, 1e-5);
  for (int32_t br = 0; br < 2 * kRows; ++br) {
    EXPECT_FLOAT_EQ(at(w, br, 0), at(w, br, 2)) << br;
    EXPECT_GT(at(w, br, 2), at(w, br, 3)) << br;
    EXPECT_GT(at(w, br, 3), at(w, br, 4)) << br;
    EXPECT_GT(at(w, br, 4), at(w, br, 5)) << br;
    EXPECT_FLOAT_EQ(at(w, br, 5), at(w, br, 7)) << br;
    EXPECT_FLOAT_EQ(at(w, br, 0), at(w, 0, 0)) << br;
  }
  EXPECT_GT(at(w, 0, 0), 10.0f * at(w, 0, 7));
  struct Case {
    float strength, limit;
  };
  for (const Case k : {Case{0.0f, 4.0f}, Case{0.5f, 1e6f}, Case{1.0f, 2.0f}, Case{0.3f, 1.5f}}) {
    std::vector<float> shaped;
    ssim_block_weights(y.data(), kW, kRows, kCols, k.strength, k.limit, shaped);
    ASSERT_EQ(shaped.size(), w.size());
    for (size_t i = 0; i < w.size(); ++i)
      EXPECT_NEAR(shaped[i], std::clamp(std::pow(w[i], k.strength), 1 / k.limit, k.limit),
                  1e-4f * shaped[i])
          << k.strength << " " << k.limit << " " << i;
  }
}

}  // namespace
}  // namespace qdx
