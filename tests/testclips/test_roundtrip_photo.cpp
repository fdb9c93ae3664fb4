// On photograph content (pans, zoom, fade, cut, still, dark and noise) every frame the encoder
// writes decodes, in a separate decoder, to exactly the encoder's reconstruction, under each
// offered way of coding, and the quality follows the quantiser or rate asked for.
#include <gtest/gtest.h>

#include "tests/vp6enc/test_helpers.h"
#include "testclips/photo_clip.h"
#include "vp6/records.h"
#include "vp6/vp6.h"

namespace qdx {
namespace {

struct PhotoConfig {
  const char* name;
  EncoderSettings settings;
  // Exclusive lower bound, in dB, on the luma PSNR averaged over the clip's frames.
  double min_mean_psnr;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the struct's
// raw bytes.
void PrintTo(const PhotoConfig& c, std::ostream* os) { *os << c.name; }

// The width and height must match the 160 by 96 the test opens the clip with, since its pictures
// go straight to the encoder.
EncoderSettings make(int32_t quantizer, int32_t kbps, int32_t profile, int32_t version,
                     bool huffman, bool filtered) {
  EncoderSettings s;
  s.width = 160;
  s.height = 96;
  s.quantizer = quantizer;
  s.bitrate_kbps = kbps;
  s.profile = profile;
  s.version = version;
  s.huffman = huffman;
  s.filtered_reference = filtered;
  s.frame_rate = 30;
  s.keyint = 30;
  return s;
}

class PhotoRoundTrip : public ::testing::TestWithParam<PhotoConfig> {};

TEST_P(PhotoRoundTrip, DecoderRebuildsTheReconstruction) {
  constexpr int32_t kFrames = 48;
  PhotoClip clip;
  if (!photo_clip_open(clip, 160, 96, kFrames)) GTEST_SKIP() << "photographs not installed";
  const EncoderSettings& s = GetParam().settings;
  Vp6Encoder enc;
  ASSERT_EQ(enc.init(s), kEncOk);
  Vp6Instance* dec = vp6_create();
  ASSERT_NE(dec, nullptr);
  SynthPicture pic;
  std::vector<uint8_t> packet;
  double psnr = 0;
  // Encoder and decoder both carry reference frames forward, so one instance of each takes the
  // frames in order. The assertions stop at the first mismatch, since later frames would build on
  // it.
  for (int32_t i = 0; i < kFrames; ++i) {
    photo_clip_frame(clip, i, pic);
    ASSERT_EQ(enc.encode(test::picture_of(pic), packet), kEncOk) << i;
    ASSERT_EQ(vp6_decode(dec, packet.data(), static_cast<uint32_t>(packet.size())), kVp6Ok) << i;
    ASSERT_TRUE(test::same_planes(*dec->core->previous, *enc.reconstruction(), false))
        << "frame " << i;
    // Dividing each term by kFrames makes the sum a mean: 48 frames at 36 dB add 0.75 each and
    // give 36. Measured on the reconstruction, it holds for the decoder's output too, just shown
    // equal.
    psnr += test::luma_psnr(*enc.reconstruction(), pic.y.data(), s.width) / kFrames;
  }
  EXPECT_GT(psnr, GetParam().min_mean_psnr);
  vp6_destroy(dec);
}

// The lambda turns each name into the test's suffix, so names must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Configs, PhotoRoundTrip,
    ::testing::Values(PhotoConfig{"rate_bool_p3_v8", make(40, 400, 3, 8, false, true), 32.0},
                      PhotoConfig{"rate_huffman_p3_v8", make(40, 1500, 3, 8, true, true), 38.0},
                      PhotoConfig{"fixed_q20_p0_v8", make(20, 0, 0, 8, false, false), 28.0},
                      PhotoConfig{"fixed_q50_p1_v7", make(50, 0, 1, 7, false, true), 37.5},
                      PhotoConfig{"fixed_q36_p2_v6", make(36, 0, 2, 6, true, false), 32.0}),
    [](const ::testing::TestParamInfo<PhotoConfig>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace qdx
