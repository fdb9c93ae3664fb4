// Buffered audio converter: block refills from the sample source, raw-to-float conversion and
// the per-channel copy of a request.
#include "importer/audio_handler.h"

#include <algorithm>
#include <cstring>

namespace qdx {

namespace {

// Turns raw samples of several widths and byte orders into floats and hands them out in one buffer
// per channel. A successful configure fixes the format and sizes the block; until then serve
// delivers nothing. serve copies what the block holds, asks the source for more when that runs
// out, converts it and repeats until the request is met. The block outlives the request, so the
// next one can start from frames left in it.
uint32_t load_le(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

uint32_t load_be(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

// The bit pattern of a 32-bit signed value (left-aligned samples keep their sign this way).
int32_t as_signed(uint32_t v) { return static_cast<int32_t>(v); }

// Full negative scale maps to exactly -1.0 and the positive peak stays just below 1: for 8 bits,
// -128 gives -1.0 and 127 gives 0.9921875.
constexpr float kScale8 = 1.0f / 128.0f;
constexpr float kScale16 = 1.0f / 32768.0f;
constexpr float kScale32 = 1.0f / 2147483648.0f;

template <typename Load>
void convert_loop(const uint8_t* raw, float* out, uint32_t count, int bytes, Load load) {
  for (uint32_t i = 0; i < count; ++i) out[i] = load(raw + static_cast<size_t>(i) * bytes);
}

}  // namespace

int32_t audio_sample_bytes(int32_t type) {
  switch (type) {
    case kSampleS8:
    case kSampleU8: return 1;
    case kSampleS16LE:
    case kSampleS16BE: return 2;
    case kSampleS24LE:
    case kSampleS24BE: return 3;
    case kSampleS32LE:
    case kSampleS32BE:
    case kSampleF32:
    case kSampleF32BE: return 4;
    case kSampleF64: return 8;
    default: return 0;
  }
}

bool audio_convert_samples(int32_t type, const uint8_t* raw, float* out, uint32_t count) {
  switch (type) {
    case kSampleS8:
      convert_loop(raw, out, count, 1, [](const uint8_t* p) {
        return static_cast<float>(static_cast<int8_t>(p[0])) * kScale8;
      });
      return true;
    case kSampleU8:
      convert_loop(raw, out, count, 1, [](const uint8_t* p) {
        // Unsigned samples are centred on 128: 0 gives -1.0, 128 gives silence.
        return static_cast<float>(int32_t{p[0]} - 128) * kScale8;
      });
      return true;
    case kSampleS16LE:
      convert_loop(raw, out, count, 2, [](const uint8_t* p) {
        return static_cast<float>(static_cast<int16_t>(load_le(p, 2))) * kScale16;
      });
      return true;
    case kSampleS16BE:
      convert_loop(raw, out, count, 2, [](const uint8_t* p) {
        return static_cast<float>(static_cast<int16_t>(load_be(p, 2))) * kScale16;
      });
      return true;
    case kSampleS24LE:
      convert_loop(raw, out, count, 3, [](const uint8_t* p) {
        // The shift moves the 24-bit sign into bit 31, so the 32-bit scale applies: 0x800000
        // becomes 0x80000000, which is -1.0.
        return static_cast<float>(as_signed(load_le(p, 3) << 8)) * kScale32;
      });
      return true;
    case kSampleS24BE:
      convert_loop(raw, out, count, 3, [](const uint8_t* p) {
        return static_cast<float>(as_signed(load_be(p, 3) << 8)) * kScale32;
      });
      return true;
    case kSampleS32LE:
      convert_loop(raw, out, count, 4, [](const uint8_t* p) {
        return static_cast<float>(as_signed(load_le(p, 4))) * kScale32;
      });
      return true;
    case kSampleS32BE:
      convert_loop(raw, out, count, 4, [](const uint8_t* p) {
        return static_cast<float>(as_signed(load_be(p, 4))) * kScale32;
      });
      return true;
    case kSampleF32:
      if (count != 0) std::memcpy(out, raw, static_cast<size_t>(count) * sizeof(float));
      return true;
    case kSampleF32BE:
      convert_loop(raw, out, count, 4, [](const uint8_t* p) {
        const uint32_t bits = load_be(p, 4);
        float f;
        // Copies the bit pattern; a cast would convert the integer's value instead.
        std::memcpy(&f, &bits, sizeof f);
        return f;
      });
      return true;
    case kSampleF64:
      convert_loop(raw, out, count, 8, [](const uint8_t* p) {
        double d;
        std::memcpy(&d, p, sizeof d);
        return static_cast<float>(d);
      });
      return true;
    default: return false;
  }
}

bool AudioHandler::configure(int32_t channel_count, int32_t sample_bytes, int32_t type,
                             int64_t frames, int32_t raw_bytes, uint32_t mode, AudioSource src,
                             void* src_owner) {
  // Clearing the old setup first means that every early return below leaves configured() false.
  total_frames = -1;
  block_frames = 0;
  block_samples = 0;
  block_position = INT64_MIN;
  running_position = -1;
  raw.clear();
  block.clear();
  if (channel_count <= 0 || sample_bytes <= 0 || audio_sample_bytes(type) != sample_bytes ||
      raw_bytes <= 0 || frames < 0 || src == nullptr) {
    return false;
  }
  const int64_t frame_bytes = int64_t{channel_count} * sample_bytes;
  // Only whole frames count: 1000 raw bytes of three 16-bit channels (6 bytes a frame) give 166
  // frames, so block_samples becomes 498.
  const int64_t capacity = raw_bytes / frame_bytes;
  if (capacity == 0) return false;
  channels = channel_count;
  // Limits only the buffers written; the block still interleaves all source channels.
  out_channels = std::min(channels, max_channels);
  bytes_per_sample = sample_bytes;
  sample_type = type;
  flags = mode;
  block_samples = static_cast<int32_t>(capacity * channel_count);
  source = src;
  owner = src_owner;
  raw.assign(static_cast<size_t>(raw_bytes), 0);
  block.assign(static_cast<size_t>(block_samples), 0.0f);
  // Set last, so the handler stays unconfigured if one of the allocations above throws.
  total_frames = frames;
  return true;
}

int32_t AudioHandler::serve(int64_t position, int32_t count, float* const* buffers) {
  if (!configured()) return kAudioPastEnd;
  if (count < 0) return kAudioBadRequest;
  if (count > 0) {
    if (buffers == nullptr) return kAudioBadRequest;
    // Checked before any copying, so a missing buffer is refused with nothing written.
    for (int32_t c = 0; c < out_channels; ++c) {
      if (buffers[c] == nullptr) return kAudioBadRequest;
    }
  }

  int64_t p = position;
  // In sequential mode a position of 0 rewinds and any other is ignored in favour of where the
  // last request ended. Otherwise only a negative position continues from there.
  if ((flags & kAudioSequential) != 0) {
    if (p == 0) {
      running_position = 0;
    } else {
      p = running_position;
    }
  } else if (p < 0) {
    p = running_position;
  }
  // From here p >= -1, so total_frames - p cannot overflow.
  if (p > total_frames) return kAudioPastEnd;
  int64_t remaining = count;
  bool cut = false;
  // The request reaches the end, and what lies past it is zeroed after the loop. With 100 frames
  // in total, 20 wanted from 90 give 10 real frames and 10 of silence.
  if (remaining >= total_frames - p) {
    remaining = total_frames - p;
    cut = true;
  }

  const int32_t capacity = capacity_frames();
  size_t out_index = 0;
  while (remaining > 0) {
    // Serves from the block when it covers p. With frames 100 to 199 held, 100 frames from 150
    // take 50 here, then a refill at 200 supplies the other 50.
    if (p >= block_position && p < block_position + block_frames) {
      const int64_t offset = p - block_position;
      const int64_t n = std::min<int64_t>(remaining, block_frames - offset);
      const float* src = block.data() + static_cast<size_t>(offset) * static_cast<size_t>(channels);
      for (int32_t c = 0; c < out_channels; ++c) {
        float* dst = buffers[c] + out_index;
        const float* s = src + c;
        // Steps by the source's channel count, not out_channels, to pick one channel out of the
        // interleaved block.
        for (int64_t f = 0; f < n; ++f) dst[f] = s[static_cast<size_t>(f) * channels];
      }
      p += n;
      out_index += static_cast<size_t>(n);
      remaining -= n;
    }
    if (remaining == 0) break;

    block_position = p;
    block_frames = 0;  // a failed refill leaves no stale frames behind
    // Native floats need no conversion: the source fills the block itself.
    const bool direct = sample_type == kSampleF32;
    uint8_t* target = direct ? reinterpret_cast<uint8_t*>(block.data()) : raw.data();
    int32_t got = 0;
    const int32_t answer = source(owner, *this, p, capacity, target, &got);
    if (answer != 0) return answer;
    // A source that reports success without frames would otherwise keep this loop running forever.
    if (got <= 0) return kAudioNothingDelivered;
    // The block has room for capacity frames, so a larger reported count must not reach the
    // conversion or the copy.
    got = std::min(got, capacity);
    if (!direct &&
        !audio_convert_samples(sample_type, raw.data(), block.data(),
                               static_cast<uint32_t>(got) * static_cast<uint32_t>(channels))) {
      return kAudioDecodeFailed;
    }
    block_frames = got;
  }

  if (cut) {
    for (int32_t c = 0; c < out_channels; ++c) {
      std::fill(buffers[c] + out_index, buffers[c] + count, 0.0f);
    }
  }
  // Reached only on success, so after an error a continuing request starts again from the old
  // position. Silence does not advance it: p stops at total_frames.
  running_position = p;
  return kAudioDone;
}

}  // namespace qdx
