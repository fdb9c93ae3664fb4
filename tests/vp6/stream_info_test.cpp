// The header peek against frames of every version, profile and token coding, and against
// headers the decoder refuses.
#include <gtest/gtest.h>

#include <vector>

#include "vp6/stream_info.h"
#include "vp6/vp6.h"
#include "vp6enc/enc_encoder.h"

namespace qdx {
namespace {

// Encodes a small picture twice with each combination of version, profile and token coding, and
// checks that vp6_peek_frame reads back what was encoded. The second test feeds hand-made headers
// to the same function and expects kVp6HeaderRefused for each. The peek takes only the bytes of
// one frame, so no decoder is set up in either test.
TEST(Vp6Peek, ReportsWhatTheEncoderWrote) {
  const int32_t w = 48, h = 32;
  std::vector<uint8_t> y(size_t(w * h), 90), uv(size_t(w * h / 4), 128);
  for (size_t i = 0; i < y.size(); ++i) y[i] = uint8_t(i * 7);
  const EncPicture pic{y.data(), uv.data(), uv.data(), w, w / 2};
  for (const int32_t version : {6, 7, 8}) {
    for (const int32_t profile : {0, 1, 2, 3}) {
      for (const bool huffman : {false, true}) {
        EncoderSettings s;
        s.width = w;
        s.height = h;
        s.version = version;
        s.profile = profile;
        s.huffman = huffman;
        s.quantizer = 33;
        Vp6Encoder enc;
        ASSERT_EQ(enc.init(s), 0);
        std::vector<uint8_t> key, inter;
        EncFrameInfo ke, ie;
        ASSERT_EQ(enc.encode(pic, key, &ke), 0);
        ASSERT_EQ(enc.encode(pic, inter, &ie), 0);
        const auto what = ::testing::Message()
                          << "v" << version << " p" << profile << " h" << huffman;
        Vp6FrameInfo k, i;
        ASSERT_EQ(vp6_peek_frame(key.data(), uint32_t(key.size()), &k), kVp6Ok) << what;
        EXPECT_TRUE(k.key) << what;
        EXPECT_EQ(k.quantizer, ke.quantizer) << what;
        EXPECT_EQ(k.version, version) << what;
        EXPECT_EQ(k.profile, profile) << what;
        EXPECT_EQ(k.huffman, huffman) << what;
        EXPECT_EQ(k.coded_width, w) << what;
        EXPECT_EQ(k.coded_height, h) << what;
        ASSERT_EQ(vp6_peek_frame(inter.data(), uint32_t(inter.size()), &i), kVp6Ok) << what;
        EXPECT_FALSE(i.key) << what;
        EXPECT_EQ(i.quantizer, ie.quantizer) << what;
      }
    }
  }
}

TEST(Vp6Peek, RefusesWhatTheDecoderRefuses) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  // The first byte is zero: key frame, quantizer 0. The second packs the version above bit 3, the
  // profile in bits 1 and 2 and the interlace flag in bit 0, so version 9 with profile 3 is 72 + 6
  // = 78. The last case has an acceptable version and profile, which leaves its zero size as the
  // reason for refusal.
  const Case cases[] = {
      {"empty", {}},
      {"version 9", {0x00, 9 << 3 | 3 << 1, 0, 0, 0, 0}},
      {"interlaced", {0x00, 8 << 3 | 3 << 1 | 1, 0, 0, 0, 0}},
      {"no macroblock rows", {0x00, 8 << 3 | 3 << 1, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    // Left unset on purpose of the check: only the returned status is looked at.
    Vp6FrameInfo info;
    EXPECT_EQ(vp6_peek_frame(c.bytes.data(), uint32_t(c.bytes.size()), &info), kVp6HeaderRefused)
        << c.what;
  }
}

}  // namespace
}  // namespace qdx
