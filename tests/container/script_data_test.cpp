// The onMetaData reader: which events and keys count, every value type, bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "container/script_data.h"
#include "mux/script_value.h"

namespace qdx::test {
namespace {

using mux::OnMetaData;
using mux::ScriptValue;

// Builds script payloads with the mux helpers, runs read_script_data over them and checks the size
// left in a ScanState and the duration and frame rate left in a StreamMetadata. read() starts from
// fresh structures, optionally with a size already stored, so a value the reader set can be told
// from one it left alone. The tests cover finding the wanted keys among others, payloads read in
// part or ignored, the range of sizes, a second event over the same state, and payloads cut at
// each length.
struct Read {
  ScanState state;
  StreamMetadata meta;
};

Read read(const std::vector<uint8_t>& payload, uint32_t width = 0, uint32_t height = 0) {
  Read r;
  r.state.width = width;
  r.state.height = height;
  // An exact-size heap copy, so that a read past the end is caught.
  auto copy = std::make_unique<uint8_t[]>(payload.size());
  // An empty payload still gives a non-null pointer here, paired with a size of zero.
  std::copy(payload.begin(), payload.end(), copy.get());
  read_script_data(r.state, r.meta, copy.get(), payload.size());
  return r;
}

// The wanted keys come last, so the reader reaches them only if it steps over each earlier value
// by its exact length. "Width" and "widths" carry 1 and 2: if either were taken for "width", that
// small size would stick, because 640 cannot raise it again. EveryTruncation relies on framerate
// being the final entry.
OnMetaData every_type_then_the_four() {
  return OnMetaData()
      .add("number", ScriptValue::number(1.5))
      .add("flag", ScriptValue::boolean(true))
      .add("text", ScriptValue::string("hello"))
      .add("empty", ScriptValue::string(""))
      .add("ref", ScriptValue::reference(3))
      .add("when", ScriptValue::date(1.7e12, -60))
      .add("Width", ScriptValue::number(1))  // keys compare with case
      .add("widths", ScriptValue::number(2))
      .width(640.9)
      .height(480)
      .duration(12.5)
      .framerate(29.97);
}

TEST(ScriptData, ReadsTheFourPropertiesAfterValuesOfEveryType) {
  const Read r = read(every_type_then_the_four().payload());
  EXPECT_EQ(r.state.width, 640u) << "truncated";
  EXPECT_EQ(r.state.height, 480u);
  EXPECT_EQ(r.meta.duration, 12.5);
  EXPECT_EQ(r.meta.frame_rate, 29.97);
}

// A value of the wrong type but known length is skipped and reading goes on, while a nested array
// or unknown marker ends it. So a boolean duration still lets width 100 through, but after
// "keyframes" the width is lost and only the earlier duration of 3 stays. The entry count does not
// bound the reading: with 0xFFFFFFFF declared and one entry present, width 7 is still stored.
TEST(ScriptData, WhatIsNotRead) {
  struct Case {
    const char* what;
    std::vector<uint8_t> payload;
    uint32_t width;
    double duration;
  } cases[] = {
      {"cue point event",
       mux::script_payload("onCuePoint",
                           ScriptValue::assoc_array({{"width", ScriptValue::number(9)}})),
       0, 0},
      {"prefix of the name",
       mux::script_payload("onMeta", ScriptValue::assoc_array({{"width", ScriptValue::number(9)}})),
       0, 0},
      {"longer name",
       mux::script_payload("onMetaDataX",
                           ScriptValue::assoc_array({{"width", ScriptValue::number(9)}})),
       0, 0},
      {"name not a string", {0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 0},
      {"argument not an array", mux::script_payload("onMetaData", ScriptValue::number(3)), 0, 0},
      {"boolean duration is skipped, the next key read",
       OnMetaData().add("duration", ScriptValue::boolean(true)).width(100).payload(), 100, 0},
      {"string width is skipped",
       OnMetaData().add("width", ScriptValue::string("640")).duration(2).payload(), 0, 2},
      {"nested array ends the reading",
       OnMetaData()
           .duration(3)
           .add("keyframes", ScriptValue::assoc_array({{"times", ScriptValue::number(0)}}))
           .width(100)
           .payload(),
       0, 3},
      {"unknown marker ends the reading",
       OnMetaData().add("odd", ScriptValue::raw(3, {0, 0, 9})).width(100).payload(), 0, 0},
      {"count beyond the entries",
       mux::script_payload(
           "onMetaData",
           ScriptValue::assoc_array({{"width", ScriptValue::number(7)}}).with_count(0xFFFFFFFF)),
       7, 0},
      {"empty payload", {}, 0, 0},
  };
  for (const auto& c : cases) {
    const Read r = read(c.payload);
    EXPECT_EQ(r.state.width, c.width) << c.what;
    EXPECT_EQ(r.meta.duration, c.duration) << c.what;
  }
}

// The value is cut toward zero, then stored if no size is known yet (0) or if it is smaller than
// the stored one. Thus 320.99 over 0 gives 320, and -0.5 over 320 becomes 0 and replaces it,
// whereas -5 is out of range and leaves 320.
TEST(ScriptData, WidthAndHeightOnlyGoDown) {
  struct Case {
    double value;
    uint32_t stored;
    uint32_t after;
  } cases[] = {
      {400, 320, 320},
      {200, 320, 200},
      {320.99, 0, 320},
      {0, 0, 0},
      {-0.5, 320, 0},
      // Values no 32-bit size holds are not stored.
      {-5, 320, 320},
      {5e9, 0, 0},
      {std::numeric_limits<double>::quiet_NaN(), 320, 320},
      {std::numeric_limits<double>::infinity(), 0, 0},
  };
  for (const auto& c : cases) {
    const Read r = read(OnMetaData().width(c.value).height(c.value).payload(), c.stored, c.stored);
    EXPECT_EQ(r.state.width, c.after) << c.value << " over " << c.stored;
    EXPECT_EQ(r.state.height, c.after) << c.value << " over " << c.stored;
  }
}

TEST(ScriptData, ASecondEventOverwritesDurationAndFrameRate) {
  Read r = read(OnMetaData().width(320).duration(10).framerate(25).payload());
  const auto second = OnMetaData().width(640).duration(4).framerate(30).payload();
  // Called directly, because read() would start again from an empty state.
  read_script_data(r.state, r.meta, second.data(), second.size());
  // The size keeps the minimum, but the other two take the latest value whichever way it moves:
  // duration falls from 10 to 4, frame rate rises from 25 to 30.
  EXPECT_EQ(r.state.width, 320u);
  EXPECT_EQ(r.meta.duration, 4.0);
  EXPECT_EQ(r.meta.frame_rate, 30.0);
}

// Every cut of a payload holding every type: nothing is read past the cut, and a property
// is stored exactly when its whole value lies before it.
TEST(ScriptData, EveryTruncation) {
  const std::vector<uint8_t> full = every_type_then_the_four().payload();
  const Read whole = read(full);
  for (size_t cut = 0; cut < full.size(); ++cut) {
    const Read r =
        read(std::vector<uint8_t>(full.begin(), full.begin() + static_cast<ptrdiff_t>(cut)));
    // A half-present number must not surface as some third width.
    EXPECT_TRUE(r.state.width == 0 || r.state.width == whole.state.width) << cut;
    EXPECT_EQ(r.meta.frame_rate, 0.0) << cut;
  }
  // One byte short is the longest cut: it costs the frame rate, whose value comes last, but not
  // the duration before it.
  EXPECT_EQ(read(std::vector<uint8_t>(full.begin(), full.end() - 1)).meta.frame_rate, 0.0);
  EXPECT_EQ(read(std::vector<uint8_t>(full.begin(), full.end() - 1)).meta.duration, 12.5);
}

}  // namespace
}  // namespace qdx::test
