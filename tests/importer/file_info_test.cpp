// File information through the plug-in (selectors 37 and 45) for the situations of the tag
// chain: the answer and exactly the record fields written, with their values; the size, rate and
// alpha kind of clips with real VP6 video, the size from the decoder's probe of the first key
// frame.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "hostemu/host_emulator.h"
#include "mux/mp3_encoder.h"
#include "mux/qdx_writer.h"
#include "mux/script_value.h"
#include "synth/tone.h"
#include "tests/importer/session_fixture.h"
#include "vp6enc/writer.h"
#include "tests/support/plugin.h"

namespace qdx::hosted {
namespace {

using Fields = std::map<std::string, double>;

// The fields of the record the plug-in wrote, by name.
Fields written_fields(const FileInfoRecord& r) {
  // A field that was not written has no key, while a written zero has one. Comparing whole maps
  // therefore also catches fields written when they should have been left alone.
  Fields out;
  // Packed fields are read by value.
#define QDX_FIELD(name)                                             \
  if (written(r, offsetof(FileInfoRecord, name), sizeof(r.name))) { \
    const auto value = r.name;                                      \
    out[#name] = static_cast<double>(value);                        \
  }
  // Only the fields listed here are seen; a write to a field without a line of its own would go
  // unnoticed by the map comparison.
  QDX_FIELD(has_video)
  QDX_FIELD(has_audio)
  QDX_FIELD(width)
  QDX_FIELD(height) QDX_FIELD(depth) QDX_FIELD(subtype) QDX_FIELD(const_12) QDX_FIELD(alpha_kind)
      QDX_FIELD(const_1f) QDX_FIELD(pixel_aspect_num) QDX_FIELD(pixel_aspect_den)
          QDX_FIELD(const_36) QDX_FIELD(const_46) QDX_FIELD(rate) QDX_FIELD(scale)
              QDX_FIELD(video_duration) QDX_FIELD(audio_channels) QDX_FIELD(audio_sample_rate)
                  QDX_FIELD(audio_sample_kind) QDX_FIELD(audio_frames) QDX_FIELD(const_c2)
#undef QDX_FIELD
                      return out;
}

// The fields every clip with video has, with its size, rate, scale and duration added.
Fields video(double width, double height, double rate, double scale, double duration,
             double alpha_kind = 5) {
  // has_audio is missing on purpose of the comparison: each expectation passes through with_audio
  // or no_audio, which adds it. The duration counts in units of scale, so it equals the frame
  // count only when scale is 1.
  return {{"has_video", 1},
          {"width", width},
          {"height", height},
          {"depth", 32},
          {"subtype", 0x51445820},
          {"const_12", 0},
          {"alpha_kind", alpha_kind},
          {"const_1f", 0},
          {"pixel_aspect_num", 1},
          {"pixel_aspect_den", 1},
          {"const_36", 1},
          {"const_46", 0},
          {"rate", rate},
          {"scale", scale},
          {"video_duration", duration}};
}

// Works on a copy, so it can extend the result of video() or start from {} for a clip without
// video. frames counts one per sampling instant, whatever the number of channels.
Fields with_audio(Fields f, double channels, double sample_rate, double frames) {
  f["has_audio"] = 1;
  f["audio_channels"] = channels;
  f["audio_sample_rate"] = sample_rate;
  f["audio_sample_kind"] = 12;
  f["audio_frames"] = frames;
  f["const_c2"] = 1;
  return f;
}

// Expects has_audio to be written as 0, which differs from leaving it untouched.
Fields no_audio(Fields f) {
  f["has_audio"] = 0;
  return f;
}

// Half a second of a mono 44.1 kHz tone as MP3 audio tags, two MP3 frames a tag.
void mp3_tags(mux::QdxWriter& w, uint32_t start_ms = 0) {
  // Encoded once, on first use, and shared by the cases that need audio; const keeps one case from
  // changing the tone of another.
  static const mux::Mp3Stream stream = [] {
    ToneSpec tone;
    tone.channels = 1;
    tone.frames = 22050;
    return mux::encode_mp3(make_tone(tone), 44100, 1);
  }();
  mux::write_mp3_tags(w, stream, 2, start_ms);
}

// `count` key frames `step` ms apart from `first_ms` on.
void key_frames(mux::QdxWriter& w, uint32_t count, uint32_t step, uint32_t first_ms = 0) {
  // All frames repeat the same key frame bytes. Their picture size is the 32 x 16 that the table
  // expects wherever the metadata does not lower it.
  static IdFrames frames;
  static const std::vector<uint8_t> key = frames.frame(1, true);
  for (uint32_t i = 0; i < count; ++i) w.video_vp6(first_ms + i * step, true, key);
}

void meta(mux::QdxWriter& w, const mux::OnMetaData& md) { w.script(0, md.payload()); }

constexpr uint32_t kNoClosingSearch = 0xFFFFFFFFu;  // a closing size the backward search refuses

// build receives an empty writer and has to call finish itself, so that a case can choose the
// closing size or cut the file afterwards. Empty fields mean that nothing may be written. The name
// becomes both test name and file name, so it has to be unique and limited to letters, digits and
// underscores.
struct InfoCase {
  const char* name;
  std::function<void(mux::QdxWriter&)> build;
  int32_t answer;
  Fields fields;
};

const InfoCase kCases[] = {
    {"metadata_rate_within_5_percent_of_the_timestamps",
     [](mux::QdxWriter& w) {
       // Frames 40 ms apart run at 25 per second; 24 is about 4 % away, so the metadata rate is
       // kept.
       meta(w, mux::OnMetaData().framerate(24));
       key_frames(w, 20, 40);
       w.finish();
     },
     0, no_audio(video(32, 16, 24, 1, 20))},
    {"metadata_rate_more_than_5_percent_off",
     [](mux::QdxWriter& w) {
       // The difference to 25 is 1.2, which is 4.8 % of 25 but 5.04 % of 23.8. The case passes the
       // limit only when measured against the metadata rate, and the timestamps' 25 is expected.
       meta(w, mux::OnMetaData().framerate(23.8));
       key_frames(w, 20, 40);
       w.finish();
     },
     0, no_audio(video(32, 16, 25, 1, 20))},
    {"rate_12_5_outside_the_hosts_table",
     [](mux::QdxWriter& w) {
       // 80 ms a frame is 12.5 per second, expressed as 12500 / 1000. The duration scales along:
       // 20 frames x 1000 = 20000.
       meta(w, mux::OnMetaData().framerate(12.5));
       key_frames(w, 20, 80);
       w.finish();
     },
     0, no_audio(video(32, 16, 12500, 1000, 20000))},
    {"metadata_sizes_below_the_probed_size",
     [](mux::QdxWriter& w) {
       // Both sizes lie below the probed 32 x 16 and replace it; the fraction of 20.9 is dropped,
       // giving 20.
       meta(w, mux::OnMetaData().framerate(25).width(20.9).height(10));
       key_frames(w, 5, 40);
       w.finish();
     },
     0, no_audio(video(20, 10, 25, 1, 5))},
    {"metadata_sizes_above_the_probed_size",
     [](mux::QdxWriter& w) {
       // Larger metadata sizes are not taken, so the probed size stands.
       meta(w, mux::OnMetaData().framerate(25).width(640).height(480));
       key_frames(w, 5, 40);
       w.finish();
     },
     0, no_audio(video(32, 16, 25, 1, 5))},
    // 600 tags: the first scan stops at 500. 23.96 s to the last video tag plus one frame.
    {"long_clip_counts_to_the_last_video_timestamp_with_audio_of_that_length",
     [](mux::QdxWriter& w) {
       // The last video tag is at 599 x 40 = 23960 ms; with one frame of 40 ms that is 24 s, or
       // 600 frames. The audio is reported as 24 s too, although its tags hold only about half a
       // second.
       mp3_tags(w);
       key_frames(w, 600, 40);
       w.finish();
     },
     0, with_audio(video(32, 16, 25, 1, 600), 1, 44100, 44100 * 24)},
    // The backward search finds nothing: the metadata duration counts, 25 x 30 frames.
    {"long_clip_without_last_timestamp_takes_the_metadata_duration",
     [](mux::QdxWriter& w) {
       // The frames themselves cover 24 s, so 750 can only come from the 30 s in the metadata.
       meta(w, mux::OnMetaData().framerate(25).duration(30));
       key_frames(w, 600, 40);
       w.finish(kNoClosingSearch);
     },
     0, no_audio(video(32, 16, 25, 1, 750))},
    // Neither: the whole chain is scanned and 23.96 s give ceil(25 x 23.96) = 599 frames.
    {"long_clip_without_last_timestamp_nor_duration_scans_to_the_end",
     [](mux::QdxWriter& w) {
       meta(w, mux::OnMetaData().framerate(25));
       key_frames(w, 600, 40);
       w.finish(kNoClosingSearch);
     },
     0, no_audio(video(32, 16, 25, 1, 599))},
    {"empty_tags_of_every_type_before_the_streams",
     [](mux::QdxWriter& w) {
       w.tag(mux::kTagAudio, 0, {});
       w.tag(mux::kTagScript, 0, {});
       w.tag(mux::kTagSkipped, 0, {});
       // The metadata duration gives the audio length, 0.5 x 44100 = 22050, but not the video
       // length: 0.5 s at 25 would be 12.5 frames, and 10 are expected.
       meta(w, mux::OnMetaData().framerate(25).duration(0.5));
       key_frames(w, 10, 40);
       w.tag(mux::kTagAudio, 0, {});
       mp3_tags(w);
       w.tag(mux::kTagAudio, 0, {});
       w.finish();
     },
     0, with_audio(video(32, 16, 25, 1, 10), 1, 44100, 22050)},
    {"audio_of_another_format_only",
     [](mux::QdxWriter& w) {
       const uint8_t adpcm[8] = {1, 2, 3, 4, 5, 6, 7, 8};
       // With neither video nor usable audio the request answers 6, yet has_audio is still written
       // as 0.
       for (uint32_t i = 0; i < 10; ++i) w.audio(i * 20, 0x1E, adpcm);
       w.finish();
     },
     6,
     {{"has_audio", 0}}},
    {"audio_of_another_format_first_hides_the_mp3_after_it",
     [](mux::QdxWriter& w) {
       const uint8_t pcm[8] = {1, 2, 3, 4, 5, 6, 7, 8};
       // The first audio tag with a payload decides the format, so the MP3 tags behind it do not
       // count and the clip is reported as silent video.
       w.audio(0, 0x3E, pcm);
       mp3_tags(w);
       key_frames(w, 3, 40);
       w.finish();
     },
     0, no_audio(video(32, 16, 25, 1, 3))},
    {"first_key_frame_of_another_codec_with_mp3",
     [](mux::QdxWriter& w) {
       mp3_tags(w);
       const uint8_t other[6] = {0x12, 0, 1, 2, 3, 4};
       // The first video tag decides as well: the VP6 frames from 40 ms on do not rescue the clip.
       // Nothing is written, not even has_audio for the MP3 tags already passed.
       w.tag(mux::kTagVideo, 0, other);
       key_frames(w, 3, 40, 40);
       w.finish();
     },
     30,
     {}},
    {"tags_of_type_20_are_passed_over",
     [](mux::QdxWriter& w) {
       const uint8_t junk[5] = {0x14, 0x12, 0x2F, 9, 9};
       meta(w, mux::OnMetaData().framerate(25));
       // Each skipped tag shares its timestamp with a key frame; the expected 6 counts the key
       // frames alone.
       for (uint32_t i = 0; i < 6; ++i) {
         w.tag(mux::kTagSkipped, i * 40, junk);
         key_frames(w, 1, 40, i * 40);
       }
       w.finish();
     },
     0, no_audio(video(32, 16, 25, 1, 6))},
    {"an_unknown_tag_type_ends_the_chain",
     [](mux::QdxWriter& w) {
       const uint8_t junk[3] = {1, 2, 3};
       meta(w, mux::OnMetaData().framerate(25));
       key_frames(w, 4, 40);
       // The four frames from 200 ms on lie behind the unknown tag and are not counted. The chain
       // ends there without an error, so the answer stays 0.
       w.tag(7, 160, junk);
       key_frames(w, 4, 40, 200);
       w.finish();
     },
     0, no_audio(video(32, 16, 25, 1, 4))},
    {"audio_only_with_a_metadata_duration",
     [](mux::QdxWriter& w) {
       // 0.25 x 44100 = 11025, though the tags hold about twice that. Starting from {} also
       // demands that no video field is written, has_video included.
       meta(w, mux::OnMetaData().duration(0.25));
       mp3_tags(w);
       w.finish();
     },
     0, with_audio({}, 1, 44100, 11025)},
    // Truncations. A file ending directly after a payload has no closing size field: a read
    // error of the chain, which the information request passes on.
    {"cut_after_the_last_payload",
     [](mux::QdxWriter& w) {
       key_frames(w, 3, 40);
       // finish() is evaluated before the argument, so the size already includes the closing
       // field, and dropping 4 bytes removes exactly that field.
       w.finish().truncate(w.bytes().size() - 4);
     },
     2,
     {}},
    {"cut_inside_a_payload",
     [](mux::QdxWriter& w) {
       key_frames(w, 3, 40);
       // Removes the 4 bytes of the closing size field and the last 6 of the payload before it.
       w.finish().truncate(w.bytes().size() - 10);
     },
     2,
     {}},
    {"cut_inside_the_first_key_frame",
     [](mux::QdxWriter& w) {
       key_frames(w, 1, 40);
       // Leaves three payload bytes of the first tag, so the read fails before any frame is
       // complete.
       w.finish().truncate(w.layout()[0].payload + 3);
     },
     2,
     {}},
    // A closing size field followed by a part of a tag header is the normal end.
    {"cut_inside_a_tag_header",
     [](mux::QdxWriter& w) {
       key_frames(w, 3, 40);
       w.finish();
       const uint8_t part[5] = {9, 0, 0, 30, 0};
       // Added after finish(), so the closing size field is intact and only the next header is
       // short. Unlike the cuts above, this answers 0 and counts all three frames.
       w.raw(part);
     },
     0, no_audio(video(32, 16, 25, 1, 3))},
};

class FileInfo : public ::testing::TestWithParam<InfoCase> {};

// Opening has to succeed even for the damaged files; their error is expected only from the
// information request.
TEST_P(FileInfo, AnswerAndFieldsWritten) {
  const InfoCase& c = GetParam();
  mux::QdxWriter w;
  c.build(w);
  TempFile file(std::string(c.name) + ".qdx", w.bytes());
  Session s(file.path());
  ASSERT_EQ(s.open, 0);
  EXPECT_EQ(s.info, c.answer);
  EXPECT_EQ(written_fields(s.record), c.fields);
  // Failing and audio-only cases expect no width, and at() would throw for them. For the others
  // the preferred size has to agree with the record.
  if (c.fields.count("width") != 0) {
    int32_t width = 0;
    int32_t height = 0;
    EXPECT_EQ(s.host.preferred_size(&width, &height), 0);
    EXPECT_EQ(width, c.fields.at("width"));
    EXPECT_EQ(height, c.fields.at("height"));
  }
  EXPECT_TRUE(s.host.alerts().empty());
}

INSTANTIATE_TEST_SUITE_P(Clips, FileInfo, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace qdx::hosted

namespace qdx {
namespace {

// A flat grey key frame of mb_cols x mb_rows macroblocks.
std::vector<uint8_t> key_frame(int32_t mb_cols, int32_t mb_rows) {
  // A macroblock covers 16 x 16 pixels, so 3 x 2 of them give 48 x 32. The macroblock list needs
  // one entry for each position. EXPECT is used because ASSERT cannot return from a function with
  // a result.
  Vp6Writer writer;
  FrameDesc frame;
  frame.header.key = true;
  frame.header.quantizer = 20;
  frame.header.mb_cols = mb_cols;
  frame.header.mb_rows = mb_rows;
  frame.macroblocks.resize(static_cast<size_t>(mb_cols * mb_rows));
  std::vector<uint8_t> out;
  EXPECT_EQ(vp6enc_write_frame(writer, frame, out), 0);
  return out;
}

struct VideoCase {
  const char* name;
  bool alpha;
  double meta_width;  // 0: no width in the metadata
  int32_t width;
  int32_t height;
  uint8_t alpha_kind;
};

class VideoInfo : public ::testing::TestWithParam<VideoCase> {};

TEST_P(VideoInfo, SizeRateAndAlphaKind) {
  const VideoCase& c = GetParam();
  const std::vector<uint8_t> colour = key_frame(3, 2);  // 48 x 32
  const std::vector<uint8_t> alpha = key_frame(3, 2);
  mux::QdxWriter w;
  mux::OnMetaData md;
  md.framerate(25);
  // For 0 the width is left out of the metadata altogether, rather than written as zero.
  if (c.meta_width > 0) md.width(c.meta_width);
  w.script(0, md.payload());
  for (uint32_t i = 0; i < 10; ++i) {
    if (c.alpha) {
      w.video_vp6_alpha(i * 40, true, colour, alpha);
    } else {
      w.video_vp6(i * 40, true, colour);
    }
  }
  w.finish();
  const hosted::TempFile file("video.qdx", w.bytes());

  hostemu::HostEmulator host;
  ASSERT_TRUE(test::load_plugin(host));
  ASSERT_EQ(host.open(file.path()), 0);
  FileInfoRecord rec{};
  ASSERT_EQ(host.info(&rec), 0);
  // The unary plus makes a temporary copy: the record is packed, and the macro would otherwise
  // bind a reference to a possibly misaligned field. It also makes byte-sized fields print as
  // numbers.
  EXPECT_EQ(+rec.has_video, 1);
  EXPECT_EQ(+rec.width, c.width);
  EXPECT_EQ(+rec.height, c.height);
  EXPECT_EQ(+rec.alpha_kind, c.alpha_kind);
  EXPECT_EQ(+rec.rate, 25);
  EXPECT_EQ(+rec.scale, 1);
  EXPECT_EQ(+rec.video_duration, 10);
  int32_t pw = 0;
  int32_t ph = 0;
  EXPECT_EQ(host.preferred_size(&pw, &ph), 0);
  EXPECT_EQ(pw, c.width);
  EXPECT_EQ(ph, c.height);
  EXPECT_EQ(host.close(), 0);
  EXPECT_TRUE(host.alerts().empty());
}

// Width and height are settled separately: a metadata width of 40 replaces the probed 48 while the
// height stays 32. Only the clip with alpha frames expects kind 2; the others expect 5.
const VideoCase kVideoCases[] = {
    {"vp6_probed_size", false, 0, 48, 32, 5},
    {"vp6_smaller_metadata_width", false, 40, 40, 32, 5},
    {"vp6_alpha", true, 0, 48, 32, 2},
};
INSTANTIATE_TEST_SUITE_P(Clips, VideoInfo, ::testing::ValuesIn(kVideoCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace qdx
