// The tag chain walk over a file in memory: every tag in order, and where a damaged chain ends.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "container/scan_state.h"
#include "container/tag_chain.h"
#include "mux/qdx_writer.h"

namespace qdx {
namespace {

using mux::QdxWriter;

struct Seen {
  uint8_t type;
  uint32_t timestamp;
  size_t payload;  // position in the file
  uint32_t size;
};

// Every tag the walk yields, or nothing when the file is refused; `refused` tells which.
std::vector<Seen> walk(const std::vector<uint8_t>& file, bool& refused) {
  std::vector<Seen> out;
  TagChain chain;
  refused = !tag_chain_begin(file.data(), file.size(), chain);
  if (refused) return out;
  Tag t{};
  while (tag_chain_next(chain, t)) {
    out.push_back(
        {t.header.type, t.header.timestamp, size_t(t.payload - file.data()), t.header.size});
  }
  return out;
}

TEST(TagChain, YieldsEveryTagOfTheChainInOrder) {
  const std::vector<uint8_t> three{1, 2, 3};
  QdxWriter w(13);  // four bytes between the header and the first tag-size field
  w.script(0, three);
  w.video_vp6(0, true, three);
  w.audio(0x00ABCDEF, 0x2F, three);
  w.tag(kTagSkipped, 5, {});
  w.video_vp6(0xFF000001, false, three);  // the extension byte is the timestamp's top byte
  w.finish();
  bool refused = true;
  const std::vector<Seen> seen = walk(w.bytes(), refused);
  ASSERT_FALSE(refused);
  ASSERT_EQ(seen.size(), w.layout().size());
  for (size_t i = 0; i < seen.size(); ++i) {
    const mux::TagLayout& l = w.layout()[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].type, l.type);
    EXPECT_EQ(seen[i].timestamp, l.timestamp);
    EXPECT_EQ(seen[i].payload, l.payload);
    EXPECT_EQ(seen[i].size, l.payload_size);
  }
  EXPECT_EQ(seen[2].timestamp, 0x00ABCDEFu);
  EXPECT_EQ(seen[4].timestamp, 0xFF000001u);
}

TEST(TagChain, EndsWhereTheChainIsDamaged) {
  const std::vector<uint8_t> four{1, 2, 3, 4};
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    bool refused;
    size_t tags;
  };
  const auto two_videos = [&] {
    QdxWriter w;
    w.video_vp6(0, true, four).video_vp6(40, false, four);
    return w;
  };
  std::vector<Case> cases;
  cases.push_back(
      {"not a QDX header", std::vector<uint8_t>{'Q', 'D', 'Y', 1, 5, 0, 0, 0, 9}, true, 0});
  cases.push_back({"shorter than a file header", std::vector<uint8_t>{'Q', 'D', 'X', 1}, true, 0});
  cases.push_back({"data offset past the end",
                   std::vector<uint8_t>{'Q', 'D', 'X', 1, 5, 0xFF, 0xFF, 0xFF, 0xF0}, false, 0});
  {
    QdxWriter w = two_videos();
    w.finish();
    cases.push_back({"whole chain", w.bytes(), false, 2});
  }
  {
    QdxWriter w = two_videos();
    const size_t cut = w.layout()[1].payload + 5;  // one byte of the second payload missing
    w.truncate(cut);
    cases.push_back({"a payload cut short", w.bytes(), false, 1});
  }
  {
    QdxWriter w = two_videos();
    w.truncate(w.layout()[1].header + 10);  // one byte of the second tag header missing
    cases.push_back({"a tag header cut short", w.bytes(), false, 1});
  }
  {
    QdxWriter w;
    w.video_vp6(0, true, four);
    mux::TagOptions big;
    big.declared_size = 0xFFFFFF;
    w.video_vp6(40, false, four, 0, big);
    w.video_vp6(80, false, four);
    w.finish();
    cases.push_back({"a size field larger than the file", w.bytes(), false, 1});
  }
  {
    QdxWriter w = two_videos();
    w.tag(7, 80, four).video_vp6(120, false, four).finish();
    cases.push_back({"an unknown tag type", w.bytes(), false, 2});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool refused = false;
    const std::vector<Seen> seen = walk(c.file, refused);
    EXPECT_EQ(refused, c.refused);
    EXPECT_EQ(seen.size(), c.tags);
  }
}

}  // namespace
}  // namespace qdx
