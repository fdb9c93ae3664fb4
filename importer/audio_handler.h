// Buffered audio converter: serves requests for float samples per channel from a block that a
// sample source refills.
#pragma once

#include <cstdint>
#include <vector>

namespace qdx {

// Codes of the raw sample formats a source may deliver.
enum AudioSampleType : int32_t {
  kSampleS8 = 1,
  kSampleU8 = 2,
  kSampleS16LE = 3,
  kSampleS24LE = 4,
  kSampleS32LE = 5,
  kSampleF32 = 6,
  kSampleF64 = 7,
  kSampleS16BE = 8,
  kSampleS24BE = 9,
  kSampleS32BE = 10,
  kSampleF32BE = 11,
};

// Bytes of one raw sample of `type`, or 0 for an unknown code.
int32_t audio_sample_bytes(int32_t type);

// Converts `count` raw samples of `type` to float. Answers false for an unknown type.
bool audio_convert_samples(int32_t type, const uint8_t* raw, float* out, uint32_t count);

enum : uint32_t { kAudioSequential = 1u };  // AudioHandler::flags bit 0

// Answers of AudioHandler::serve beyond the source's own.
enum : int32_t {
  kAudioDone = 0,
  kAudioPastEnd = 1,     // position beyond the end, or no audio configured
  kAudioBadRequest = 3,  // negative or absurd count, no buffers
  kAudioDecodeFailed = 11,
  kAudioNothingDelivered = 38,
};

struct AudioHandler;

// The sample source: delivers up to `frames_wanted` frames, interleaved, in the handler's raw
// format into `raw` (for native floats that is the block itself, which skips a copy), and
// their number into *frames_got. Answers 0 or an error code.
using AudioSource = int32_t (*)(void* owner, AudioHandler& handler, int64_t position,
                                int32_t frames_wanted, uint8_t* raw, int32_t* frames_got);

struct AudioHandler {
  int64_t total_frames = -1;  // -1 until configured
  int32_t channels = 0;
  int32_t out_channels = 0;
  int32_t bytes_per_sample = 0;
  int32_t sample_type = 0;
  uint32_t flags = 0;
  int32_t block_frames = 0;
  int32_t block_samples = 0;
  int64_t block_position = INT64_MIN;  // no request reaches it before the first refill
  int64_t running_position = -1;
  AudioSource source = nullptr;
  void* owner = nullptr;  // first argument of `source`
  std::vector<uint8_t> raw;
  std::vector<float> block;
  int32_t max_channels = 6;

  // Sets the format and length and empties the block. Answers false (and leaves the handler
  // unconfigured) for a channel count, sample type or raw size that cannot hold one frame.
  bool configure(int32_t channel_count, int32_t sample_bytes, int32_t type, int64_t frames,
                 int32_t raw_bytes, uint32_t mode, AudioSource src, void* src_owner);

  bool configured() const { return total_frames >= 0 && source != nullptr && block_samples > 0; }

  // Frames the block can hold.
  int32_t capacity_frames() const { return channels > 0 ? block_samples / channels : 0; }

  // Writes `count` frames from `position` into buffers[0 .. out_channels-1], zeros past the end.
  // Answers 0, 1 (position beyond the end or nothing configured), 3 (count negative or no
  // buffers), 11 (a block could not be converted), 38 (the source delivered nothing) or the
  // source's own nonzero answer.
  int32_t serve(int64_t position, int32_t count, float* const* buffers);
};

}  // namespace qdx
