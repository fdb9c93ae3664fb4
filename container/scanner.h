// Header check with the backward search for the last video timestamp, and the incremental
// tag scanner that builds the video and audio indices.
#pragma once

#include <cstdint>

#include "container/scan_state.h"

namespace qdx {

class File;

// What a scan hands, within the same call, to the object that owns the file's streams: the
// first key frame (to make the video decoders and probe the frame size) and the first MP3 audio
// (to set up MP3 decoding).
class ScanEvents {
 public:
  virtual ~ScanEvents() = default;

  // The first key frame names VP6 (codec 4) or VP6 with alpha (codec 5): make the decoders for
  // it. Answers whether a decoder exists that can probe the frame size; false marks the video
  // unsupported.
  virtual bool open_video(uint8_t codec) = 0;
  // The frame of the first key frame that gives the frame size (`length` bytes, to the end of
  // the payload): 0 and the size, or nonzero when its header is refused.
  virtual int32_t probe_frame_size(const uint8_t* frame, uint32_t length, int32_t* width,
                                   int32_t* height) = 0;
  // Whether MP3 decoding is set up already.
  virtual bool has_mp3_decoder() const = 0;
  // Sets up MP3 decoding from the first `input_size` bytes of the indexed MP3 data: 0 success,
  // 4 the input was too small, anything else a failure that leaves no decoder behind.
  virtual int32_t setup_mp3(uint32_t input_size) = 0;
};

// Everything of the importer object that a scan reads or changes.
struct ScanContext {
  File* file = nullptr;  // null while the object has no open file
  ScanState* state = nullptr;
  StreamMetadata* meta = nullptr;
  // Null: no decoder can be made (video is unsupported) and MP3 cannot be set up.
  ScanEvents* events = nullptr;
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
