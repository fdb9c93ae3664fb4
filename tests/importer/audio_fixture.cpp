// Audio test clips and the reference MP3 decoding.
#include "tests/importer/audio_fixture.h"

#include <mpg123.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "mux/qdx_writer.h"
#include "mux/script_value.h"
#include "synth/tone.h"
#include "tests/support/test_system.h"

namespace qdx::test {

namespace {

// Borrows the vector, which must outlive the mpg123 handle reading through it. pos stays between 0
// and the size, so the subtraction in read_cb cannot wrap.
struct MemoryReader {
  const std::vector<uint8_t>* bytes;
  size_t pos;
};

// Delivers what is left when fewer than n bytes remain; a return of 0 tells mpg123 that the input
// has ended.
mpg123_ssize_t read_cb(void* handle, void* buf, size_t n) {
  auto* r = static_cast<MemoryReader*>(handle);
  const size_t left = r->bytes->size() - r->pos;
  const size_t take = n < left ? n : left;
  if (take != 0) std::memcpy(buf, r->bytes->data() + r->pos, take);
  r->pos += take;
  return static_cast<mpg123_ssize_t>(take);
}

// Seeking to exactly the size is allowed and makes the next read return 0. A target outside the
// data returns -1 and leaves pos where it was.
off_t seek_cb(void* handle, off_t offset, int whence) {
  auto* r = static_cast<MemoryReader*>(handle);
  const auto size = static_cast<off_t>(r->bytes->size());
  off_t to = whence == SEEK_SET   ? offset
             : whence == SEEK_CUR ? static_cast<off_t>(r->pos) + offset
                                  : size + offset;
  if (to < 0 || to > size) return -1;
  r->pos = static_cast<size_t>(to);
  return to;
}

}  // namespace

// Throws only when no handle can be created; if the open fails, the result is an empty vector.
std::vector<float> reference_decode(const std::vector<uint8_t>& mp3) {
  mpg123_init();
  mpg123_handle* mh = mpg123_new(nullptr, nullptr);
  if (mh == nullptr) throw std::runtime_error("mpg123_new");
  mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
  // Clears the accepted output formats, so that only the float ones added in the loop remain and
  // the bytes read can be taken as floats.
  mpg123_format_none(mh);
  const long* rates = nullptr;
  size_t n = 0;
  mpg123_rates(&rates, &n);
  for (size_t i = 0; i < n; ++i) {
    mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
  }
  MemoryReader reader{&mp3, 0};
  mpg123_replace_reader_handle(mh, read_cb, seek_cb, nullptr);
  std::vector<float> out;
  if (mpg123_open_handle(mh, &reader) == MPG123_OK) {
    std::vector<float> buf(8192);
    for (;;) {
      size_t done = 0;
      const int r = mpg123_read(mh, buf.data(), buf.size() * sizeof(float), &done);
      // Append before looking at r: the call that ends the stream can still have delivered
      // samples. MPG123_NEW_FORMAT only announces the format, so the loop goes on.
      out.insert(out.end(), buf.begin(),
                 buf.begin() + static_cast<std::ptrdiff_t>(done / sizeof(float)));
      if (r != MPG123_OK && r != MPG123_NEW_FORMAT) break;
    }
  }
  mpg123_delete(mh);
  return out;
}

Clip make_clip(const ClipSpec& params) {
  Clip clip;
  clip.channels = params.channels;
  ToneSpec tone;
  tone.sample_rate = params.sample_rate;
  tone.channels = params.channels;
  tone.frames = params.frames;
  tone.frequencies = {440.0, 660.0};
  clip.stream = mux::encode_mp3(make_tone(tone), params.sample_rate, params.channels, params.kbps);
  clip.reference = reference_decode(clip.stream.concatenated());

  mux::QdxWriter w;
  if (params.duration_meta) {
    // Half a frame over the decoded length, so that the truncated product is that length.
    const size_t frames = clip.reference.size() / params.channels;
    const double decoded = static_cast<double>(frames) + 0.5;
    w.script(
        0,
        mux::OnMetaData().duration(decoded / params.sample_rate + params.duration_pad).payload());
  }
  const uint8_t sound = mux::mp3_sound_byte(params.sample_rate, params.channels);
  const std::vector<std::vector<uint8_t>> tags = mux::pack_frames(clip.stream, params.per_tag);
  uint64_t position = 0;
  size_t frame = 0;
  for (const std::vector<uint8_t>& data : tags) {
    // Computed from the running total, so rounding down never accumulates: with 1152-sample frames
    // at 44100 Hz, one per tag, the times are 0, 26, 52 and 78 ms.
    const auto ms = static_cast<uint32_t>(position * 1000 / params.sample_rate);
    w.audio(ms, sound, data);
    for (uint32_t i = 0; i < params.filler_tags; ++i) {
      const uint8_t filler[3] = {1, 2, 3};
      w.tag(mux::kTagSkipped, ms, filler);
    }
    // Advances by the MP3 frames this tag holds, which has to match the grouping of pack_frames;
    // the last tag may hold fewer than per_tag.
    for (uint32_t i = 0; i < params.per_tag && frame < clip.stream.frames.size(); ++i, ++frame) {
      position += clip.stream.frames[frame].samples;
    }
  }
  w.finish();
  clip.file = w.bytes();
  return clip;
}

}  // namespace qdx::test
