// Every frame the encoder writes decodes, in a decoder of its own, to exactly the picture the
// encoder predicted from; over the offered profiles, versions and codings.
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "test_helpers.h"
#include "vp6/records.h"
#include "vp6/vp6.h"

namespace qdx {
namespace {

struct Config {
  const char* name;
  int32_t profile;
  int32_t version;
  bool huffman;
  bool filtered;
  bool luma_only;
  SynthScene scene;
  int32_t quantizer = 36;
  double min_psnr = 30.0;
  int32_t speed = 0;
  int32_t threads = 1;
  // Rate control: a target, two passes (every picture analysed first) or a look-ahead, and a
  // cut to the gradient scene at frame `cut_at`, where a key frame starts.
  int32_t kbps = 0;
  int32_t passes = 1;
  int32_t lookahead = 0;
  int32_t cut_at = -1;
  int32_t tune = kTuneSsim;  // the default
};

void PrintTo(const Config& c, std::ostream* os) { *os << c.name; }

class RoundTrip : public ::testing::TestWithParam<Config> {};

TEST_P(RoundTrip, DecoderRebuildsTheEncodersReferences) {
  const Config& cfg = GetParam();
  EncoderSettings s;
  s.width = 96;
  s.height = 64;
  s.quantizer = cfg.quantizer;
  s.profile = cfg.profile;
  s.version = cfg.version;
  s.huffman = cfg.huffman;
  s.filtered_reference = cfg.filtered;
  s.luma_only = cfg.luma_only;
  s.speed = cfg.speed;
  s.threads = cfg.threads;
  s.keyint = 10;
  s.golden_interval = 4;
  s.bitrate_kbps = cfg.kbps;
  s.passes = cfg.passes;
  s.tune = cfg.tune;
  Vp6Encoder enc;
  ASSERT_EQ(enc.init(s), kEncOk);
  Vp6Instance* dec = vp6_create();
  ASSERT_NE(dec, nullptr);
  constexpr int32_t kFrames = 14;
  std::vector<SynthPicture> clip(kFrames);
  for (int32_t i = 0; i < kFrames; ++i)
    synth_picture(cfg.cut_at >= 0 && i >= cfg.cut_at ? SynthScene::kGradient : cfg.scene, s.width,
                  s.height, i, clip[static_cast<size_t>(i)]);
  const int32_t ahead = cfg.passes == 2 ? kFrames : cfg.lookahead;
  int32_t analysed = 0;
  std::vector<uint8_t> packet;
  int32_t inter_modes[10] = {};
  int32_t since_key = 0;
  std::set<std::pair<int32_t, int32_t>> filters;  // (filtered reference, bank) of inter frames
  for (int32_t i = 0; i < kFrames; ++i) {
    for (; analysed < kFrames && analysed <= i + ahead && ahead > 0; ++analysed)
      enc.look_ahead(test::picture_of(clip[static_cast<size_t>(analysed)], cfg.luma_only));
    const SynthPicture& pic = clip[static_cast<size_t>(i)];
    EncFrameInfo info;
    ASSERT_EQ(enc.encode(test::picture_of(pic, cfg.luma_only), packet, &info), kEncOk) << i;
    const bool key = i == 0 || i == cfg.cut_at || since_key >= s.keyint;
    since_key = key ? 1 : since_key + 1;
    EXPECT_EQ(info.key, key) << i;
    if (!info.key) {
      for (int m = 0; m < 10; ++m) inter_modes[m] += info.mode_counts[m];
    }
    ASSERT_EQ(vp6_decode(dec, packet.data(), static_cast<uint32_t>(packet.size())), kVp6Ok) << i;
    if (!info.key) filters.emplace(dec->core->filtered_reference, dec->core->filter_selection);
    const PlanarFrame* mine = dec->core->previous;
    const PlanarFrame* theirs = enc.reconstruction();
    ASSERT_NE(theirs, nullptr);
    ASSERT_TRUE(test::same_planes(*mine, *theirs, cfg.luma_only)) << "frame " << i;
    const uint8_t* src = cfg.luma_only ? pic.alpha.data() : pic.y.data();
    EXPECT_GT(test::luma_psnr(*theirs, src, s.width), cfg.min_psnr) << "frame " << i;
  }
  // Moving content is coded with vectors, not as all-intra or all-zero frames.
  const int32_t with_vectors = inter_modes[kModeInterCoded] + inter_modes[kModeInterNearest] +
                               inter_modes[kModeInterNear] + inter_modes[kModeFourVectors] +
                               inter_modes[kModeGoldenCoded];
  if (cfg.scene == SynthScene::kScroll) {
    EXPECT_GT(with_vectors, 0);
    // Where the deblocked reference is offered, the prediction filter is chosen frame by
    // frame, so the decoder follows changes of it; speed 9 predicts from plain references only.
    if (cfg.filtered && cfg.speed < 9) {
      EXPECT_GT(filters.size(), 1u);
    }
    if (cfg.speed >= 9) {
      for (const auto& f : filters) EXPECT_EQ(f.first, 0);
    }
  }
  vp6_destroy(dec);
}

INSTANTIATE_TEST_SUITE_P(
    Configs, RoundTrip,
    ::testing::Values(
        Config{"bool_p3_v8", 3, 8, false, false, false, SynthScene::kScroll},
        Config{"huffman_p3_v8", 3, 8, true, false, false, SynthScene::kScroll},
        Config{"bool_p0_v8", 0, 8, false, false, false, SynthScene::kShapes},
        Config{"huffman_p0_v7", 0, 7, true, false, false, SynthScene::kShapes},
        Config{"bool_p1_v7", 1, 7, false, false, false, SynthScene::kScroll},
        Config{"bool_p2_v6", 2, 6, false, false, false, SynthScene::kShapes},
        Config{"huffman_p3_v6", 3, 6, true, false, false, SynthScene::kScroll},
        Config{"filtered_p3_v8", 3, 8, false, true, false, SynthScene::kScroll},
        Config{"filtered_huffman_p1_v6", 1, 6, true, true, false, SynthScene::kShapes},
        Config{"alpha_bool", 3, 8, false, false, true, SynthScene::kShapes},
        Config{"alpha_huffman", 0, 8, true, false, true, SynthScene::kScroll},
        // The coarsest and the finest quantiser: the largest factors and the
        // largest coefficients.
        Config{"coarsest", 3, 8, false, true, false, SynthScene::kScroll, 0, 20.0},
        Config{"finest", 3, 8, true, false, false, SynthScene::kScroll, 63, 45.0},
        // Every speed, on threads too.
        Config{"speed1", 3, 8, false, true, false, SynthScene::kScroll, 36, 30.0, 1},
        Config{"speed2_threads3", 3, 8, false, false, false, SynthScene::kShapes, 36, 30.0, 2, 3},
        Config{"speed3_huffman_v6", 1, 6, true, false, false, SynthScene::kScroll, 36, 30.0, 3},
        Config{"speed4_threads2", 3, 8, false, true, false, SynthScene::kScroll, 36, 30.0, 4, 2},
        Config{"speed4_alpha", 0, 7, false, false, true, SynthScene::kShapes, 36, 30.0, 4},
        Config{"speed5_threads2", 3, 8, false, true, false, SynthScene::kScroll, 36, 30.0, 5, 2},
        Config{"speed5_huffman_v6", 1, 6, true, false, false, SynthScene::kShapes, 36, 30.0, 5},
        Config{"speed6", 3, 8, false, true, false, SynthScene::kScroll, 36, 30.0, 6},
        Config{"speed6_alpha_v7", 0, 7, true, false, true, SynthScene::kShapes, 36, 30.0, 6},
        Config{"speed7_threads3", 3, 8, false, true, false, SynthScene::kScroll, 36, 30.0, 7, 3},
        Config{"speed8_huffman_v6", 1, 6, true, true, false, SynthScene::kShapes, 36, 30.0, 8},
        Config{"speed9_threads2", 3, 8, false, true, false, SynthScene::kScroll, 36, 30.0, 9, 2},
        // Rate control in one pass, with a look-ahead and in two passes.
        Config{"bitrate_cut", 3, 8, false, true, false, SynthScene::kScroll, 36, 24.0, 0, 1, 300, 1,
               0, 9},
        Config{"lookahead_huffman_v6", 1, 6, true, false, false, SynthScene::kShapes, 36, 24.0, 0,
               1, 300, 1, 4, 9},
        Config{"two_pass", 3, 8, false, true, false, SynthScene::kScroll, 36, 24.0, 0, 1, 300, 2, 0,
               9},
        Config{"two_pass_alpha", 0, 7, false, false, true, SynthScene::kShapes, 36, 24.0, 0, 1, 200,
               2},
        // Tuned for PSNR: every block's error weighed the same.
        Config{"psnr_cut", 3, 8, false, true, false, SynthScene::kScroll, 36, 24.0, 0, 1, 300, 1, 0,
               9, kTunePsnr},
        Config{"psnr_two_pass", 3, 8, false, false, false, SynthScene::kShapes, 36, 24.0, 0, 1, 300,
               2, 0, -1, kTunePsnr}),
    [](const ::testing::TestParamInfo<Config>& i) { return std::string(i.param.name); });

// The macroblock counts are 8-bit fields: the widest and the tallest pictures still round-trip.
TEST(RoundTripSize, LargestWidthAndHeight) {
  for (const auto& [w, h] : {std::pair{4080, 32}, std::pair{32, 4080}}) {
    EncoderSettings s;
    s.width = w;
    s.height = h;
    Vp6Encoder enc;
    ASSERT_EQ(enc.init(s), kEncOk);
    Vp6Instance* dec = vp6_create();
    SynthPicture pic;
    std::vector<uint8_t> packet;
    for (int32_t i = 0; i < 3; ++i) {
      synth_picture(SynthScene::kScroll, w, h, i, pic);
      ASSERT_EQ(enc.encode(test::picture_of(pic), packet), kEncOk);
      ASSERT_EQ(vp6_decode(dec, packet.data(), static_cast<uint32_t>(packet.size())), kVp6Ok);
      EXPECT_EQ(dec->core->width, w);
      EXPECT_EQ(dec->core->height, h);
      EXPECT_TRUE(test::same_planes(*dec->core->previous, *enc.reconstruction(), false))
          << w << "x" << h;
    }
    vp6_destroy(dec);
  }
}

}  // namespace
}  // namespace qdx
