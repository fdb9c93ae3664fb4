// Frames through the plug-in at host times, exported one file each.
#include "cli/frame_export.h"

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "cli/cli_util.h"
#include "cli/output_file.h"
#include "cli/picture_ops.h"
#include "cli/png_out.h"
#include "cli/time_text.h"
#include "host/host_records.h"
#include "common/utf8_file.h"

namespace qdx::cli {

// Works out which frames of a clip are wanted and writes each to its own file, as PNG or as raw
// pixels. select_frames() turns a start time, a step and a limit into ascending frame numbers: at
// 25 frames a second, start 2.0, every 10 and count 3 give 50, 60 and 70. export_frames() feeds it
// either kind of start, then requests, reports and writes the frames one by one through a single
// reused buffer, stopping at the first failure.
std::vector<int64_t> select_frames(const ClipVideo& video, double start, int64_t count,
                                   int64_t every) {
  std::vector<int64_t> picked;
  // Written as !(start >= 0) so that NaN is refused too. A step below 1 would keep the loop from
  // advancing.
  if (video.frames <= 0 || video.rate <= 0 || video.scale <= 0 || every < 1 || !(start >= 0)) {
    return picked;
  }
  // The frame on screen at `start`; the small allowance keeps a start typed as a frame's
  // printed (rounded) time on that frame.
  const double first = std::floor(start * video.rate / video.scale + 1e-6);
  // Compared as doubles before the cast, since a huge or infinite start does not fit an int64_t.
  if (first >= static_cast<double>(video.frames)) return picked;
  for (auto k = static_cast<int64_t>(first); k < video.frames; k += every) {
    if (count > 0 && static_cast<int64_t>(picked.size()) >= count) break;
    picked.push_back(k);
  }
  return picked;
}

int export_frames(ClipReader& clip, const ExportOptions& options,
                  std::vector<WrittenFrame>& written) {
  const ClipVideo& video = clip.video();
  std::vector<int64_t> picked;
  // A start frame goes through seconds and back to a number in select_frames(), whose small
  // allowance absorbs floating-point rounding. One past the end leaves `picked` empty and meets
  // the error below.
  if (options.start_frame >= 0) {
    if (options.start_frame < video.frames) {
      const double at = video.seconds(options.start_frame);
      picked = select_frames(video, at, options.count, options.every);
    }
  } else {
    picked = select_frames(video, options.start, options.count, options.every);
  }
  if (picked.empty()) {
    const std::string from = options.start_frame >= 0
                                 ? "frame " + std::to_string(options.start_frame)
                                 : format_time(options.start);
    return fail(clip.path(),
                "nothing from " + from + " on: the clip has " + std::to_string(video.frames) +
                    " frames (0 to " + std::to_string(video.frames - 1) + "), " +
                    format_time(video.duration()),
                kExitFileError);
  }
  // Comes after the empty check, so a selection without frames leaves the directory alone.
  if (std::string error; !prepare_directory(options.dir, &error)) {
    return fail(options.dir, error, kExitOutputError);
  }

  const bool png = options.format == PictureFormat::png;
  Progress progress("frames", options.progress ? static_cast<int64_t>(picked.size()) : 0);
  std::vector<uint8_t> bgra;
  for (size_t i = 0; i < picked.size(); ++i) {
    const int64_t index = picked[i];
    WrittenFrame f;
    f.index = index;
    f.time = video.seconds(index);
    f.ticks = video.ticks(index);
    f.entry = clip.entry_at(f.ticks);
    f.timestamp_ms = clip.entry_ms(f.entry);
    const int32_t r = clip.picture(f.ticks, bgra);
    if (r != kResultDone) {
      progress.finish();
      return fail(clip.path(), frame_reason(clip, index, r), kExitFileError);
    }
    // Runs before the write, so the callback also sees a picture whose file then fails.
    if (options.on_frame) options.on_frame(index, bgra);
    char name[40];
    // Six digits are a minimum: frame 1234567 gets seven. Even the longest int64_t fits the 40
    // bytes.
    std::snprintf(name, sizeof name, "frame_%06lld.%s", static_cast<long long>(index),
                  png ? "png" : "bgra");
    f.path = utf8_name(utf8_path(options.dir) / name);
    // Stays as the message if the writer fails without setting one.
    std::string error = "cannot be written";
    const bool ok =
        png ? png_write(f.path, bgra_to_image(bgra, video.width, video.height, video.alpha), true,
                        &error)
            : write_whole_file(f.path, bgra.data(), bgra.size(), &error);
    if (!ok) {
      progress.finish();
      return fail(f.path, error, kExitOutputError);
    }
    // Reached only once the file is written, so a failed frame is not listed. Entries are appended
    // to whatever the caller's list already holds.
    written.push_back(std::move(f));
    progress.update(static_cast<int64_t>(i + 1));
  }
  progress.finish();
  return kExitOk;
}

}  // namespace qdx::cli
