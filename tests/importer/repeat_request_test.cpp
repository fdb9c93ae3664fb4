// Frame requests for the entry decoded last: the decoders' current picture is handed out again
// without decoding, and it is the picture a decode from the key frame gives.
#include <gtest/gtest.h>

#include <vector>

#include "tests/importer/importer_fixture.h"
#include "vp6/vp6.h"

namespace qdx::test {
namespace {

std::vector<uint32_t> steady(size_t n, uint32_t step_ms) {
  std::vector<uint32_t> ts;
  for (size_t i = 0; i < n; ++i) ts.push_back(static_cast<uint32_t>(i * step_ms));
  return ts;
}

// Fixed level 0: postprocessing above it adds noise from a process-wide generator, and only
// pictures without it compare byte for byte.
void without_postprocessing(ImporterQDX& q) {
  vp6_set_postproc(q.colour_decoder, 1, 0);
  if (q.alpha_decoder != nullptr) vp6_set_postproc(q.alpha_decoder, 1, 0);
}

TEST(RepeatedFrameRequest, HandsOutThePictureAgainWithoutDecoding) {
  for (const bool alpha : {false, true}) {
    SCOPED_TRACE(alpha ? "VP6 with alpha" : "VP6");
    const std::vector<Packet> packets = encode_packets(12, 100, alpha);
    const int streams = alpha ? 2 : 1;
    TempFile file("clip.qdx", qdx_bytes(packets, steady(packets.size(), 40)));
    CountingDecoder::reset();
    DirectImporter d(file.path(), &CountingDecoder::ops());
    ASSERT_EQ(d.info_result, 0);
    without_postprocessing(d.q);

    std::vector<uint32_t> first, again;
    ASSERT_EQ(d.frame_at_ms(7 * 40, &first), 0);
    EXPECT_EQ(CountingDecoder::decodes, 8 * streams) << "entries 0 to 7";
    CountingDecoder::reset();
    ASSERT_EQ(d.frame_at_ms(7 * 40, &again), 0);
    EXPECT_EQ(CountingDecoder::decodes, 0);
    EXPECT_EQ(CountingDecoder::hand_outs, streams) << "a fresh hand-out of each decoder";
    EXPECT_EQ(again, first);
    // A time nearest to the same entry is the same request.
    ASSERT_EQ(d.frame_at_ms(7 * 40 + 15, &again), 0);
    EXPECT_EQ(CountingDecoder::decodes, 0);
    EXPECT_EQ(again, first);

    // The picture is the one an importer that decodes the entry from its key frame delivers.
    DirectImporter fresh(file.path());
    ASSERT_EQ(fresh.info_result, 0);
    without_postprocessing(fresh.q);
    std::vector<uint32_t> decoded;
    ASSERT_EQ(fresh.frame_at_ms(7 * 40, &decoded), 0);
    EXPECT_EQ(first, decoded);

    // The next entry still continues from the picture decoded last, and an earlier one goes
    // back to the key frame.
    CountingDecoder::reset();
    std::vector<uint32_t> next;
    ASSERT_EQ(d.frame_at_ms(8 * 40, &next), 0);
    EXPECT_EQ(CountingDecoder::decodes, streams);
    EXPECT_NE(next, first);
    CountingDecoder::reset();
    ASSERT_EQ(d.frame_at_ms(2 * 40, nullptr), 0);
    EXPECT_EQ(CountingDecoder::decodes, 3 * streams);
  }
}

// Timestamps that do not advance send every request past time 0 to the last entry: walking the
// clip frame by frame decodes each entry once, not the whole clip again for every frame.
TEST(RepeatedFrameRequest, ConstantTimestampsDecodeEachEntryOnce) {
  constexpr size_t kFrames = 60;
  const std::vector<Packet> packets = encode_packets(kFrames, 1000, false);
  TempFile file("clip.qdx", qdx_bytes(packets, std::vector<uint32_t>(kFrames, 500)));
  CountingDecoder::reset();
  DirectImporter d(file.path(), &CountingDecoder::ops());
  ASSERT_EQ(d.info_result, 0);
  ASSERT_GT(d.q.ticks_per_frame, 0);
  without_postprocessing(d.q);

  std::vector<uint32_t> last;
  for (size_t i = 0; i < kFrames; ++i) {
    std::vector<uint32_t> picture;
    ASSERT_EQ(d.frame_at_ticks(static_cast<int64_t>(i) * d.q.ticks_per_frame, &picture), 0) << i;
    if (i == 1) last = picture;
    if (i > 1) {
      EXPECT_EQ(picture, last) << "request " << i << " shows the last entry";
    }
  }
  EXPECT_EQ(CountingDecoder::decodes, static_cast<int>(kFrames));
}

}  // namespace
}  // namespace qdx::test
