// Audio through the plug-in (selector 25) when the audio tags are far apart in the chain.
#include <gtest/gtest.h>

#include <vector>

#include "mux/mp3_encoder.h"
#include "synth/tone.h"
#include "tests/importer/audio_fixture.h"
#include "tests/importer/session_fixture.h"

namespace qdx::hosted {
namespace {

using test::reference_decode;

// More than one index extension's worth of video tags between two audio tags: the source
// reads on until the audio resumes, without a gap and without failing the request.
TEST(AudioDelivery, AcrossAStretchOfVideoLongerThanOneIndexExtension) {
  ToneSpec tone;
  tone.channels = 2;
  tone.frames = 44100;
  const mux::Mp3Stream mp3 = mux::encode_mp3(make_tone(tone), 44100, 2);
  const std::vector<float> reference = reference_decode(mp3.concatenated());
  ASSERT_GT(reference.size(), 80000u);

  IdFrames frames;
  const std::vector<uint8_t> key = frames.frame(0, true);
  const std::vector<std::vector<uint8_t>> tags = mux::pack_frames(mp3, 2);
  const uint8_t sound = mux::mp3_sound_byte(44100, 2);
  mux::QdxWriter w;
  for (size_t i = 0; i < 5; ++i) w.audio(0, sound, tags[i]);
  // 1200 frames 1 ms apart: 1.2 s of video, 1.2 s of audio reported.
  for (uint32_t i = 0; i < 1200; ++i) w.video_vp6(i, true, key);
  for (size_t i = 5; i < tags.size(); ++i) w.audio(0, sound, tags[i]);
  w.finish();
  TempFile file("stretch.qdx", w.bytes());
  Session s(file.path());
  ASSERT_EQ(s.info, 0);
  ASSERT_EQ(+s.record.has_audio, 1);
  const int64_t total = s.record.audio_frames;
  ASSERT_GE(total * 2, int64_t(reference.size()));

  std::vector<float> got;
  std::vector<float> left(4096);
  std::vector<float> right(4096);
  float* buffers[2] = {left.data(), right.data()};
  for (int64_t position = 0; position < total; position += 4096) {
    const auto count = static_cast<int32_t>(std::min<int64_t>(4096, total - position));
    ASSERT_EQ(s.host.audio(position, count, buffers), 0) << "at frame " << position;
    for (int32_t i = 0; i < count; ++i) {
      got.push_back(left[size_t(i)]);
      got.push_back(right[size_t(i)]);
    }
  }
  ASSERT_EQ(got.size(), size_t(total) * 2);
  EXPECT_TRUE(std::equal(reference.begin(), reference.end(), got.begin()));
  EXPECT_TRUE(std::all_of(got.begin() + std::ptrdiff_t(reference.size()), got.end(),
                          [](float v) { return v == 0.0f; }));
}

}  // namespace
}  // namespace qdx::hosted
