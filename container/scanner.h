// Header check with the backward search for the last video timestamp, and the incremental
// tag scanner that builds the video and audio indices.
#pragma once

#include <cstdint>
#include <functional>

#include "container/decoder_seam.h"
#include "container/scan_state.h"

namespace qdx {

class File;
struct Vp6Instance;

// Everything of the importer object that a scan reads or changes.
struct ScanContext {
  File* file = nullptr;  // null while the object has no open file
  ScanState* state = nullptr;
  StreamMetadata* meta = nullptr;
  Vp6Instance** colour_decoder = nullptr;  // made on the first key frame
  Vp6Instance** alpha_decoder = nullptr;   // made for VP6 with alpha only
  const DecoderOps* decoders = nullptr;    // null: vp6_decoder_ops()
  // MP3 set-up with an input of N bytes (0 success, 4 input too small, else failure);
  // reads `state->audio_index`. An empty function fails the set-up.
  std::function<int32_t(uint32_t)> setup_mp3;
  // Whether the object already holds an MP3 decoder.
  std::function<bool()> has_mp3_decoder;
};

// Checks the file header ("QDX"), sets `resume_position` to the header size and
// `last_video_timestamp` from the backward search. Answers 0, or 2 when it is not a QDX file
// (or `file` is null).
int32_t check_header(File* file, ScanState& state);

// Reads tags from `resume_position` until the video target or the audio target (0: none) is
// reached or the chain ends. Answers 0, or 2 when a read or seek failed (the scan is then
// complete with what was indexed) or there is no open file.
int32_t scan(const ScanContext& ctx, uint32_t video_target, uint32_t audio_target);

}  // namespace qdx
