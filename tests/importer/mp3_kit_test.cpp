// The MP3 kit: stream parameters from a probe, piecewise decoding against libmpg123's own
// decoding of the whole stream, and hostile input.
#include "importer/mp3_kit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "mux/mp3_encoder.h"
#include "synth/tone.h"
#include "tests/importer/audio_fixture.h"

namespace qdx {
namespace {

struct Stream {
  std::vector<uint8_t> bytes;
  std::vector<float> reference;
};

Stream encode(uint32_t rate, uint32_t channels, uint32_t kbps, uint32_t frames) {
  ToneSpec tone;
  tone.sample_rate = rate;
  tone.channels = channels;
  tone.frames = frames;
  Stream s;
  s.bytes = mux::encode_mp3(make_tone(tone), rate, channels, kbps).concatenated();
  s.reference = test::reference_decode(s.bytes);
  return s;
}

struct KitHandle {
  KitHandle() { EXPECT_EQ(mp3_open(&h, 0), kMp3Ok); }
  ~KitHandle() { mp3_close(&h); }
  Mp3Decoder* h = nullptr;
};

// Feeds `bytes` in pieces of `piece` bytes, keeping what the kit does not take, with an output
// of `capacity` samples per call; answers every sample produced.
std::vector<float> decode_in_pieces(Mp3Decoder* h, const std::vector<uint8_t>& bytes, size_t piece,
                                    uint32_t capacity) {
  std::vector<float> got;
  std::vector<uint8_t> held;
  std::vector<float> out(capacity);
  size_t pos = 0;
  for (int guard = 0; guard < 1000000; ++guard) {
    const size_t take = std::min(piece, bytes.size() - pos);
    held.insert(held.end(), bytes.begin() + std::ptrdiff_t(pos),
                bytes.begin() + std::ptrdiff_t(pos + take));
    pos += take;
    uint32_t consumed = 0;
    uint32_t produced = 0;
    const int32_t r = mp3_decode(h, held.data(), uint32_t(held.size()), &consumed, out.data(),
                                 capacity, &produced);
    EXPECT_TRUE(r == kMp3Ok || r == kMp3NeedMore) << r;
    EXPECT_TRUE(consumed == 0 || consumed == held.size());
    held.erase(held.begin(), held.begin() + std::ptrdiff_t(consumed));
    got.insert(got.end(), out.begin(), out.begin() + std::ptrdiff_t(produced));
    if (pos == bytes.size() && held.empty() && produced == 0) break;
  }
  return got;
}

struct KitCase {
  uint32_t rate;
  uint32_t channels;
  uint32_t kbps;
  size_t piece;       // bytes fed per call
  uint32_t capacity;  // output samples per call
};

class Mp3Kit : public ::testing::TestWithParam<KitCase> {};

TEST_P(Mp3Kit, StartThenPiecewiseDecodeMatchesTheWholeStream) {
  const KitCase& c = GetParam();
  const Stream s = encode(c.rate, c.channels, c.kbps, c.rate / 3);
  ASSERT_FALSE(s.reference.empty());
  KitHandle k;
  // Probing takes bytes that are decoded again afterwards: none of them may stay queued.
  ASSERT_EQ(
      mp3_start(k.h, s.bytes.data(), uint32_t(std::min<size_t>(4096, s.bytes.size())), 0, 0, 0),
      kMp3Ok);
  const Mp3StreamInfo* info = mp3_stream_info(k.h);
  EXPECT_EQ(info->channels, c.channels);
  EXPECT_EQ(info->sample_rate, c.rate);

  const std::vector<float> got = decode_in_pieces(k.h, s.bytes, c.piece, c.capacity);
  ASSERT_EQ(got.size(), s.reference.size());
  EXPECT_EQ(std::memcmp(got.data(), s.reference.data(), got.size() * sizeof(float)), 0);
}

INSTANTIATE_TEST_SUITE_P(Streams, Mp3Kit,
                         ::testing::Values(KitCase{44100, 2, 128, 417, 8192},
                                           KitCase{44100, 1, 96, 1, 1152},  // byte by byte
                                           KitCase{22050, 2, 64, 5000, 7},  // odd capacity
                                           KitCase{22050, 1, 32, 100000, 576},
                                           KitCase{44100, 2, 320, 1044, 100000}));

TEST(Mp3KitStart, AnswersFourUntilAFrameFitsTheProbe) {
  const Stream s = encode(44100, 2, 320, 20000);  // frames of about 1044 bytes
  KitHandle k;
  EXPECT_EQ(mp3_start(k.h, s.bytes.data(), 0, 0, 0, 0), kMp3InputTooShort);
  EXPECT_EQ(mp3_start(k.h, s.bytes.data(), 1024, 0, 0, 0), kMp3InputTooShort);
  EXPECT_EQ(mp3_start(k.h, s.bytes.data(), 2048, 0, 0, 0), kMp3Ok);
  EXPECT_EQ(mp3_stream_info(k.h)->sample_rate, 44100u);
}

TEST(Mp3KitStart, HostileInput) {
  KitHandle k;
  std::vector<uint8_t> junk(4096);
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = uint8_t((i * 7919) >> 3);
  const int32_t r = mp3_start(k.h, junk.data(), uint32_t(junk.size()), 0, 0, 0);
  EXPECT_NE(r, kMp3Ok);
  // Without stream parameters there is nothing to decode into.
  float out[16];
  uint32_t consumed = 1;
  uint32_t produced = 1;
  EXPECT_EQ(mp3_decode(k.h, junk.data(), 16, &consumed, out, 16, &produced), kMp3BadArgument);
  EXPECT_EQ(consumed, 0u);
  EXPECT_EQ(produced, 0u);
  EXPECT_EQ(mp3_start(nullptr, junk.data(), 16, 0, 0, 0), kMp3BadArgument);
  EXPECT_EQ(mp3_stream_info(nullptr), nullptr);

  // Garbage after a good start decodes to nothing, without failing the caller's loop.
  const Stream s = encode(22050, 1, 32, 3000);
  ASSERT_EQ(mp3_start(k.h, s.bytes.data(), uint32_t(s.bytes.size()), 0, 0, 0), kMp3Ok);
  const int32_t d =
      mp3_decode(k.h, junk.data(), uint32_t(junk.size()), &consumed, out, 16, &produced);
  EXPECT_TRUE(d == kMp3NeedMore || d == kMp3StreamError) << d;
}

TEST(Mp3KitClose, FreesAndClearsTheHandle) {
  Mp3Decoder* h = nullptr;
  EXPECT_EQ(mp3_open(&h, 1), kMp3BadArgument);
  EXPECT_EQ(h, nullptr);
  ASSERT_EQ(mp3_open(&h, 0), kMp3Ok);
  ASSERT_NE(h, nullptr);
  mp3_close(&h);
  EXPECT_EQ(h, nullptr);
  mp3_close(&h);  // a cleared handle is left alone
  mp3_close(nullptr);
}

}  // namespace
}  // namespace qdx
