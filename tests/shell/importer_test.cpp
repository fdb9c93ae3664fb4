// The importer object driven directly: open, quiet, reopen, close and file information, with
// host services from the emulator and a stand-in decoder for the size probe.
#include <gtest/gtest.h>

#include <filesystem>

#include <cstring>

#include "hostemu/host_emulator.h"
#include "importer/importer_qdx.h"
#include "mux/script_value.h"
#include "platform/strings.h"
#include "tests/shell/fixtures.h"
#include "tests/support/test_system.h"

namespace qdx {
namespace {

using mux::OnMetaData;
using mux::QdxWriter;
using test::add_video;
using test::FakeDecoders;

class ImporterTest : public ::testing::Test {
 protected:
  void SetUp() override { FakeDecoders::reset(); }

  std::unique_ptr<ImporterQDX> make() {
    auto imp = std::make_unique<ImporterQDX>();
    imp->SetStdParms(host.std_parms());
    // Set before get_info, whose size probe creates a decoder through this table.
    imp->decoder_ops = &FakeDecoders::ops();
    return imp;
  }

  int32_t open(ImporterQDX& imp, const std::string& path) {
    // Kept in the fixture and not in a local, because the record holds only a pointer to these
    // characters.
    path16 = MakeUtf16String(path);
    OpenRecord rec{};
    rec.path = path16.c_str();
    // The record names an existing object, so a second open of the same importer is a reopen and
    // keeps its state.
    rec.private_data = &imp;
    return imp.open(&file_ref, &rec);
  }

  std::string write(const QdxWriter& w, const std::string& name = "clip.qdx") {
    std::string path = dir.file(name);
    w.write_file(path);
    return path;
  }

  hostemu::HostEmulator host;
  test::TempDir dir;
  std::u16string path16;
  VtFileHandle file_ref = kFileClosed;
};

// One clip and the timing it should report. The host's frame rate is rate / scale, and
// video_duration is the frame count times scale: 594 frames at 30000/1001 give 594594.
struct InfoCase {
  const char* name;
  double meta_rate;      // < 0: no framerate key
  double meta_duration;  // < 0: no duration key
  uint32_t frames;
  uint32_t step_ms;
  // Expected.
  int32_t rate;
  int32_t scale;
  int32_t video_duration;
  int64_t ticks_per_frame;
};

// Files with 500 tags or more leave the first scan incomplete, so the frame count comes from
// the last video timestamp; shorter ones count their tags.
const InfoCase kInfoCases[] = {
    // 29.97 within 5 % of the measured 30.30: kept. F = ceil(29.97 x (19.767 + 1/29.97)) = 594.
    {"metadata_rate_kept", 29.97, -1, 600, 33, 30000, 1001, 1001 * 594,
     hostemu::kTicksPerSecond * 1001 / 30000},
    // 15 against a measured 25: replaced. A complete scan counts its 50 tags.
    {"measured_rate_wins", 15, 100, 50, 40, 25, 1, 50, hostemu::kTicksPerSecond / 25},
    // No metadata: 8 fps from the timestamps, not in the host's table: 8000/1000, ticks per
    // frame (ticks per second / 8000) x 1000; duration 74.875 + 0.125 s gives 600 frames.
    {"no_metadata_other_rate", -1, -1, 600, 125, 8000, 1000, 1000 * 600,
     hostemu::kTicksPerSecond / 8000 * 1000},
    // Equal timestamps measure nothing: the metadata rate stays.
    {"equal_timestamps_keep_metadata", 25, -1, 20, 0, 25, 1, 20, hostemu::kTicksPerSecond / 25},
    // Equal timestamps and no metadata: the rate a zero reports, 30000/1001.
    {"equal_timestamps_no_metadata", -1, -1, 20, 0, 30000, 1001, 1001 * 20,
     hostemu::kTicksPerSecond * 1001 / 30000},
};

// Joins the fixture's helpers to the table, so each row runs as its own test with a new emulator
// and directory.
class InfoTable : public ImporterTest, public ::testing::WithParamInterface<InfoCase> {};

TEST_P(InfoTable, ReportsRateScaleAndDuration) {
  const InfoCase& c = GetParam();
  QdxWriter w;
  OnMetaData md;
  md.width(64).height(48);
  // A negative value leaves the key out altogether, which is a different case from writing a zero.
  if (c.meta_rate >= 0) md.framerate(c.meta_rate);
  if (c.meta_duration >= 0) md.duration(c.meta_duration);
  // The metadata goes in front of the video tags, at time 0.
  w.script(0, md.payload());
  add_video(w, c.frames, c.step_ms);
  w.finish();
  auto imp = make();
  ASSERT_EQ(open(*imp, write(w)), 0);
  FileInfoRecord rec{};
  ASSERT_EQ(imp->get_info(&rec), 0);
  EXPECT_EQ(+rec.has_video, 1);
  EXPECT_EQ(+rec.has_audio, 0);
  EXPECT_EQ(+rec.width, 64);
  EXPECT_EQ(+rec.height, 48);
  EXPECT_EQ(+rec.depth, 32);
  EXPECT_EQ(+rec.subtype, 0x51445820u);
  EXPECT_EQ(+rec.alpha_kind, 5);
  EXPECT_EQ(+rec.rate, c.rate);
  EXPECT_EQ(+rec.scale, c.scale);
  EXPECT_EQ(+rec.video_duration, c.video_duration);
  EXPECT_EQ(+rec.pixel_aspect_num, 1);
  EXPECT_EQ(+rec.pixel_aspect_den, 1);
  EXPECT_EQ(+rec.const_36, 1);
  EXPECT_EQ(imp->ticks_per_second, hostemu::kTicksPerSecond);
  // Ticks per frame are ticks per second x scale / rate. At 25/1 that is a twenty-fifth of a
  // second.
  EXPECT_EQ(imp->ticks_per_frame, c.ticks_per_frame);
}

INSTANTIATE_TEST_SUITE_P(Files, InfoTable, ::testing::ValuesIn(kInfoCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(ImporterTest, FirstBatchOfEqualTimestampsWithoutMetadataGivesFiniteCount) {
  // 500 tags at 0 ms, then 100 more up to 1 s: the first batch measures no rate, and a zero
  // rate must not reach 1 / frame_rate. The default 30000/1001 gives ceil(29.97 x (1 + 1/29.97)).
  QdxWriter w;
  add_video(w, 500, 0);
  for (uint32_t i = 1; i <= 100; ++i) w.video_vp6(i * 10, false, test::fake_frame(64, 48));
  w.finish();
  auto imp = make();
  ASSERT_EQ(open(*imp, write(w)), 0);
  FileInfoRecord rec{};
  ASSERT_EQ(imp->get_info(&rec), 0);
  EXPECT_EQ(+rec.rate, 30000);
  EXPECT_EQ(+rec.scale, 1001);
  // The last timestamp is 1000 ms, so 29.97 x 1 + 1 = 30.97 rounds up to 31 frames, each counted
  // as 1001 units.
  EXPECT_EQ(+rec.video_duration, 1001 * 31);
}

TEST_F(ImporterTest, WidthIsTheSmallerOfMetadataAndProbe) {
  QdxWriter w;
  // Each source is smaller in one direction: 40 against the probe's 64 for the width, 100 against
  // 48 for the height. The expected 40 x 48 therefore matches neither source as a whole and shows
  // that the two directions are decided separately.
  w.script(0, OnMetaData().width(40).height(100).payload());
  add_video(w, 3, 40, 64, 48);
  w.finish();
  auto imp = make();
  ASSERT_EQ(open(*imp, write(w)), 0);
  FileInfoRecord rec{};
  ASSERT_EQ(imp->get_info(&rec), 0);
  EXPECT_EQ(+rec.width, 40);
  EXPECT_EQ(+rec.height, 48);
  PreferredSizeRecord size{};
  // Asked after get_info, and has to agree with the size reported there.
  EXPECT_EQ(imp->preferred_size(&size), 0);
  EXPECT_EQ(+size.width, 40);
  EXPECT_EQ(+size.height, 48);
}

TEST_F(ImporterTest, InfoAnswersForFilesWithoutUsableStreams) {
  struct Case {
    const char* name;
    std::vector<uint8_t> payload;  // one video tag (empty: no tag at all)
    int32_t expected;
  };
  const Case cases[] = {
      {"header only", {}, kResultNoStreams},
      {"other codec on the first key frame", {0x12, 0, 1, 2, 3, 4}, kResultUnsupportedVideo},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QdxWriter w;
    // An empty payload writes no tag, so that clip is a header without streams.
    if (!c.payload.empty()) w.tag(mux::kTagVideo, 0, c.payload);
    w.finish();
    auto imp = make();
    ASSERT_EQ(open(*imp, write(w)), 0);
    FileInfoRecord rec;
    // Filled with a non-zero pattern, because a field left alone could not be told from one set to
    // 0 in a zeroed record.
    std::memset(&rec, 0xA5, sizeof rec);
    EXPECT_EQ(imp->get_info(&rec), c.expected);
    EXPECT_EQ(+rec.has_video, 0xA5) << "video fields are written only for a clip with video";
  }
}

TEST_F(ImporterTest, OpenRefusesMissingAndForeignFiles) {
  const std::string foreign = dir.file("foreign.qdx");
  test::replace_file(foreign, {'F', 'L', 'V', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0}, 0);
  for (const std::string& path : {dir.file("missing.qdx"), foreign}) {
    SCOPED_TRACE(path);
    auto imp = make();
    // Any value other than kFileClosed would do; it shows that a failed open overwrites the
    // reference.
    file_ref = 1234;
    EXPECT_EQ(open(*imp, path), kResultBadFile);
    EXPECT_EQ(file_ref, kFileClosed);
    EXPECT_EQ(imp->file, nullptr);
  }
  // Each importer went out of scope at the end of its loop pass, so nothing may still be held
  // here.
  EXPECT_TRUE(host.suites_held().empty()) << "a dropped object gives its suites back";
}

TEST_F(ImporterTest, OpensPathsBeyondAscii) {
  QdxWriter w;
  add_video(w, 2, 40);
  w.finish();
  auto imp = make();
  // Written under a plain name, then given the UTF-8 one through the system's wide calls.
  const std::string fancy = dir.file("kl\xc3\xa4nge \xf0\x9d\x84\x9e.qdx");
  std::error_code ec;
  // The new name has a two-byte and a four-byte UTF-8 character. The second lies beyond the 16-bit
  // range and becomes a surrogate pair in the path that open receives.
  std::filesystem::rename(test::utf8_path(write(w, "plain.qdx")), test::utf8_path(fancy), ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(open(*imp, fancy), 0);
}

TEST_F(ImporterTest, InfoWithoutAnOpenFileAnswers2) {
  auto imp = make();
  FileInfoRecord rec{};
  EXPECT_EQ(imp->get_info(&rec), kResultBadFile);
}

TEST_F(ImporterTest, QuietAndReopenKeepWhatWasLearned) {
  QdxWriter w;
  add_video(w, 10, 40);
  w.finish();
  const std::string path = write(w);
  auto imp = make();
  ASSERT_EQ(open(*imp, path), 0);
  // The reference handed to the host is the address of the importer's own file object, so it means
  // nothing once that object is gone.
  EXPECT_EQ(file_ref, reinterpret_cast<VtFileHandle>(imp->file.get()));
  EXPECT_EQ(host.suites_held().size(), 4u);
  FileInfoRecord rec{};
  ASSERT_EQ(imp->get_info(&rec), 0);
  // Fewer than 500 tags, so this one call finishes the scan and leaves a count that the reopen can
  // be checked against.
  ASSERT_EQ(imp->scan_state.video_count, 10u);

  EXPECT_EQ(imp->quiet(&file_ref), 0);
  EXPECT_EQ(file_ref, kFileClosed);
  EXPECT_EQ(imp->file, nullptr);
  EXPECT_TRUE(host.suites_held().empty());
  // The time remembered across quiet is what a reopen can compare with the file to tell whether
  // the scan still holds.
  const uint64_t time = imp->modification_time;
  EXPECT_NE(time, 0u);
  EXPECT_EQ(imp->quiet(&file_ref), 0) << "a second quiet does nothing";
  EXPECT_EQ(imp->modification_time, time);

  ASSERT_EQ(open(*imp, path), 0);
  // Checked before any new get_info, so the ten tags can only come from the scan made before
  // quiet.
  EXPECT_EQ(imp->scan_state.video_count, 10u) << "unchanged file: no rescan";
  EXPECT_EQ(imp->scan_state.scan_complete, 1);
  EXPECT_EQ(host.suites_held().size(), 4u);
}

TEST_F(ImporterTest, ReopenOfAChangedFileForgetsTheIndices) {
  QdxWriter w;
  add_video(w, 10, 40);
  w.finish();
  const std::string path = write(w);
  auto imp = make();
  ASSERT_EQ(open(*imp, path), 0);
  FileInfoRecord rec{};
  ASSERT_EQ(imp->get_info(&rec), 0);
  imp->last_decoded_frame = 3;
  ASSERT_EQ(imp->quiet(&file_ref), 0);

  QdxWriter longer;
  add_video(longer, 25, 40);
  longer.finish();
  // The new clip has another length, and its time is moved on by 5 s so that the change is seen
  // however coarse the file system's clock is.
  test::replace_file(path, longer.bytes(), 5);
  ASSERT_EQ(open(*imp, path), 0);
  // The reopen only clears the old results; the new tags are counted by the get_info that follows.
  EXPECT_EQ(imp->scan_state.video_count, 0u);
  EXPECT_EQ(imp->scan_state.scan_complete, 0);
  EXPECT_EQ(imp->last_decoded_frame, ImporterQDX::kNoFrame);
  ASSERT_EQ(imp->get_info(&rec), 0);
  EXPECT_EQ(imp->scan_state.video_count, 25u);
  // Tags 40 ms apart measure 25 frames a second, reported with scale 1, so the duration equals the
  // frame count.
  EXPECT_EQ(+rec.video_duration, 25);
  EXPECT_EQ(FakeDecoders::created, 1) << "the decoders stay across the change";
}

TEST_F(ImporterTest, ReopenAfterChangeToAForeignFileFails) {
  QdxWriter w;
  add_video(w, 2, 40);
  w.finish();
  const std::string path = write(w);
  auto imp = make();
  ASSERT_EQ(open(*imp, path), 0);
  ASSERT_EQ(imp->quiet(&file_ref), 0);
  // The first open accepted this path, so a refusal now shows that a changed file is not taken on
  // the strength of the earlier check.
  test::replace_file(path, {'n', 'o', 'p', 'e', 0, 0, 0, 0, 0, 0}, 5);
  EXPECT_EQ(open(*imp, path), kResultBadFile) << "the header is checked again";
  EXPECT_EQ(file_ref, kFileClosed);
}

TEST_F(ImporterTest, CloseDestroysWhatWasMade) {
  struct Case {
    const char* name;
    bool video;
    bool alpha;
    int created;
  };
  const Case cases[] = {
      {"no video", false, false, 0}, {"vp6", true, false, 1}, {"vp6 with alpha", true, true, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp runs once per test and not once per row, so the counters and the numbering are put
    // back here.
    FakeDecoders::reset();
    QdxWriter w;
    if (c.alpha) {
      // A single tag carries both a colour and an alpha frame, which takes two decoders.
      w.video_vp6_alpha(0, true, test::fake_frame(64, 48), test::fake_frame(64, 48));
    } else if (c.video) {
      add_video(w, 2, 40);
    }
    w.finish();
    auto imp = make();
    ASSERT_EQ(open(*imp, write(w)), 0);
    FileInfoRecord rec{};
    // The result is not checked because the rows differ: the clip without video has no streams to
    // report. The call is here to make the decoders that close must destroy.
    imp->get_info(&rec);
    EXPECT_EQ(FakeDecoders::created, c.created);
    // The counts are compared while imp is still alive, so the decoders must be destroyed by close
    // itself and not by the destructor.
    EXPECT_EQ(imp->close(&file_ref), 0);
    EXPECT_EQ(FakeDecoders::destroyed, c.created);
    if (c.alpha) {
      // The alpha decoder is made first and destroyed first.
      EXPECT_EQ(FakeDecoders::destroy_order, (std::vector<int>{1, 2}));
    }
    EXPECT_EQ(imp->colour_decoder, nullptr);
    EXPECT_EQ(file_ref, kFileClosed);
    EXPECT_TRUE(host.suites_held().empty());
  }
}

}  // namespace
}  // namespace qdx
