// libmp3lame behind Mp3Encoder; the encoded bytes are cut into frames by their headers.
#include "mux/mp3_encoder.h"

#include <lame/lame.h>

#include <algorithm>
#include <stdexcept>

namespace qdx::mux {
namespace {

// Encodes 16-bit PCM to constant-bitrate MP3 through LAME and groups the frames into timed tags
// for a QdxWriter. The constructor configures LAME; encode() then feeds it the samples, flushes it
// and cuts the bytes into frames with mp3_frame_length. The resulting Mp3Stream holds each frame's
// sample count and the lead, from which mp3_tags works out the timestamps that write_mp3_tags
// writes and returns.
lame_global_flags* gf(void* p) { return static_cast<lame_global_flags*>(p); }

}  // namespace

// An info frame is included, since it is stored as an ordinary first entry.
std::vector<uint8_t> Mp3Stream::concatenated() const {
  std::vector<uint8_t> out;
  for (const auto& f : frames) out.insert(out.end(), f.bytes.begin(), f.bytes.end());
  return out;
}

// Needs only the four header bytes and gives 0 for a header it cannot measure. The length may
// exceed p.size(), so callers compare it with the bytes they have left.
uint32_t mp3_frame_length(std::span<const uint8_t> p) {
  if (p.size() < 4 || p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return 0;
  const uint32_t version = (p[1] >> 3) & 3;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
  const uint32_t layer = (p[1] >> 1) & 3;    // 1: Layer III
  const uint32_t bitrate_index = p[2] >> 4;
  const uint32_t rate_index = (p[2] >> 2) & 3;
  const uint32_t padding = (p[2] >> 1) & 1;
  // Version 1 and rate index 3 are reserved, and the latter would also index past kSampleRate.
  // Bitrate index 0 names no bitrate to compute a length from, and 15 is invalid.
  if (version == 1 || layer != 1 || bitrate_index == 0 || bitrate_index == 15 || rate_index == 3) {
    return 0;
  }
  static constexpr uint32_t kRate1[16] = {0,   32,  40,  48,  56,  64,  80,  96,
                                          112, 128, 160, 192, 224, 256, 320, 0};
  static constexpr uint32_t kRate2[16] = {0,  8,  16, 24,  32,  40,  48,  56,
                                          64, 80, 96, 112, 128, 144, 160, 0};
  static constexpr uint32_t kSampleRate[3] = {44100, 48000, 32000};
  const bool mpeg1 = version == 3;
  const uint32_t kbps = mpeg1 ? kRate1[bitrate_index] : kRate2[bitrate_index];
  uint32_t rate = kSampleRate[rate_index];
  // The table holds MPEG-1 rates; 44100 becomes 22050 for MPEG-2 and 11025 for MPEG-2.5.
  if (version == 2) rate /= 2;
  if (version == 0) rate /= 4;
  // Samples per frame over 8 bits: 1152 / 8 = 144 and 576 / 8 = 72. At 128 kbps and 44100 Hz, 144
  // * 128 * 1000 / 44100 gives 417 bytes, or 418 with padding.
  const uint32_t coeff = mpeg1 ? 144 : 72;
  return coeff * kbps * 1000 / rate + padding;
}

Mp3Encoder::Mp3Encoder(uint32_t sample_rate, uint32_t channels, uint32_t kbps, bool info_frame)
    : sample_rate_(sample_rate), channels_(channels), info_frame_(info_frame) {
  // Checked before lame_init, so there is no handle to release on this throw.
  if (channels < 1 || channels > 2) throw std::runtime_error("MP3 takes one or two channels");
  lame_global_flags* g = lame_init();
  if (g == nullptr) throw std::runtime_error("MP3 encoder not made");
  lame_ = g;
  lame_set_num_channels(g, static_cast<int>(channels));
  lame_set_in_samplerate(g, static_cast<int>(sample_rate));
  // The same rate in and out keeps LAME from resampling, so sample_rate_ holds for the encoded
  // frames too.
  lame_set_out_samplerate(g, static_cast<int>(sample_rate));
  lame_set_mode(g, channels == 1 ? MONO : JOINT_STEREO);
  lame_set_brate(g, static_cast<int>(kbps));
  lame_set_VBR(g, vbr_off);
  lame_set_bWriteVbrTag(g, info_frame ? 1 : 0);
  lame_set_quality(g, 5);
  // Applies the settings above, so it has to follow them. On failure the handle is closed here
  // because the destructor will not run.
  if (lame_init_params(g) < 0) {
    lame_close(g);
    lame_ = nullptr;
    throw std::runtime_error("MP3 encoder refused its parameters");
  }
}

Mp3Encoder::~Mp3Encoder() {
  if (lame_ != nullptr) lame_close(gf(lame_));
}

// Takes the whole sound in one call, because the flush ends the stream. Delay, padding and info
// frame are read after it, once the totals are settled.
Mp3Stream Mp3Encoder::encode(std::span<const int16_t> pcm) {
  const size_t frames = pcm.size() / channels_;
  // The flush writes behind the encoded bytes in this same buffer, so the size has to cover both.
  // 44100 frames get 55125 + 7200 + 16384 = 78709 bytes.
  std::vector<uint8_t> bytes(frames * 5 / 4 + 7200 + 16384);
  int n;
  if (channels_ == 2) {
    // The count is samples per channel, not the size of pcm. The cast is needed because LAME
    // declares this input non-const.
    n = lame_encode_buffer_interleaved(gf(lame_), const_cast<short*>(pcm.data()),
                                       static_cast<int>(frames), bytes.data(),
                                       static_cast<int>(bytes.size()));
  } else {
    // Mono hands its one channel over as both left and right.
    n = lame_encode_buffer(gf(lame_), pcm.data(), pcm.data(), static_cast<int>(frames),
                           bytes.data(), static_cast<int>(bytes.size()));
  }
  if (n < 0) throw std::runtime_error("MP3 encoding failed");
  size_t used = static_cast<size_t>(n);
  const int f =
      lame_encode_flush(gf(lame_), bytes.data() + used, static_cast<int>(bytes.size() - used));
  if (f < 0) throw std::runtime_error("MP3 flush failed");
  used += static_cast<size_t>(f);

  Mp3Stream out;
  out.sample_rate = sample_rate_;
  out.channels = channels_;
  out.encoder_delay = static_cast<uint32_t>(std::max(0, lame_get_encoder_delay(gf(lame_))));
  out.padding = static_cast<uint32_t>(std::max(0, lame_get_encoder_padding(gf(lame_))));
  if (info_frame_) {
    // The encoder left a blank frame first; the final one carries the counts known only now.
    std::vector<uint8_t> info(4096);
    const size_t info_size = lame_get_lametag_frame(gf(lame_), info.data(), info.size());
    // LAME returns the size it needs when the buffer is too small, hence the upper bound. The size
    // must also equal the first frame's length, or the copy would leave stale bytes or overwrite
    // the next frame.
    if (info_size == 0 || info_size > info.size() || info_size > used ||
        mp3_frame_length(std::span(bytes.data(), used)) != info_size)
      throw std::runtime_error("MP3 info frame not made");
    std::copy(info.begin(), info.begin() + static_cast<std::ptrdiff_t>(info_size), bytes.begin());
    out.lead = out.encoder_delay + kMp3DecoderDelay;
  }
  // Matches the 144 and 72 in mp3_frame_length: MPEG-1 covers the rates from 32000 up.
  const uint32_t per_frame = sample_rate_ >= 32000 ? 1152 : 576;
  size_t at = 0;
  while (at < used) {
    const uint32_t len = mp3_frame_length(std::span(bytes.data() + at, used - at));
    // A zero length would stall the loop, and one beyond the rest would copy past the used bytes.
    if (len == 0 || len > used - at) throw std::runtime_error("MP3 output not frame-aligned");
    out.frames.push_back(
        {std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                              bytes.begin() + static_cast<std::ptrdiff_t>(at + len)),
         per_frame});
    at += len;
  }
  // The info check above required a first frame, so front() exists. Zero samples keep it from
  // advancing the clock in mp3_tags.
  if (info_frame_) out.frames.front().samples = 0;  // read by the decoder, never played
  return out;
}

Mp3Stream encode_mp3(std::span<const int16_t> pcm, uint32_t sample_rate, uint32_t channels,
                     uint32_t kbps, bool info_frame) {
  Mp3Encoder enc(sample_rate, channels, kbps, info_frame);
  return enc.encode(pcm);
}

std::vector<std::vector<uint8_t>> pack_frames(const Mp3Stream& stream, uint32_t per_tag) {
  std::vector<std::vector<uint8_t>> tags;
  // A step of zero would never end the loop. Otherwise the last tag takes what remains: 10 frames
  // at 4 per tag make 4, 4 and 2.
  if (per_tag == 0) per_tag = 1;
  for (size_t i = 0; i < stream.frames.size(); i += per_tag) {
    std::vector<uint8_t> data;
    for (size_t j = i; j < i + per_tag && j < stream.frames.size(); ++j) {
      data.insert(data.end(), stream.frames[j].bytes.begin(), stream.frames[j].bytes.end());
    }
    tags.push_back(std::move(data));
  }
  return tags;
}

}  // namespace qdx::mux

#include "mux/qdx_writer.h"

namespace qdx::mux {

// Stamps each tag with the play time of its first sample, taken from the running sample total so
// that rounding does not add up from tag to tag.
std::vector<Mp3TagData> mp3_tags(const Mp3Stream& stream, uint32_t per_tag, uint32_t start_ms) {
  std::vector<Mp3TagData> tags;
  if (per_tag == 0) per_tag = 1;
  uint64_t sample = 0;
  for (size_t i = 0; i < stream.frames.size(); i += per_tag) {
    Mp3TagData t;
    // Samples within the lead stay at start_ms. With lead 1105, 44100 Hz, an info frame and two
    // frames per tag, tags begin at samples 0, 1152 and 3456, which gives 0, 1 and 53 ms after the
    // start.
    const uint64_t played = sample > stream.lead ? sample - stream.lead : 0;
    t.timestamp = static_cast<uint32_t>(start_ms + played * 1000 / stream.sample_rate);
    for (size_t j = i; j < i + per_tag && j < stream.frames.size(); ++j) {
      t.data.insert(t.data.end(), stream.frames[j].bytes.begin(), stream.frames[j].bytes.end());
      sample += stream.frames[j].samples;
    }
    tags.push_back(std::move(t));
  }
  return tags;
}

std::vector<uint32_t> write_mp3_tags(QdxWriter& writer, const Mp3Stream& stream, uint32_t per_tag,
                                     uint32_t start_ms) {
  std::vector<uint32_t> stamps;
  // Rate and channels are fixed for a stream, so one byte serves all its tags.
  const uint8_t sound = mp3_sound_byte(stream.sample_rate, stream.channels);
  for (const Mp3TagData& t : mp3_tags(stream, per_tag, start_ms)) {
    writer.audio(t.timestamp, sound, t.data);
    stamps.push_back(t.timestamp);
  }
  return stamps;
}

}  // namespace qdx::mux
