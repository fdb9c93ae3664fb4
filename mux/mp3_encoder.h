// MP3 encoding of 16-bit PCM, split into whole MP3 frames whose bytes are kept as encoded.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "mux/qdx_writer.h"

namespace qdx::mux {

struct Mp3Frame {
  std::vector<uint8_t> bytes;  // one frame, header included
  uint32_t samples = 0;        // sample frames per channel it decodes to
};

struct Mp3Stream {
  uint32_t sample_rate = 0;
  uint32_t channels = 0;
  // Samples the encoder put before the input (its look-ahead) and after it (to fill the last
  // frame), as the encoder reports them.
  uint32_t encoder_delay = 0;
  uint32_t padding = 0;
  // With an info frame first (which decodes to nothing), the samples a decoder that reads it
  // drops from the start of its output: the encoder's delay and the decoder's own filter delay.
  // Such a decoder then delivers the input from its first sample, and no more than the input.
  uint32_t lead = 0;
  std::vector<Mp3Frame> frames;
  // All frame bytes in order, as a decoder of the whole stream would read them.
  std::vector<uint8_t> concatenated() const;
};

// Length in bytes of the MP3 frame whose header starts at `p`, or 0 when no valid Layer III
// frame header is there.
uint32_t mp3_frame_length(std::span<const uint8_t> p);

class Mp3Encoder {
 public:
  // Constant bit rate in kbit/s. With `info_frame` the stream begins with an info frame holding
  // the frame count, the encoder's delay and its padding, so that a decoder can trim both.
  // Throws std::runtime_error when the encoder refuses the setup.
  Mp3Encoder(uint32_t sample_rate, uint32_t channels, uint32_t kbps = 128, bool info_frame = false);
  ~Mp3Encoder();
  Mp3Encoder(const Mp3Encoder&) = delete;
  Mp3Encoder& operator=(const Mp3Encoder&) = delete;

  // Encodes all of `pcm` (interleaved, `channels` per frame) and flushes the encoder.
  Mp3Stream encode(std::span<const int16_t> pcm);

 private:
  void* lame_ = nullptr;
  uint32_t sample_rate_;
  uint32_t channels_;
  bool info_frame_;
};

// Filter delay, in samples, that a decoder adds to the encoder's delay; a decoder reading an
// info frame drops both from the start of its output.
inline constexpr uint32_t kMp3DecoderDelay = 529;

// MP3 of a tone in one call.
Mp3Stream encode_mp3(std::span<const int16_t> pcm, uint32_t sample_rate, uint32_t channels,
                     uint32_t kbps = 128, bool info_frame = false);

// Groups frames `per_tag` at a time into audio-tag data (the bytes after the sound byte).
std::vector<std::vector<uint8_t>> pack_frames(const Mp3Stream& stream, uint32_t per_tag);

}  // namespace qdx::mux

namespace qdx::mux {

// Audio-tag data of `per_tag` frames each with the timestamp of its first sample as decoded
// (after the stream's `lead`; from `start_ms` on), for writers that interleave audio with video
// by timestamp.
struct Mp3TagData {
  uint32_t timestamp = 0;
  std::vector<uint8_t> data;  // the bytes after the sound byte
};
std::vector<Mp3TagData> mp3_tags(const Mp3Stream& stream, uint32_t per_tag, uint32_t start_ms = 0);

// Writes the stream as MP3 audio tags of `per_tag` frames each, timestamped by the position
// of their first sample, starting at `start_ms`. Answers the timestamps written.
std::vector<uint32_t> write_mp3_tags(QdxWriter& writer, const Mp3Stream& stream, uint32_t per_tag,
                                     uint32_t start_ms = 0);

}  // namespace qdx::mux
