// Pictures of a clip as a host sees them: frames asked for through the plug-in at host times,
// written as PNG or raw B,G,R,A files, and a contact sheet of evenly spaced frames.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/png_out.h"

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

 private:
  std::unique_ptr<hostemu::HostEmulator> host_;
  ClipVideo video_;
  std::string path_;
};

// Check of a time option's text: empty when it is a number of seconds from 0 to 1e9, else the
// reason. Not-a-number and infinities are refused (a range check alone lets "nan" through).
std::string check_seconds(const std::string& text);

// "m:ss.cc", or "h:mm:ss.cc" from one hour on.
std::string format_time(double seconds);

// B,G,R,A pixels as an RGBA picture; without `alpha` every pixel is made opaque.
RgbaImage bgra_to_image(const std::vector<uint8_t>& bgra, int32_t width, int32_t height,
                        bool alpha);

enum class PictureFormat { png, bgra };

struct ExportOptions {
  std::string dir;
  double start = 0;   // seconds; the first frame is the first one starting at or after it
  int64_t count = 0;  // frames to write; 0: up to the end
  int64_t every = 1;  // take every K-th frame
  PictureFormat format = PictureFormat::png;
  bool progress = true;
  // Sees each picture as the plug-in delivered it (B,G,R,A top row first), before it is written.
  std::function<void(int64_t index, const std::vector<uint8_t>& bgra)> on_frame;
};

struct WrittenFrame {
  int64_t index = 0;
  double time = 0;    // seconds
  int64_t ticks = 0;  // the host time asked for
  std::string path;
};

// The frame numbers `start`, `count` and `every` pick; empty when the start lies at or beyond
// the end.
std::vector<int64_t> select_frames(const ClipVideo& video, double start, int64_t count,
                                   int64_t every);

// Writes frame_NNNNNN.png (or .bgra) into the directory for each selected frame, in order, one
// request per frame. Answers kExitOk, or prints one line and answers the exit status; files
// written before a failure stay and are listed in `written`.
int export_frames(ClipReader& clip, const ExportOptions& options,
                  std::vector<WrittenFrame>& written);

struct SheetOptions {
  int32_t cols = 4;
  int32_t rows = 4;
  int32_t width = 0;  // sheet width in pixels; 0 picks one from the frame size
  bool progress = true;
};

struct SheetTile {
  int64_t index = 0;
  double time = 0;
};

// `tiles` frame numbers spread evenly over `frames`, the first one 0 (fewer when the clip is
// shorter).
std::vector<int64_t> sheet_frames(int64_t frames, int32_t tiles);

// Why a sheet of `tiles` tiles cannot be made with these options (too narrow for its columns,
// or too high); empty when it can.
std::string sheet_problem(const ClipVideo& video, size_t tiles, const SheetOptions& options);

// Lays out the sheet: a title with the clip's properties, then the pictures scaled to tiles,
// composited over a checkerboard by their alpha, each with its time and frame number under it.
// An empty picture when sheet_problem() objects.
RgbaImage compose_sheet(const ClipVideo& video, const std::string& title,
                        const std::vector<RgbaImage>& pictures, const std::vector<SheetTile>& tiles,
                        const SheetOptions& options);

// Asks the plug-in for the sheet's frames and composes it. Answers kExitOk, or prints one line
// and answers the exit status.
int make_contact_sheet(ClipReader& clip, const SheetOptions& options, RgbaImage& sheet,
                       std::vector<SheetTile>& tiles);

// Resamples an RGBA picture with premultiplied alpha (a tent filter as wide as the scale
// step, so it both shrinks and enlarges smoothly). The result is premultiplied.
RgbaImage resample_premultiplied(const RgbaImage& src, int32_t width, int32_t height);

}  // namespace qdx::cli
