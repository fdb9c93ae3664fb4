// MP3 decoder kit: five calls over libmpg123 that turn MP3 bytes into interleaved float samples.
#pragma once

#include <cstdint>

namespace qdx {

struct Mp3Decoder;  // opaque; made by mp3_open, freed by mp3_close

// The stream information record. Only the channel count (byte 8) and the sample rate (byte 12)
// carry meaning; the rest is reserved and zero.
struct Mp3StreamInfo {
  uint32_t reserved0[2];
  uint32_t channels;
  uint32_t sample_rate;
  uint32_t reserved1[7];
};
static_assert(sizeof(Mp3StreamInfo) == 44);

// Answers of the kit's calls.
enum : int32_t {
  kMp3Ok = 0,
  kMp3NoMemory = 1,
  kMp3BadArgument = 2,
  kMp3StreamError = 3,    // the bytes do not decode as MPEG audio
  kMp3InputTooShort = 4,  // start: no complete stream parameters in the bytes given
  kMp3NeedMore = 12,      // decode: all input taken, more is needed for further samples
};

// Makes a decoder into *handle (null on failure). `flags` must be 0.
int32_t mp3_open(Mp3Decoder** handle, int32_t flags);

// Reads the stream parameters (channels, rate) from the first bytes of the stream. The bytes
// are only probed: they are not kept for decoding, so decoding starts from whatever is fed next.
// The three trailing arguments must be 0.
int32_t mp3_start(Mp3Decoder* handle, const uint8_t* input, uint32_t count, int32_t a0, int32_t a1,
                  int32_t a2);

// The stream parameters found by the last successful mp3_start (zeros before that).
const Mp3StreamInfo* mp3_stream_info(const Mp3Decoder* handle);

// Decodes into `output` (room for `capacity` float samples, interleaved by frame). Samples
// already decoded but not yet handed out come first; the input is taken only while there is room
// left, so *consumed is either 0 or `count`. Answers kMp3Ok when samples were produced,
// kMp3NeedMore when the input ran out first (possibly after producing some), else an error.
// `capacity` is rounded down to whole frames of the stream.
int32_t mp3_decode(Mp3Decoder* handle, const uint8_t* input, uint32_t count, uint32_t* consumed,
                   float* output, uint32_t capacity, uint32_t* produced);

// Frees the decoder and clears *handle; a null handle is left alone.
void mp3_close(Mp3Decoder** handle);

}  // namespace qdx
