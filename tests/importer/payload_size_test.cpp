// A video tag whose 24-bit size claims more bytes than the file holds: frame delivery reads what
// the file has without reserving memory for the claimed size.
#include <gtest/gtest.h>

#include "mux/qdx_writer.h"
#include "mux/script_value.h"
#include "tests/importer/importer_fixture.h"
#include "tests/support/largest_allocation.h"

namespace qdx::test {
namespace {

TEST(FramePayloadSize, ClaimedSizeBeyondTheFileReservesNothing) {
  const std::vector<Packet> key = encode_packets(1, 1, false);
  // 500 key frames fill the first scan; the last tag, indexed only when a request reaches it,
  // claims 16 MiB and is cut by the end of the file after its real bytes.
  mux::QdxWriter w;
  w.script(0, mux::OnMetaData().framerate(25).payload());
  for (uint32_t i = 0; i < 500; ++i) w.video_vp6(i * 40, true, key[0].colour);
  mux::TagOptions huge;
  huge.declared_size = 0xFFFFFF;
  w.video_vp6(500 * 40, true, key[0].colour, 0, huge).finish();
  TempFile file("clip.qdx", w.bytes());
  DirectImporter d(file.path());
  ASSERT_EQ(d.info_result, 0);
  ASSERT_EQ(d.q.scan_state.video_count, 500u);

  std::vector<uint32_t> first, cut;
  ASSERT_EQ(d.frame_at_ms(0, &first), 0);
  reset_largest_allocation();
  EXPECT_EQ(d.frame_at_ms(500 * 40, &cut), 0) << "the cut payload still holds the whole frame";
  EXPECT_EQ(d.q.scan_state.video_count, 501u);
  EXPECT_EQ(d.q.last_decoded_frame, 500u);
  EXPECT_LT(largest_allocation(), size_t{1} << 20);
}

}  // namespace
}  // namespace qdx::test
