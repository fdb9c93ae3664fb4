// The tag scanner: both indices, the first key frame, incremental targets, odd tags, MP3 set-up.
#include <gtest/gtest.h>

#include <optional>

#include "fixture.h"
#include "mux/qdx_writer.h"
#include "mux/script_value.h"

namespace qdx::test {
namespace {

using mux::OnMetaData;
using mux::QdxWriter;
using mux::TagLayout;

// Builds clips with QdxWriter, scans them through Opened and compares ScanState with the writer's
// layout(), so most expected offsets come from the writer. During a scan Opened also answers the
// events: making decoders, probing the first key frame and setting up MP3, with FakeDecoders and
// setup_sizes recording the calls. ScanState carries the position and both indices from one scan
// call to the next until scan_complete is set, after which a scan answers 0 and adds nothing.
const std::vector<uint8_t> kMp3{0xFF, 0xFB, 0x90, 0x64, 1, 2, 3};

// Metadata, then key / inter / inter / key / inter video with MP3 audio between.
QdxWriter basic_clip(double meta_width = 320, uint16_t probed_width = 336) {
  QdxWriter w;
  w.script(0, OnMetaData().width(meta_width).height(240).duration(1.0).framerate(25).payload());
  w.video_vp6(0, true, fake_frame(probed_width, 200));
  w.audio(0, 0x2F, kMp3);
  w.video_vp6(40, false, fake_frame(1, 1, 9));
  w.video_vp6(80, false, fake_frame(1, 1, 3));
  w.audio(26, 0x2F, kMp3);
  w.video_vp6(120, true, fake_frame(16, 16));
  w.video_vp6(160, false, fake_frame(1, 1));
  w.finish();
  return w;
}

// The result holds pointers rather than copies, so the writer passed in has to outlive it.
std::vector<const TagLayout*> tags_of(const QdxWriter& w, uint8_t type) {
  std::vector<const TagLayout*> out;
  for (const auto& t : w.layout()) {
    if (t.type == type) out.push_back(&t);
  }
  return out;
}

TEST(Scanner, IndexesVideoAndAudioOfAWholeClip) {
  const QdxWriter w = basic_clip();
  Opened o(w.bytes());
  ASSERT_EQ(o.scan(), 0);
  const ScanState& s = o.state;
  EXPECT_TRUE(s.scan_complete);
  EXPECT_EQ(s.video_codec, kCodecVp6);
  EXPECT_EQ(s.audio_format, kAudioMp3);
  EXPECT_EQ(s.width, 320u) << "metadata 320 beats the probed 336";
  EXPECT_EQ(s.height, 200u) << "the probed 200 beats metadata 240";
  EXPECT_EQ(o.meta.duration, 1.0);
  EXPECT_EQ(o.meta.frame_rate, 25.0);
  EXPECT_EQ(s.last_video_timestamp, 160u);

  const auto video = tags_of(w, kTagVideo);
  ASSERT_EQ(s.video_count, video.size());
  ASSERT_EQ(s.video_index.size(), video.size());
  // The index position of the key frame that each frame depends on: entries 0 to 2 lean on key 0,
  // entries 3 and 4 on key 3.
  const uint32_t keys[] = {0, 0, 0, 3, 3};
  for (size_t i = 0; i < video.size(); ++i) {
    const VideoIndexEntry& e = s.video_index[i];
    EXPECT_EQ(e.timestamp, video[i]->timestamp) << i;
    EXPECT_EQ(e.size, video[i]->payload_size) << i;
    EXPECT_EQ(e.offset, static_cast<int64_t>(video[i]->payload)) << i;
    EXPECT_EQ(e.key_index, keys[i]) << i;
  }
  const auto audio = tags_of(w, kTagAudio);
  ASSERT_EQ(s.audio_count, audio.size());
  for (size_t i = 0; i < audio.size(); ++i) {
    EXPECT_EQ(s.audio_index[i].timestamp, audio[i]->timestamp);
    // The leading format byte is left out of the entry: the size is one less than the tag's
    // payload and the offset one more.
    EXPECT_EQ(s.audio_index[i].size, kMp3.size());
    EXPECT_EQ(s.audio_index[i].offset, static_cast<int64_t>(audio[i]->payload + 1));
  }
  // One decoder, probed on the frame after the two leading payload bytes.
  EXPECT_EQ(FakeDecoders::created, 1);
  ASSERT_EQ(FakeDecoders::probed.size(), 1u);
  EXPECT_EQ(FakeDecoders::probed[0], fake_frame(336, 200));
  EXPECT_NE(o.colour, nullptr);
  EXPECT_EQ(o.alpha, nullptr);
  EXPECT_EQ(o.setup_sizes, std::vector<uint32_t>{1024});

  // A complete scan answers 0 without reading.
  EXPECT_EQ(o.scan(), 0);
  EXPECT_EQ(s.video_count, video.size());
}

// The smaller width wins, except that a metadata width of 0 leaves the probed one standing: 400
// against 320 gives 320, 0 against 336 gives 336.
TEST(Scanner, ProbedSizeAgainstMetadata) {
  struct Case {
    double meta_width;
    uint16_t probed;
    uint32_t width;
  } cases[] = {{320, 336, 320}, {0, 336, 336}, {400, 320, 320}, {320, 320, 320}};
  for (const auto& c : cases) {
    Opened o(basic_clip(c.meta_width, c.probed).bytes());
    ASSERT_EQ(o.scan(), 0);
    EXPECT_EQ(o.state.width, c.width) << c.meta_width << " vs " << c.probed;
  }
}

TEST(Scanner, IncrementalTargetsBuildTheSameIndex) {
  const QdxWriter w = basic_clip();
  Opened whole(w.bytes());
  ASSERT_EQ(whole.scan(), 0);

  Opened o(w.bytes());
  const auto video = tags_of(w, kTagVideo);
  // A target counts the entries added by this call, not the total, so three calls with 2 give 2, 4
  // and 5; the last one meets the end of the file first.
  ASSERT_EQ(o.scan(2), 0);
  EXPECT_FALSE(o.state.scan_complete);
  EXPECT_EQ(o.state.video_count, 2u);
  EXPECT_EQ(o.state.resume_position, video[1]->payload + video[1]->payload_size);
  EXPECT_EQ(o.setup_sizes.size(), 1u) << "MP3 is set up in the first call that found it";
  ASSERT_EQ(o.scan(2), 0);
  EXPECT_EQ(o.state.video_count, 4u);
  ASSERT_EQ(o.scan(2), 0);
  EXPECT_EQ(o.state.video_count, 5u);
  EXPECT_TRUE(o.state.scan_complete);
  EXPECT_EQ(o.setup_sizes.size(), 1u);

  ASSERT_EQ(o.state.video_index.size(), whole.state.video_index.size());
  for (size_t i = 0; i < o.state.video_index.size(); ++i) {
    EXPECT_EQ(o.state.video_index[i].offset, whole.state.video_index[i].offset);
    EXPECT_EQ(o.state.video_index[i].key_index, whole.state.video_index[i].key_index) << i;
  }
  EXPECT_EQ(o.state.audio_count, whole.state.audio_count);

  // A target reached on the probed key frame resumes after its payload.
  Opened first(w.bytes());
  ASSERT_EQ(first.scan(1), 0);
  EXPECT_EQ(first.state.resume_position, video[0]->payload + video[0]->payload_size);
  ASSERT_EQ(first.scan(), 0);
  EXPECT_EQ(first.state.video_count, 5u);
}

TEST(Scanner, AudioTargetCountsEveryFormatButIndexesOnlyMp3) {
  QdxWriter w;
  // The high four bits of the first byte are the format. The first tag says MP3, so the 0x1F and
  // 0xAF tags after it are indexed as MP3 too.
  w.audio(0, 0x2F, kMp3).audio(26, 0x1F, kMp3).audio(52, 0xAF, kMp3).audio(78, 0x2F, kMp3);
  w.finish();
  Opened o(w.bytes());
  ASSERT_EQ(o.scan(0, 3), 0);
  EXPECT_EQ(o.state.audio_count, 3u) << "the format of the first tag decides";
  EXPECT_EQ(o.state.resume_position, w.layout()[2].payload + w.layout()[2].payload_size);
  ASSERT_EQ(o.scan(0, 3), 0);
  EXPECT_EQ(o.state.audio_count, 4u);

  QdxWriter other;
  other.audio(0, 0xAF, kMp3).audio(26, 0x2F, kMp3).audio(52, 0x2F, kMp3).finish();
  Opened a(other.bytes());
  // Two tags meet the target although neither is indexed, so the scan stops before the third and
  // is not complete.
  ASSERT_EQ(a.scan(0, 2), 0);
  EXPECT_EQ(a.state.audio_format, 0xA0);
  EXPECT_EQ(a.state.audio_count, 0u);
  EXPECT_FALSE(a.state.scan_complete);
  EXPECT_TRUE(a.setup_sizes.empty());
}

// Tags of odd kinds and sizes between ordinary ones: the tags after them are still read
// (or not, for a type that ends the chain).
TEST(Scanner, EmptySkippedAndUnknownTags) {
  struct Case {
    const char* what;
    uint8_t type;
    std::vector<uint8_t> payload;
    uint32_t videos;  // of the three video tags around it
    uint32_t audios;
    bool empty_video_entry;
  } cases[] = {
      {"empty audio", kTagAudio, {}, 3, 2, false},
      {"empty script", kTagScript, {}, 3, 2, false},
      {"empty skipped tag", kTagSkipped, {}, 3, 2, false},
      {"empty video", kTagVideo, {}, 4, 2, true},
      {"skipped tag", kTagSkipped, {1, 2, 3, 4, 5}, 3, 2, false},
      {"unknown type ends the chain", 7, {1, 2, 3}, 2, 1, false},
      {"type 0 ends the chain", 0, {}, 2, 1, false},
  };
  for (const auto& c : cases) {
    QdxWriter w;
    w.video_vp6(0, true, fake_frame(32, 32)).audio(0, 0x2F, kMp3).video_vp6(40, false, kMp3);
    w.tag(c.type, 50, c.payload);
    w.video_vp6(80, false, kMp3).audio(60, 0x2F, kMp3).finish();
    Opened o(w.bytes());
    // An unknown type counts as an ordinary end: the scan answers 0 and is complete, holding just
    // the two video tags and one audio tag in front of it.
    ASSERT_EQ(o.scan(), 0) << c.what;
    EXPECT_TRUE(o.state.scan_complete) << c.what;
    EXPECT_EQ(o.state.video_count, c.videos) << c.what;
    EXPECT_EQ(o.state.audio_count, c.audios) << c.what;
    for (const auto& a : o.state.audio_index) EXPECT_EQ(a.size, kMp3.size()) << c.what;
    if (c.empty_video_entry) {
      // The empty tag is the third video tag, hence entry 2, and still depends on key 0. The video
      // after it is entry 3 but layout element 4, as the layout counts the audio tag as well.
      EXPECT_EQ(o.state.video_index[2].size, 0u);
      EXPECT_EQ(o.state.video_index[2].key_index, 0u);
      EXPECT_EQ(o.state.video_index[3].offset, int64_t(w.layout()[4].payload));
    }
  }
}

TEST(Scanner, EmptyFirstAudioTagDoesNotFixTheFormat) {
  QdxWriter w;
  // Had the empty tag fixed the format, the MP3 tag behind it would stay out of the index, as in
  // the clip that opens with 0xAF.
  w.tag(kTagAudio, 0, {}).audio(10, 0x2F, kMp3).finish();
  Opened o(w.bytes());
  ASSERT_EQ(o.scan(), 0);
  EXPECT_EQ(o.state.audio_format, kAudioMp3);
  EXPECT_EQ(o.state.audio_count, 1u);
}

TEST(Scanner, WrongPreviousSizesDoNotDisturbTheForwardScan) {
  QdxWriter w;
  mux::TagOptions bad;
  // The forward scan steps by each tag's own data size. Previous sizes serve the backward search,
  // so the last video timestamp is no subject here.
  bad.previous_size = 0xDEADBEEF;
  w.video_vp6(0, true, fake_frame(32, 32), 0, bad).audio(0, 0x2F, kMp3, bad);
  w.video_vp6(40, false, kMp3, 0, bad).finish(1);
  Opened o(w.bytes());
  ASSERT_EQ(o.scan(), 0);
  EXPECT_EQ(o.state.video_count, 2u);
  EXPECT_EQ(o.state.audio_count, 1u);
}

TEST(Scanner, FirstKeyFrameDecidesTheVideoCodec) {
  struct Case {
    const char* what;
    uint8_t first_byte;
    int fail_create_at;
    uint8_t codec;
    int created;
    // With codec 5 the alpha decoder is creation 0 and the colour decoder creation 1. When the
    // second fails, the first has to be destroyed, or it would leak.
    int destroyed;
    uint32_t videos;
    uint32_t width;  // codec 4 probes the frame at byte 2, codec 5 the one at 5 + offset
  } cases[] = {
      {"VP6", 0x14, -1, kCodecVp6, 1, 0, 3, 48},
      {"another codec", 0x12, -1, kCodecUnsupported, 0, 0, 0, 0},
      {"no decoder could be made", 0x14, 0, kCodecUnsupported, 1, 0, 0, 0},
      {"VP6 with alpha", 0x15, -1, kCodecVp6Alpha, 2, 0, 3, 40},
      {"alpha made, colour not: the alpha decoder goes", 0x15, 1, kCodecUnsupported, 2, 1, 0, 0},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> key{c.first_byte, 0};
    // The three bytes are a big-endian offset. 8 is the length of the colour frame, four size
    // bytes and four of padding, so the alpha frame starts at 5 + 8 = 13 and the probe reports its
    // width of 40.
    if ((c.first_byte & 15) == 5) key.insert(key.end(), {0, 0, 8});
    const auto colour = fake_frame(48, 32);
    const auto alpha = fake_frame(40, 24);
    key.insert(key.end(), colour.begin(), colour.end());
    key.insert(key.end(), alpha.begin(), alpha.end());
    QdxWriter w;
    w.video_vp6(0, false, kMp3);  // an inter frame before any key frame is not indexed
    w.tag(kTagVideo, 10, key).video_vp6(40, false, kMp3).video_vp6(80, true, kMp3).finish();
    Opened o(w.bytes());
    // Opened's constructor resets FakeDecoders, so a value set before it would be wiped; it must
    // be in place before the scan.
    FakeDecoders::fail_create_at = c.fail_create_at;
    // A codec that cannot be decoded is no scan failure: the answer is 0 and the video index stays
    // empty.
    ASSERT_EQ(o.scan(), 0) << c.what;
    EXPECT_EQ(o.state.video_codec, c.codec) << c.what;
    EXPECT_EQ(FakeDecoders::created, c.created) << c.what;
    EXPECT_EQ(FakeDecoders::destroyed, c.destroyed) << c.what;
    EXPECT_EQ(o.state.video_count, c.videos) << c.what;
    const bool probed = c.codec == kCodecVp6 || c.codec == kCodecVp6Alpha;
    EXPECT_EQ(o.state.width, c.width) << c.what;
    EXPECT_EQ(o.colour != nullptr, probed) << c.what;
    EXPECT_EQ(o.alpha != nullptr, c.codec == kCodecVp6Alpha) << c.what;
    if (c.videos == 3) {
      EXPECT_EQ(o.state.video_index[0].key_index, 0u);
      // A key frame names itself: the one at 80 is entry 2 and has key_index 2.
      EXPECT_EQ(o.state.video_index[2].key_index, 2u);
    }
  }
}

// Key frames that cannot be probed end the scan with a failure; what was indexed stays.
TEST(Scanner, UnprobeableFirstKeyFrameFails) {
  struct Case {
    const char* what;
    std::vector<uint8_t> payload;
    std::optional<uint32_t> next_previous_size;
  } cases[] = {
      // The byte read as the frame type of an empty tag is the next size field's first.
      {"empty key frame", {}, 0x14000000},
      {"probe refuses the header", {0x14, 0, 0xEE, 1, 2, 3}, {}},
      {"codec 4 shorter than its two leading bytes", {0x14}, {}},
      {"codec 5 without its alpha offset", {0x15, 0, 0}, {}},
      {"alpha offset past the end", {0x15, 0, 0, 0, 5, 1, 2, 3, 4}, {}},
  };
  for (const auto& c : cases) {
    mux::TagOptions next;
    // The override belongs on the tag after the video tag, because that size field directly
    // follows the empty payload. Its first byte 0x14 then reads as a key frame of codec 4.
    next.previous_size = c.next_previous_size;
    QdxWriter w;
    w.audio(0, 0x2F, kMp3).tag(kTagVideo, 0, c.payload).audio(26, 0x2F, kMp3, next).finish();
    Opened o(w.bytes());
    EXPECT_EQ(o.scan(), 2) << c.what;
    EXPECT_TRUE(o.state.scan_complete) << c.what;
    // The codec stays recorded although the probe failed and no video entry was made.
    EXPECT_EQ(o.state.video_codec, c.payload.empty() ? kCodecVp6 : c.payload[0] & 15) << c.what;
    EXPECT_EQ(o.state.audio_count, 1u) << c.what;
    EXPECT_EQ(o.state.video_count, 0u) << c.what;
    EXPECT_TRUE(o.setup_sizes.empty()) << "the failure exit sets nothing up";
    // The failure is reported once. It also marks the scan complete, so a caller that drops the
    // first result sees 0 from then on.
    EXPECT_EQ(o.scan(), 0) << "complete after the failure";
  }
}

TEST(Scanner, Mp3SetUpRetriesWithLargerInputs) {
  struct Case {
    // Answer 4 asks for more input and doubles the size, up to 4096; 0 accepts the format; other
    // values, here 3 and 1, give up at once.
    std::vector<int32_t> answers;
    std::vector<uint32_t> sizes;
    uint8_t format;
    uint32_t audios;
  } cases[] = {
      {{0}, {1024}, kAudioMp3, 2},
      {{4, 0}, {1024, 2048}, kAudioMp3, 2},
      {{4, 4, 0}, {1024, 2048, 4096}, kAudioMp3, 2},
      {{4, 4, 4}, {1024, 2048, 4096}, kAudioFailed, 0},
      {{3}, {1024}, kAudioFailed, 0},
      {{4, 1}, {1024, 2048}, kAudioFailed, 0},
  };
  QdxWriter w;
  w.audio(0, 0x2F, kMp3).audio(26, 0x2F, kMp3).audio(52, 0x2F, kMp3).finish();
  for (const auto& c : cases) {
    Opened o(w.bytes());
    o.setup_answers = c.answers;
    // Stops after two of the three tags, so the set-up runs at the end of a partial scan and the
    // later full scan can show that it is not repeated.
    ASSERT_EQ(o.scan(0, 2), 0);
    EXPECT_EQ(o.setup_sizes, c.sizes);
    EXPECT_EQ(o.state.audio_format, c.format);
    EXPECT_EQ(o.state.audio_count, c.audios);
    // A failed set-up also empties the index: the two tags that met the target leave no entries
    // behind.
    EXPECT_EQ(o.state.audio_index.size(), c.audios);
    ASSERT_EQ(o.scan(), 0);
    EXPECT_EQ(o.setup_sizes.size(), c.sizes.size()) << "set up once at most";
    EXPECT_EQ(o.state.audio_count, c.format == kAudioMp3 ? 3u : 0u);
  }
  // An object that already holds a decoder is not set up again.
  Opened held(w.bytes());
  held.mp3_decoder = true;
  ASSERT_EQ(held.scan(), 0);
  EXPECT_TRUE(held.setup_sizes.empty());
  EXPECT_EQ(held.state.audio_format, kAudioMp3);
}

TEST(Scanner, WithoutAnOpenFile) {
  const QdxWriter w = basic_clip();
  Opened o(w.bytes());
  // The copy still points at o.state, so the calls with and without a file work on one and the
  // same scan.
  ScanContext c = o.context();
  c.file = nullptr;
  // Unlike a read that fails inside the file, a null file leaves the scan open to be continued.
  EXPECT_EQ(scan(c, 500, 0), 2);
  EXPECT_FALSE(o.state.scan_complete) << "a later scan with the file reopened still reads";
  EXPECT_EQ(o.scan(), 0);
  EXPECT_EQ(scan(c, 500, 0), 0) << "a complete scan needs no file";
}

// Every cut of a clip: the answer follows from where the cut falls, and the tags that were
// reached stay indexed.
TEST(Scanner, TruncationAtEveryLength) {
  QdxWriter w;
  w.script(0, OnMetaData().width(64).height(64).payload());
  w.video_vp6(0, true, fake_frame(64, 64));
  w.audio(0, 0x2F, kMp3).video_vp6(40, false, kMp3).tag(kTagSkipped, 45, kMp3);
  w.audio(26, 0x2F, kMp3).video_vp6(80, false, kMp3).finish();
  const std::vector<uint8_t> full = w.bytes();
  // Where each tag's leading size field starts, plus the closing one in the last four bytes.
  std::vector<size_t> fields;
  for (const auto& t : w.layout()) fields.push_back(t.size_field);
  fields.push_back(full.size() - 4);

  // Starts at 9, the length of the header, since anything shorter is refused by the header check.
  for (size_t cut = 9; cut <= full.size(); ++cut) {
    Opened o(std::vector<uint8_t>(full.begin(), full.begin() + static_cast<ptrdiff_t>(cut)));
    ASSERT_EQ(o.header_result, 0);
    bool normal_end = false;
    // After a 4-byte size field the scanner needs 11 header bytes and the first payload byte, 16
    // in all. A cut that leaves the size field whole but not the rest is a normal end. For the
    // first tag at 9, cuts 13 to 24 answer 0, while 12 splits the size field and 25 splits the
    // payload, and both answer 2.
    for (const size_t f : fields) normal_end |= cut >= f + 4 && cut < f + 16;
    EXPECT_EQ(o.scan(), normal_end ? 0 : 2) << "cut at " << cut;
    EXPECT_TRUE(o.state.scan_complete);
    // A skipped payload is indexed once its header was read; a payload read whole (the
    // probed key frame) only when all of it is there.
    uint32_t videos = 0, audios = 0;
    for (const auto& t : w.layout()) {
      const bool header_read = cut >= t.payload + 1;
      const bool whole = cut >= t.payload + t.payload_size;
      // Timestamp 0 singles out the key frame here, the one video tag whose payload is read whole.
      if (t.type == kTagVideo && (t.timestamp == 0 ? whole : header_read)) ++videos;
      if (t.type == kTagAudio && header_read) ++audios;
    }
    EXPECT_EQ(o.state.video_count, videos) << "cut at " << cut;
    EXPECT_EQ(o.state.audio_count, audios) << "cut at " << cut;
    // Metadata and key frame both say 64, so the width is settled once the script payload is
    // complete and the probe does not change it.
    const bool meta_read = cut >= w.layout()[0].payload + w.layout()[0].payload_size;
    EXPECT_EQ(o.state.width, meta_read ? 64u : 0u) << "cut at " << cut;
  }
}

// Impossible sizes: data sizes that run past the end never read or index past it.
TEST(Scanner, DeclaredSizesPastTheEnd) {
  struct Case {
    const char* what;
    uint8_t type;
    uint32_t declared;
  } cases[] = {
      {"script", kTagScript, 0xFFFFFF},
      {"key frame", kTagVideo, 0xFFFFFF},
      {"audio", kTagAudio, 0xFFFFFF},
      {"skipped", kTagSkipped, 0x800000},
  };
  for (const auto& c : cases) {
    mux::TagOptions opt;
    opt.declared_size = c.declared;
    // For the video row 0x14 marks a key frame of codec 4, which makes the scanner read the
    // payload whole; 0x2F marks MP3 for the audio row.
    std::vector<uint8_t> payload{c.type == kTagVideo ? uint8_t(0x14) : uint8_t(0x2F), 0, 0x40, 0,
                                 0x40};
    QdxWriter w;
    w.tag(c.type, 0, payload, opt).finish();
    Opened o(w.bytes());
    // Script and key frame fail on reading the payload; audio and skipped payloads are stepped
    // over, and the scan fails at the size field expected behind them.
    EXPECT_EQ(o.scan(), 2) << c.what;
    EXPECT_TRUE(o.state.scan_complete) << c.what;
    EXPECT_EQ(o.state.width, 0u) << c.what;
  }
}

}  // namespace
}  // namespace qdx::test
