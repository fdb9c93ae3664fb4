// Frames through the plug-in at host times, exported one file each.
#include "cli/frame_export.h"

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "cli/cli_util.h"
#include "cli/partial_output.h"
#include "cli/picture_ops.h"
#include "cli/png_out.h"
#include "cli/time_text.h"
#include "host/host_records.h"

namespace qdx::cli {
namespace fs = std::filesystem;

std::vector<int64_t> select_frames(const ClipVideo& video, double start, int64_t count,
                                   int64_t every) {
  std::vector<int64_t> picked;
  if (video.frames <= 0 || video.rate <= 0 || video.scale <= 0 || every < 1 || !(start >= 0)) {
    return picked;
  }
  // The first frame that starts at or after `start`; the small allowance keeps a start typed
  // as a frame's printed time on that frame.
  const double first = std::ceil(start * video.rate / video.scale - 1e-6);
  if (first >= static_cast<double>(video.frames)) return picked;
  for (auto k = static_cast<int64_t>(first); k < video.frames; k += every) {
    if (count > 0 && static_cast<int64_t>(picked.size()) >= count) break;
    picked.push_back(k);
  }
  return picked;
}

namespace {

bool write_raw(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = std::fclose(f) == 0 && ok;
  if (!ok) remove_partial_output(path);
  return ok;
}

}  // namespace

int export_frames(ClipReader& clip, const ExportOptions& options,
                  std::vector<WrittenFrame>& written) {
  const ClipVideo& video = clip.video();
  const std::vector<int64_t> picked =
      select_frames(video, options.start, options.count, options.every);
  if (picked.empty()) {
    return fail(clip.path(),
                "no frame starts at or after " + format_time(options.start) + " (the clip has " +
                    std::to_string(video.frames) + " frames, " + format_time(video.duration()) +
                    ")",
                kExitUsage);
  }
  std::error_code ec;
  fs::create_directories(options.dir, ec);
  if (ec)
    return fail(options.dir, "cannot create the directory: " + ec.message(), kExitOutputError);

  const bool png = options.format == PictureFormat::png;
  Progress progress("frames", options.progress ? static_cast<int64_t>(picked.size()) : 0);
  std::vector<uint8_t> bgra;
  for (size_t i = 0; i < picked.size(); ++i) {
    const int64_t index = picked[i];
    WrittenFrame f;
    f.index = index;
    f.time = video.seconds(index);
    f.ticks = video.ticks(index);
    const int32_t r = clip.picture(f.ticks, bgra);
    if (r != kResultDone) {
      progress.finish();
      return fail(clip.path(), frame_reason(clip, index, r), kExitFileError);
    }
    if (options.on_frame) options.on_frame(index, bgra);
    char name[40];
    std::snprintf(name, sizeof name, "frame_%06lld.%s", static_cast<long long>(index),
                  png ? "png" : "bgra");
    f.path = (fs::path(options.dir) / name).string();
    std::string error = "cannot be written";
    const bool ok =
        png ? png_write(f.path, bgra_to_image(bgra, video.width, video.height, video.alpha), true,
                        &error)
            : write_raw(f.path, bgra);
    if (!ok) {
      progress.finish();
      return fail(f.path, error, kExitOutputError);
    }
    written.push_back(std::move(f));
    progress.update(static_cast<int64_t>(i + 1));
  }
  progress.finish();
  return kExitOk;
}

}  // namespace qdx::cli
