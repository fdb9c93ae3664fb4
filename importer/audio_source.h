// The sample source of the audio handler: decodes the indexed MP3 payloads in order.
#pragma once

#include <cstdint>

namespace qdx {

class ImporterQDX;

// Delivers up to `frames_wanted` frames of `audio_channels` interleaved float samples into
// `output`, decoding the next MP3 payloads of the audio index. Past the end of a completely
// scanned index it delivers silence. Answers 0, 4 (the input block could not be made or grown)
// or 11 (decoding or reading failed, or the index ended before the scan did).
int32_t read_samples(ImporterQDX& q, int32_t frames_wanted, float* output, int32_t* frames_got);

}  // namespace qdx
