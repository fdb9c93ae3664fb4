// MP3 decoder kit over libmpg123 in feed mode, with float output.
#include "importer/mp3_kit.h"

#include <mpg123.h>

#include <cstddef>
#include <mutex>
#include <new>

namespace qdx {

struct Mp3Decoder {
  mpg123_handle* mh = nullptr;
  Mp3StreamInfo info{};
  // Bytes of one output frame (channels x 4) once the stream parameters are known.
  size_t frame_bytes = 0;
};

namespace {

constexpr int kMaxIdleCalls = 1 << 16;

void init_library() {
  static std::once_flag once;
  std::call_once(once, [] { mpg123_init(); });
}

// Accepts float output at every rate with the given channel layout. Limiting the layout to one
// channel count keeps the interleaving fixed when a stream switches between mono and stereo:
// the library then mixes or duplicates channels instead.
bool allow_float_output(mpg123_handle* mh, int channel_flags) {
  if (mpg123_format_none(mh) != MPG123_OK) return false;
  const long* rates = nullptr;
  size_t count = 0;
  mpg123_rates(&rates, &count);
  for (size_t i = 0; i < count; ++i) {
    if (mpg123_format(mh, rates[i], channel_flags, MPG123_ENC_FLOAT_32) != MPG123_OK) return false;
  }
  return true;
}

// Drops every byte fed so far and starts a fresh stream on the same handle.
bool restart_feed(mpg123_handle* mh) {
  mpg123_close(mh);
  return mpg123_open_feed(mh) == MPG123_OK;
}

}  // namespace

int32_t mp3_open(Mp3Decoder** handle, int32_t flags) {
  if (handle == nullptr) return kMp3BadArgument;
  *handle = nullptr;
  if (flags != 0) return kMp3BadArgument;
  init_library();
  auto* d = new (std::nothrow) Mp3Decoder;
  if (d == nullptr) return kMp3NoMemory;
  int err = MPG123_OK;
  d->mh = mpg123_new(nullptr, &err);
  // Tags carry whole frames, so a frame is decoded as soon as it is complete; without this the
  // library holds each frame back until it has seen the next header, and the last one never
  // comes out of a feed.
  const bool ready =
      d->mh != nullptr &&
      mpg123_param(d->mh, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_NO_READAHEAD, 0.0) == MPG123_OK &&
      allow_float_output(d->mh, MPG123_MONO | MPG123_STEREO) &&
      mpg123_open_feed(d->mh) == MPG123_OK;
  if (!ready) {
    if (d->mh != nullptr) mpg123_delete(d->mh);
    delete d;
    return kMp3NoMemory;
  }
  *handle = d;
  return kMp3Ok;
}

int32_t mp3_start(Mp3Decoder* handle, const uint8_t* input, uint32_t count, int32_t a0, int32_t a1,
                  int32_t a2) {
  if (handle == nullptr || (input == nullptr && count != 0) || a0 != 0 || a1 != 0 || a2 != 0) {
    return kMp3BadArgument;
  }
  mpg123_handle* mh = handle->mh;
  if (!restart_feed(mh) || !allow_float_output(mh, MPG123_MONO | MPG123_STEREO)) {
    return kMp3StreamError;
  }
  int32_t answer = kMp3Ok;
  long rate = 0;
  int channels = 0;
  int encoding = 0;
  if (count != 0 && mpg123_feed(mh, input, count) != MPG123_OK) {
    answer = kMp3StreamError;
  } else {
    // Parses up to the first audio frame header and no further.
    const int r = mpg123_getformat(mh, &rate, &channels, &encoding);
    if (r == MPG123_NEED_MORE) {
      answer = kMp3InputTooShort;
    } else if (r != MPG123_OK || rate <= 0 || (channels != 1 && channels != 2) ||
               encoding != MPG123_ENC_FLOAT_32) {
      answer = kMp3StreamError;
    }
  }
  // The probe bytes must not stay queued: decoding begins again from the first byte fed.
  if (!restart_feed(mh)) return kMp3StreamError;
  if (answer != kMp3Ok) return answer;
  if (!allow_float_output(mh, channels == 1 ? MPG123_MONO : MPG123_STEREO)) return kMp3StreamError;
  handle->info = Mp3StreamInfo{};
  handle->info.channels = static_cast<uint32_t>(channels);
  handle->info.sample_rate = static_cast<uint32_t>(rate);
  handle->frame_bytes = static_cast<size_t>(channels) * sizeof(float);
  return kMp3Ok;
}

const Mp3StreamInfo* mp3_stream_info(const Mp3Decoder* handle) {
  return handle != nullptr ? &handle->info : nullptr;
}

int32_t mp3_decode(Mp3Decoder* handle, const uint8_t* input, uint32_t count, uint32_t* consumed,
                   float* output, uint32_t capacity, uint32_t* produced) {
  if (consumed != nullptr) *consumed = 0;
  if (produced != nullptr) *produced = 0;
  if (handle == nullptr || consumed == nullptr || produced == nullptr ||
      (input == nullptr && count != 0) || (output == nullptr && capacity != 0)) {
    return kMp3BadArgument;
  }
  if (handle->frame_bytes == 0) return kMp3BadArgument;  // not started
  mpg123_handle* mh = handle->mh;
  const size_t room_bytes =
      static_cast<size_t>(capacity) * sizeof(float) / handle->frame_bytes * handle->frame_bytes;
  auto* out = reinterpret_cast<unsigned char*>(output);
  size_t filled = 0;
  bool fed = false;
  int32_t answer = kMp3Ok;
  // Bounds the calls that report success without output, so hostile bytes cannot spin forever.
  int idle = 0;
  for (;;) {
    if (filled == room_bytes) break;  // full: any input stays with the caller
    size_t done = 0;
    const int r = mpg123_read(mh, out + filled, room_bytes - filled, &done);
    filled += done;
    if (r == MPG123_OK || r == MPG123_NEW_FORMAT) {
      idle = done == 0 ? idle + 1 : 0;
      if (idle < kMaxIdleCalls) continue;
      answer = kMp3StreamError;
      break;
    }
    if (r == MPG123_NEED_MORE || r == MPG123_DONE) {
      if (!fed && count != 0) {
        if (mpg123_feed(mh, input, count) != MPG123_OK) {
          answer = kMp3StreamError;
          break;
        }
        fed = true;
        *consumed = count;
        continue;
      }
      answer = kMp3NeedMore;
      break;
    }
    answer = kMp3StreamError;
    break;
  }
  *produced = static_cast<uint32_t>(filled / sizeof(float));
  return answer;
}

void mp3_close(Mp3Decoder** handle) {
  if (handle == nullptr || *handle == nullptr) return;
  mpg123_delete((*handle)->mh);
  delete *handle;
  *handle = nullptr;
}

}  // namespace qdx
