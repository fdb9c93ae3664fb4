// Files past 4 GiB (sparse): positions, resume points and the backward search in 64 bits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "fixture.h"
#include "mux/qdx_writer.h"
#include "tests/support/test_system.h"

namespace qdx::test {
namespace {

// Writes a sparse file piece by piece: a header, a run of skipped filler tags, then a short chain
// of two video tags and one audio tag. Opened takes the path over and removes the file at the end.
// The backward search, a scan stopped at one frame and the scan that resumes from there must all
// give positions above 2^32.
TEST(LargeFile, ScansPastFourGigabytes) {
  // 257 skipped tags of 16 MiB payload (holes) carry the chain past 2^32.
  constexpr uint32_t kBig = 0xFFFFFF;
  // A filler takes 4 + 11 + 16777215 = 16777230 bytes, so 257 of them after the 9-byte header put
  // the tail at 4311748119, above 4294967296.
  constexpr int kFillers = 257;
  mux::QdxWriter tail;
  tail.video_vp6(5000, true, fake_frame(176, 144));
  tail.video_vp6(5040, false, fake_frame(1, 1));
  tail.audio(5000, 0x2F, std::vector<uint8_t>{0xFF, 0xFB, 0x90, 0x64});
  tail.finish();
  // The tail's own chain starts after its 9-byte header; its first size field is patched to
  // the size of the last filler.
  std::vector<uint8_t> chain(tail.bytes().begin() + 9, tail.bytes().end());
  const uint32_t filler_size = 11 + kBig;
  // Size fields are big-endian and count tag header plus payload: 16777226 is 01 00 00 0A.
  for (int i = 0; i < 4; ++i) chain[i] = static_cast<uint8_t>(filler_size >> (24 - 8 * i));

  const std::string path = temp_path("large");
  std::remove(path.c_str());
  const std::vector<uint8_t> head = mux::QdxWriter().bytes();
  ASSERT_EQ(head.size(), 9u);
  ASSERT_TRUE(write_at(path, 0, head.data(), head.size()));
  int64_t at = 9;
  for (int i = 0; i < kFillers; ++i) {
    // The first tag has no predecessor, so its size field is 0.
    const uint32_t prev = i == 0 ? 0 : filler_size;
    const uint8_t h[15] = {uint8_t(prev >> 24),
                           uint8_t(prev >> 16),
                           uint8_t(prev >> 8),
                           uint8_t(prev),
                           kTagSkipped,
                           0xFF,
                           0xFF,
                           0xFF,
                           0,
                           0,
                           0,
                           0,
                           0,
                           0,
                           0};
    ASSERT_TRUE(write_at(path, at, h, sizeof h));
    at += 15 + kBig;
  }
  const int64_t tail_at = at;
  ASSERT_GT(tail_at, int64_t{1} << 32);
  ASSERT_TRUE(write_at(path, tail_at, chain.data(), chain.size()));

  Opened o(Opened::Existing{path});
  ASSERT_EQ(o.header_result, 0);
  EXPECT_EQ(o.state.last_video_timestamp, 5040u);

  ASSERT_EQ(o.scan(1), 0);
  ASSERT_EQ(o.state.video_count, 1u);
  const int64_t key_payload = tail_at + 4 + 11;
  EXPECT_EQ(o.state.video_index[0].offset, key_payload);
  EXPECT_EQ(o.state.width, 176u);
  EXPECT_EQ(o.state.resume_position,
            static_cast<uint64_t>(key_payload) + tail.layout()[0].payload_size);

  ASSERT_EQ(o.scan(), 0);
  EXPECT_TRUE(o.state.scan_complete);
  ASSERT_EQ(o.state.video_count, 2u);
  // layout() counts from the start of the tail's own writer, whose 9 header bytes were not copied,
  // hence the - 9.
  EXPECT_EQ(o.state.video_index[1].offset,
            tail_at + static_cast<int64_t>(tail.layout()[1].payload - 9));
  EXPECT_EQ(o.state.video_index[1].key_index, 0u);
  ASSERT_EQ(o.state.audio_count, 1u);
  EXPECT_EQ(o.state.audio_index[0].offset,
            tail_at + static_cast<int64_t>(tail.layout()[2].payload - 9 + 1));
}

}  // namespace
}  // namespace qdx::test
