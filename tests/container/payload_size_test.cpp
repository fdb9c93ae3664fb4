// Payloads the scanner reads whole (the first key frame, script data) whose 24-bit size claims
// more bytes than the file holds: the scan fails without reserving memory for the claimed size.
#include <gtest/gtest.h>

#include "fixture.h"
#include "mux/qdx_writer.h"
#include "mux/script_value.h"
#include "tests/support/largest_allocation.h"

namespace qdx::test {
namespace {

TEST(ScannerPayloadSize, ClaimedSizeBeyondTheFileReservesNothing) {
  mux::TagOptions huge;
  huge.declared_size = 0xFFFFFF;  // 16 MiB
  const std::vector<uint8_t> mp3{0xFF, 0xFB, 0x90, 0x64, 1, 2, 3};
  const struct {
    const char* what;
    mux::QdxWriter clip;
  } cases[] = {
      {"first key frame",
       std::move(
           mux::QdxWriter().audio(0, 0x2F, mp3).video_vp6(0, true, fake_frame(64, 48), 0, huge))},
      {"script data", std::move(mux::QdxWriter()
                                    .audio(0, 0x2F, mp3)
                                    .script(0, mux::OnMetaData().width(64).payload(), huge))},
  };
  for (const auto& c : cases) {
    Opened o(c.clip.bytes());
    ASSERT_EQ(o.header_result, 0) << c.what;
    reset_largest_allocation();
    EXPECT_EQ(o.scan(), 2) << c.what << ": the payload is cut by the end of the file";
    EXPECT_LT(largest_allocation(), size_t{64} << 10) << c.what;
    EXPECT_EQ(o.state.audio_count, 1u) << c.what << ": what came before stays indexed";
  }
}

}  // namespace
}  // namespace qdx::test
