// Audio test clips: tones encoded to MP3 with the project's encoder, packed into QDX files, and
// the reference decoding of the same MP3 bytes by libmpg123 on its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mux/mp3_encoder.h"
#include "tests/support/plugin.h"
#include "tests/support/temp_file.h"

namespace qdx::test {

struct ClipSpec {
  uint32_t sample_rate = 44100;
  uint32_t channels = 2;
  uint32_t frames = 44100;  // PCM frames of the tone
  uint32_t per_tag = 1;     // MP3 frames per audio tag
  uint32_t kbps = 128;
  bool duration_meta = true;  // onMetaData carries the duration of the decoded audio
  double duration_pad = 0.0;  // seconds added to that duration (silence past the end)
  uint32_t filler_tags = 0;   // tags of the skipped type after each audio tag
};

struct Clip {
  mux::Mp3Stream stream;
  std::vector<uint8_t> file;     // the QDX file
  std::vector<float> reference;  // libmpg123's own decoding of stream.concatenated(), interleaved
  uint32_t channels = 0;
};

Clip make_clip(const ClipSpec& params);

// Decodes MP3 bytes with libmpg123 from a memory reader, default flags, float output.
std::vector<float> reference_decode(const std::vector<uint8_t>& mp3);

}  // namespace qdx::test
