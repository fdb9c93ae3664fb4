// An MP3 stream with an info frame first: the frame decodes to nothing, the stream's lead is the
// encoder's delay with the decoder's, and tag timestamps count the samples as decoded.
#include <gtest/gtest.h>

#include "mux/mp3_encoder.h"
#include "synth/tone.h"

namespace qdx::mux {
namespace {

TEST(Mp3InfoFrame, LeadsTheStreamAndShiftsTagTimestamps) {
  const std::vector<int16_t> pcm = make_tone(ToneSpec{.sample_rate = 44100, .frames = 44100});
  const Mp3Stream plain = encode_mp3(pcm, 44100, 2, 128, false);
  const Mp3Stream info = encode_mp3(pcm, 44100, 2, 128, true);
  EXPECT_EQ(plain.lead, 0u);
  EXPECT_GT(info.encoder_delay, 0u);
  EXPECT_EQ(info.lead, info.encoder_delay + kMp3DecoderDelay);
  ASSERT_EQ(info.frames.size(), plain.frames.size() + 1);
  EXPECT_EQ(info.frames[0].samples, 0u);
  // Encoder delay, input and padding fill the audio frames exactly.
  EXPECT_EQ(uint64_t{info.encoder_delay} + 44100 + info.padding,
            uint64_t{1152} * plain.frames.size());
  const std::vector<Mp3TagData> tags = mp3_tags(info, 4);
  ASSERT_GE(tags.size(), 3u);
  EXPECT_EQ(tags[0].timestamp, 0u);
  // The second tag starts after the info frame and three audio frames, less the lead.
  EXPECT_EQ(tags[1].timestamp, (3 * 1152 - info.lead) * 1000 / 44100);
}

}  // namespace
}  // namespace qdx::mux
