// `qdx encode`: Y4M video (with an optional alpha Y4M and WAV audio) to a QDX file.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "vp6enc/enc_encoder.h"

namespace qdx::cli {

struct EncodeJob {
  std::string input;   // Y4M
  std::string output;  // QDX, "-" for standard output
  std::string audio;   // WAV, optional
  std::string alpha;   // Y4M whose luma is the alpha plane, optional
  uint32_t audio_kbps = 128;
  EncoderSettings video;  // width and height are taken from the input
  int32_t lookahead = 0;  // one pass: pictures analysed ahead of the one coded
  bool progress = true;
};

struct EncodeSummary {
  int32_t width = 0, height = 0;  // true picture size
  int64_t frames = 0;
  double frame_rate = 0;
  size_t bytes = 0;        // the whole file
  size_t video_bytes = 0;  // VP6 frames (colour and alpha)
  double psnr = 0;         // luma, of the whole clip
  int64_t audio_frames = 0;
  int32_t min_quantizer = 0, max_quantizer = 0;  // over the colour frames
};

// An output that cannot be created or written (exit status 4, where a refused input is 1).
struct OutputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Encodes the job; throws std::runtime_error with a one-line reason (OutputError for the
// output). The output ("-": standard output) is written only when everything else succeeded,
// and a file left incomplete by a failed write is removed.
EncodeSummary encode_clip(const EncodeJob& job);

}  // namespace qdx::cli
