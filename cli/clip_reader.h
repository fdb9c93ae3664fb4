// A clip opened through the plug-in the way a host opens it, and its video as the plug-in
// reports it in the file information.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/clip_survey.h"

namespace qdx::hostemu {
class HostEmulator;
}

namespace qdx::cli {

// The video of a clip as the plug-in reports it in its file information.
struct ClipVideo {
  int32_t width = 0;
  int32_t height = 0;
  int32_t rate = 0;  // frames per second = rate / scale
  int32_t scale = 0;
  int64_t frames = 0;
  bool alpha = false;

  double frame_rate() const { return scale > 0 ? double(rate) / double(scale) : 0.0; }
  double seconds(int64_t index) const;  // start time of a frame
  int64_t ticks(int64_t index) const;   // the host time a host asks for that frame with
  double duration() const { return seconds(frames); }
};

// A clip opened through the plug-in the way a host opens it: load, open, file information.
class ClipReader {
 public:
  ClipReader();
  ~ClipReader();
  ClipReader(const ClipReader&) = delete;
  ClipReader& operator=(const ClipReader&) = delete;

  // Answers kExitOk, or prints one line naming the plug-in or the file and the reason and
  // answers the exit status.
  int open(const std::string& plugin, const std::string& path);
  const ClipVideo& video() const { return video_; }
  const std::string& path() const { return path_; }

  // The picture at host time `ticks` (selector 47) as B,G,R,A, top row first, without the
  // host frame's row padding. Answers the plug-in's result code, or 5 when it answered 0 but
  // handed over no frame of the clip's size.
  int32_t picture(int64_t ticks, std::vector<uint8_t>& bgra);

  hostemu::HostEmulator& host() { return *host_; }

  // The tag chain as the tool reads it beside the plug-in (frame timestamps, where it ends).
  const ClipSurvey& survey() const { return survey_; }
  // The video entry the plug-in delivers at host time `ticks` and its timestamp in ms from the
  // first entry; -1 when the tool could not read the entries.
  int64_t entry_at(int64_t ticks) const;
  int64_t entry_ms(int64_t entry) const;
  // The host's ticks per frame for this clip, as the plug-in derives them.
  int64_t ticks_per_frame() const;

 private:
  std::unique_ptr<hostemu::HostEmulator> host_;
  ClipVideo video_;
  std::string path_;
  ClipSurvey survey_;
};

// "frame N at m:ss.cc was not delivered (reason)" for a request the plug-in answered with
// `result`.
std::string frame_reason(const ClipReader& clip, int64_t index, int32_t result);

}  // namespace qdx::cli
