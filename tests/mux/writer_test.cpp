// The QDX writer's bytes: header, tag framing, previous sizes, payload framing, script values.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <unistd.h>

#include "mux/qdx_writer.h"
#include "mux/script_value.h"

namespace qdx::mux {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(QdxWriter, LaysOutHeaderTagsAndPreviousSizes) {
  // The argument is the offset of the first size field. The header content takes 9 bytes, so three
  // zeros fill the gap up to 12.
  QdxWriter w(12);
  const Bytes frame{0xA1, 0xA2, 0xA3};
  // This timestamp needs more than 24 bits: AB CD EF go out first in big-endian order and the top
  // byte 01 follows in the extension. A smaller value would leave the extension zero and not show
  // where it sits.
  w.video_vp6(0x01ABCDEF, true, frame, 0x77);
  w.audio(26, 0x2E, Bytes{0xFF});
  // A tag's size is written in front of the next tag, so the last one, 11 + 2 = 13, gets its field
  // only through finish().
  w.finish();
  const Bytes expect{
      'Q',  'D',  'X',  1,    5,    0,    0,    0,    12, 0, 0, 0,  // header padded to 12
      0,    0,    0,    0,                                          // no tag before the first
      9,    0,    0,    5,    0xAB, 0xCD, 0xEF, 0x01, 0,  0, 0,     // video, 5 bytes, timestamp,
                                                                    // extension
      0x14, 0x77, 0xA1, 0xA2, 0xA3,  // key frame, VP6, adjustment, frame
      0,    0,    0,    16,          // 11 + 5
      8,    0,    0,    2,    0,    0,    26,   0,    0,  0, 0,  // audio
      0x2E, 0xFF, 0,    0,    0,    13,                          // closing field
  };
  EXPECT_EQ(w.bytes(), expect);
  ASSERT_EQ(w.layout().size(), 2u);
  // Offsets count from the start of the output: the 4-byte size field at 12, the 11-byte tag
  // header at 16, the payload at 27.
  EXPECT_EQ(w.layout()[0].size_field, 12u);
  EXPECT_EQ(w.layout()[0].header, 16u);
  EXPECT_EQ(w.layout()[0].payload, 27u);
  EXPECT_EQ(w.layout()[1].payload_size, 2u);
}

TEST(QdxWriter, KnobsForBrokenFiles) {
  TagOptions opt;
  // This replaces the size field in front of the tag, while declared_size replaces the length
  // inside the tag's header.
  opt.previous_size = 0xCAFEBABE;
  opt.declared_size = 0x123456;
  QdxWriter w;
  w.tag(20, 0, Bytes{1, 2}, opt).tag(99, 0, {}).finish(7);
  const Bytes& b = w.bytes();
  EXPECT_EQ(Bytes(b.begin() + 9, b.begin() + 17),
            (Bytes{0xCA, 0xFE, 0xBA, 0xBE, 20, 0x12, 0x34, 0x56}));
  // The header is 9 bytes here, so the two payload bytes sit at 24 and 25 and the next size field
  // at 26. It holds 11 + 2 = 13, counted from the real payload and not from the declared 0x123456.
  EXPECT_EQ(Bytes(b.begin() + 26, b.begin() + 31), (Bytes{0, 0, 0, 13, 99}));
  EXPECT_EQ(Bytes(b.end() - 4, b.end()), (Bytes{0, 0, 0, 7}));
  const size_t full = b.size();
  // The second call asks for more bytes than are left and must change nothing: truncate() shortens
  // but does not pad.
  w.truncate(full - 3).truncate(full);
  EXPECT_EQ(w.bytes().size(), full - 3);
  // 0x1000000 is one more than a 24-bit size field can hold, so tag() has to throw.
  EXPECT_THROW(w.tag(8, 0, Bytes(0x1000000)), std::length_error);
}

TEST(QdxWriter, AlphaPayloadFraming) {
  QdxWriter w;
  w.video_vp6_alpha(0, false, Bytes{1, 2, 3, 4}, Bytes{9, 9}, 0x42);
  // The last argument overrides the colour length: one byte of colour data is written, but
  // 0x00FFFF is declared.
  w.video_vp6_alpha(0, true, Bytes{1}, Bytes{9}, 0, 0x00FFFF);
  const Bytes& b = w.bytes();
  const auto p0 = static_cast<ptrdiff_t>(w.layout()[0].payload);
  // Only the colour data has a length, 24 bits wide, and the alpha data starts where it ends: 5 +
  // 4 + 2 = 11 bytes.
  EXPECT_EQ(Bytes(b.begin() + p0, b.begin() + p0 + 11),
            (Bytes{0x25, 0x42, 0, 0, 4, 1, 2, 3, 4, 9, 9}));
  const auto p1 = static_cast<ptrdiff_t>(w.layout()[1].payload);
  EXPECT_EQ(Bytes(b.begin() + p1, b.begin() + p1 + 5), (Bytes{0x15, 0, 0, 0xFF, 0xFF}));
}

// A failed write removes the partial file it made, but never what the output name points at
// when that is not a regular file (here a link to a full device).
TEST(QdxWriter, FailedWriteRemovesOnlyARegularFile) {
  namespace fs = std::filesystem;
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const fs::path dir = fs::temp_directory_path() / ("qdx_mux_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path link = dir / "out.qdx";
  // The link can be opened, but writes to the device report a full disk, so the failure comes
  // after the open.
  fs::create_symlink("/dev/full", link);
  QdxWriter w(9);
  w.video_vp6(0, true, Bytes(70000, 0x55));
  w.finish();
  EXPECT_THROW(w.write_file(link.string()), std::runtime_error);
  // symlink_status() examines the link itself, where status() would follow it to the device.
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
  EXPECT_TRUE(fs::exists("/dev/full"));
  fs::remove_all(dir);
}

TEST(ScriptValue, EncodesEveryType) {
  // Keys are a 16-bit length and the text, with no type byte. An array starts with a 32-bit count
  // and has no end marker, so the inner array simply ends with its last value.
  const auto nested = ScriptValue::assoc_array(
      {{"n", ScriptValue::number(1.0)},
       {"deep", ScriptValue::assoc_array({{"b", ScriptValue::boolean(true)}})}});
  struct Case {
    const char* what;
    ScriptValue value;
    Bytes bytes;
  } cases[] = {
      {"number", ScriptValue::number(1.0), {0, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},
      {"boolean", ScriptValue::boolean(true), {1, 1}},
      {"string", ScriptValue::string("ab"), {2, 0, 2, 'a', 'b'}},
      {"reference", ScriptValue::reference(0x0102), {7, 1, 2}},
      {"date", ScriptValue::date(-2.0, -60), {11, 0xC0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xC4}},
      {"raw", ScriptValue::raw(3, {0, 0, 9}), {3, 0, 0, 9}},
      {"nested arrays", nested, {8,   0, 0, 0, 2, 0, 1, 'n', 0,   0x3F, 0xF0,
                                 0,   0, 0, 0, 0, 0, 0, 4,   'd', 'e',  'e',
                                 'p', 8, 0, 0, 0, 1, 0, 1,   'b', 1,    1}},
      {"declared count", ScriptValue::assoc_array({}).with_count(5), {8, 0, 0, 0, 5}},
  };
  for (const auto& c : cases) {
    Bytes out;
    c.value.encode(out);
    EXPECT_EQ(out, c.bytes) << c.what;
  }
  const Bytes meta = OnMetaData().width(2).payload();
  const Bytes head{2, 0, 10, 'o', 'n', 'M', 'e', 't', 'a', 'D', 'a', 't', 'a', 8,
                   0, 0, 0,  1,   0,   5,   'w', 'i', 'd', 't', 'h', 0,   0x40};
  // The head stops after 0x40, the first byte of the big-endian double 2.0; the other seven bytes
  // are covered by the size check below.
  EXPECT_EQ(Bytes(meta.begin(), meta.begin() + static_cast<ptrdiff_t>(head.size())), head);
  EXPECT_EQ(meta.size(), head.size() + 7);
}

}  // namespace
}  // namespace qdx::mux
