// Frames of a clip as a host sees them, asked for through the plug-in at host times and
// written as PNG or raw B,G,R,A files.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cli/clip_reader.h"

namespace qdx::cli {

enum class PictureFormat { png, bgra };

struct ExportOptions {
  std::string dir;
  double start = 0;          // seconds; the first frame is the one on screen at that time
  int64_t start_frame = -1;  // when not negative, the first frame instead of `start`
  int64_t count = 0;         // frames to write; 0: up to the end
  int64_t every = 1;         // take every K-th frame
  PictureFormat format = PictureFormat::png;
  bool progress = true;
  // Sees each picture as the plug-in delivered it (B,G,R,A top row first), before it is written.
  std::function<void(int64_t index, const std::vector<uint8_t>& bgra)> on_frame;
};

struct WrittenFrame {
  int64_t index = 0;
  double time = 0;            // seconds
  int64_t ticks = 0;          // the host time asked for
  int64_t entry = -1;         // the video tag the plug-in delivered for it (-1: unknown)
  int64_t timestamp_ms = -1;  // that tag's time from the first video tag, ms
  std::string path;
};

// The frame numbers `start`, `count` and `every` pick, beginning with the frame on screen at
// `start` (the one whose time span holds it); empty when the start lies at or beyond the end.
std::vector<int64_t> select_frames(const ClipVideo& video, double start, int64_t count,
                                   int64_t every);

// Writes frame_NNNNNN.png (or .bgra) into the directory for each selected frame, in order, one
// request per frame. Answers kExitOk, or prints one line and answers the exit status; files
// written before a failure stay and are listed in `written`.
int export_frames(ClipReader& clip, const ExportOptions& options,
                  std::vector<WrittenFrame>& written);

}  // namespace qdx::cli
