// MP3 tones: whole frames kept byte for byte, decodable by libmpg123 as encoded.
#include <gtest/gtest.h>
#include <mpg123.h>

#include <cmath>

#include "mux/mp3_encoder.h"
#include "mux/qdx_writer.h"
#include "synth/tone.h"

namespace qdx::mux {
namespace {

// What decode_all gathers from a stream: the format libmpg123 announced last, and the samples of
// all channels interleaved, so their number is frames times channels.
struct Decoded {
  long rate = 0;
  int channels = 0;
  std::vector<float> samples;
};

// Feeds the whole stream in the first call, then drains the decoder with empty input until it
// returns something other than MPG123_OK or MPG123_NEW_FORMAT, as it does once it needs more data.
Decoded decode_all(const std::vector<uint8_t>& bytes) {
  Decoded d;
  mpg123_handle* h = mpg123_new(nullptr, nullptr);
  EXPECT_NE(h, nullptr);
  // Float output has to be forced before the feed is opened; the loop below reads the output
  // buffer as floats.
  mpg123_param(h, MPG123_ADD_FLAGS, MPG123_FORCE_FLOAT, 0.0);
  mpg123_open_feed(h);
  std::vector<unsigned char> out(1 << 16);
  size_t done = 0;
  int r = mpg123_decode(h, bytes.data(), bytes.size(), out.data(), out.size(), &done);
  for (;;) {
    // A format change is a notice and not an end: the rate and channels are picked up here and the
    // loop goes on.
    if (r == MPG123_NEW_FORMAT) {
      int enc = 0;
      mpg123_getformat(h, &d.rate, &d.channels, &enc);
    }
    const float* f = reinterpret_cast<const float*>(out.data());
    d.samples.insert(d.samples.end(), f, f + done / sizeof(float));
    // Tested only after the append, so samples that arrive together with the final status are
    // kept.
    if (r != MPG123_OK && r != MPG123_NEW_FORMAT) break;
    r = mpg123_decode(h, nullptr, 0, out.data(), out.size(), &done);
  }
  mpg123_delete(h);
  return d;
}

TEST(Mp3, TonesEncodeToWholeFramesThatDecodeAsEncoded) {
  struct Case {
    uint32_t rate;
    uint32_t channels;
    uint32_t per_frame;
  } cases[] = {{44100, 1, 1152}, {44100, 2, 1152}, {22050, 1, 576}, {22050, 2, 576}};
  for (const auto& c : cases) {
    ToneSpec tone;
    tone.sample_rate = c.rate;
    tone.channels = c.channels;
    // Half a second does not fill whole MP3 frames: 22050 / 1152 is 19.1, so the encoder must pad
    // the last one.
    tone.frames = c.rate / 2;
    tone.frequencies = {440.0, 554.37, 659.25};  // a chord
    const auto pcm = make_tone(tone);
    ASSERT_EQ(pcm.size(), size_t{tone.frames} * c.channels);
    const Mp3Stream s = encode_mp3(pcm, c.rate, c.channels, 64);
    ASSERT_FALSE(s.frames.empty());
    size_t total = 0;
    for (const auto& f : s.frames) {
      // The length computed from the header must match the bytes held, which shows that each entry
      // is exactly one whole frame.
      EXPECT_EQ(mp3_frame_length(f.bytes), f.bytes.size());
      EXPECT_EQ(f.samples, c.per_frame);
      total += f.samples;
    }
    EXPECT_GE(total, tone.frames) << "the flush keeps the last samples";

    const Decoded d = decode_all(s.concatenated());
    EXPECT_EQ(d.rate, static_cast<long>(c.rate));
    EXPECT_EQ(d.channels, int(c.channels));
    EXPECT_EQ(d.samples.size(), total * c.channels) << "every frame decodes";
    // The coding is lossy, so only the peak is bounded: loud enough not to be silence, and well
    // below full scale.
    float peak = 0;
    for (const float v : d.samples) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.3f) << c.rate << "/" << c.channels;
    EXPECT_LT(peak, 0.7f) << c.rate << "/" << c.channels;
  }
}

TEST(Mp3, FramesPackIntoAudioTags) {
  const auto pcm = make_tone({.sample_rate = 22050, .channels = 1, .frames = 22050});
  const Mp3Stream s = encode_mp3(pcm, 22050, 1, 32);
  const auto packed = pack_frames(s, 3);
  // Rounds up, as the last pack may hold fewer than three frames: 7 frames give (7 + 2) / 3 = 3
  // packs.
  EXPECT_EQ(packed.size(), (s.frames.size() + 2) / 3);
  std::vector<uint8_t> joined;
  for (const auto& p : packed) joined.insert(joined.end(), p.begin(), p.end());
  EXPECT_EQ(joined, s.concatenated());

  QdxWriter w;
  const auto stamps = write_mp3_tags(w, s, 3, 100);
  ASSERT_EQ(stamps.size(), packed.size());
  EXPECT_EQ(stamps[0], 100u);
  // Three frames of 576 samples are 1728; times 1000 over 22050 truncates to 78, so the second tag
  // is at 178 ms. Multiplying first keeps the milliseconds.
  EXPECT_EQ(stamps[1], 100u + 3 * 576 * 1000 / 22050);
  ASSERT_EQ(w.layout().size(), packed.size());
  // Only audio tags were written, so layout index 1 is the tag of packed[1]. Its payload is the
  // sound byte followed by the MP3 frames, hence the + 1 in the comparison below.
  const auto& t = w.layout()[1];
  EXPECT_EQ(w.bytes()[t.payload], mp3_sound_byte(22050, 1));
  EXPECT_EQ(mp3_sound_byte(22050, 1), 0x2A);
  EXPECT_EQ(mp3_sound_byte(44100, 2), 0x2F);
  EXPECT_TRUE(std::equal(packed[1].begin(), packed[1].end(),
                         w.bytes().begin() + static_cast<ptrdiff_t>(t.payload + 1)));
}

TEST(Mp3, FrameLengthRefusesWhatIsNotLayerThree) {
  // A length of 0 means refused. The first length is 144 * 128000 / 44100 = 417.9, truncated, and
  // padding adds one byte; MPEG-2 halves the factor: 72 * 32000 / 22050 gives 104. The last two
  // headers have a broken sync byte and only three bytes.
  struct Case {
    std::vector<uint8_t> header;
    uint32_t length;
  } cases[] = {
      {{0xFF, 0xFB, 0x90, 0x64}, 417},  // MPEG-1, 128 kbit/s, 44.1 kHz
      {{0xFF, 0xFB, 0x92, 0x64}, 418},  // padded
      {{0xFF, 0xF3, 0x40, 0xC4}, 104},  // MPEG-2, 32 kbit/s, 22.05 kHz
      {{0xFF, 0xFD, 0x90, 0x64}, 0},    // Layer II
      {{0xFF, 0xFB, 0xF0, 0x64}, 0},    // bit-rate index 15
      {{0xFF, 0xFB, 0x9C, 0x64}, 0},    // sample-rate index 3
      {{0xFF, 0xEB, 0x90, 0x64}, 0},    // reserved version
      {{0xFE, 0xFB, 0x90, 0x64}, 0},   {{0xFF, 0xFB, 0x90}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(mp3_frame_length(c.header), c.length);
}

}  // namespace
}  // namespace qdx::mux
