// Loading the plug-in, opening a clip through it and asking it for pictures at host times.
#include "cli/clip_reader.h"

#include <cstring>

#include "cli/cli_util.h"
#include "cli/time_text.h"
#include "common/muldiv.h"
#include "host/host_records.h"
#include "hostemu/host_emulator.h"

namespace qdx::cli {

// A frame starts at index x scale / rate seconds: with rate 30000 and scale 1001, frame 30 starts
// at 1.001 s. The result is 0 while no rate is known, which also keeps the division defined.
double ClipVideo::seconds(int64_t index) const {
  return rate > 0 ? static_cast<double>(index) * scale / rate : 0.0;
}

int64_t ClipVideo::ticks(int64_t index) const {
  if (rate <= 0) return 0;
  // index x ticks per second x scale overflows 64 bits from about 3800 frames at scale 1001.
  return mul_div_sat(index, hostemu::kTicksPerSecond * int64_t{scale}, rate);
}

ClipReader::ClipReader() : host_(std::make_unique<hostemu::HostEmulator>()) {}

// A failed or never attempted open leaves nothing loaded, so the unload depends on the host's own
// state.
ClipReader::~ClipReader() {
  if (host_->loaded()) host_->unload();
}

int ClipReader::open(const std::string& plugin, const std::string& path) {
  path_ = path;
  if (plugin.empty()) return fail("", "cannot find ImporterQDX.so (use --plugin)", kExitNoPlugin);
  std::string error;
  if (!host_->load(plugin, &error)) {
    return fail(plugin, "cannot load the plug-in: " + error, kExitNoPlugin);
  }
  const int32_t opened = host_->open(path);
  if (opened != kResultDone) {
    return fail(path, describe_result(kSelOpen, opened, path), kExitFileError);
  }
  // The survey is taken before the information request so that a refusal there can be explained by
  // a cut file.
  survey_ = survey_clip(path);
  FileInfoRecord record{};
  const int32_t info = host_->info(&record);
  if (info != kResultDone) {
    const std::string cut = cut_explanation(survey_);
    if (cut.empty()) return fail(path, describe_result(kSelGetInfo, info, path), kExitFileError);
    return fail(path, "the plug-in reads no file information: " + cut + " (qdx decode reads those)",
                kExitFileError);
  }
  if (survey_.cut_at != 0) {
    warn(path + ": " + cut_explanation(survey_) + "; what the plug-in reads of it is delivered");
  }
  if (record.has_video == 0) return fail(path, "no video", kExitFileError);
  video_.width = record.width;
  video_.height = record.height;
  video_.rate = record.rate;
  video_.scale = record.scale;
  video_.alpha = record.alpha_kind == 2;
  // The reported duration counts units of 1/rate second and one frame lasts scale of them: 30030 /
  // 1001 gives 30 frames. A scale of 0 gives 0 frames here and is refused below.
  video_.frames = record.scale > 0 ? record.video_duration / record.scale : 0;
  constexpr int32_t kMaxSide = 16384;
  // Later code divides by rate and scale and sizes buffers from width and height, so nothing past
  // this point may be zero or negative. The side limit keeps one picture within 16384 x 16384 x 4
  // bytes, which is 1 GiB.
  if (video_.width <= 0 || video_.height <= 0 || video_.width > kMaxSide ||
      video_.height > kMaxSide || video_.rate <= 0 || video_.scale <= 0 || video_.frames <= 0) {
    return fail(path, "the reported video format is unusable", kExitFileError);
  }
  return kExitOk;
}

// The caller's buffer is resized and filled only once the frame has passed the checks; on any
// other answer it keeps its old contents.
int32_t ClipReader::picture(int64_t ticks, std::vector<uint8_t>& bgra) {
  const VtPixFrame* frame = nullptr;
  const int32_t r = host_->frame(ticks, &frame);
  if (r != kResultDone) return r;
  if (frame == nullptr || frame->width != video_.width || frame->height != video_.height ||
      frame->pixel_format != kPixelFormatBgra32) {
    return kResultNoObject;
  }
  const size_t row_bytes = static_cast<size_t>(frame->width) * 4;
  bgra.resize(row_bytes * static_cast<size_t>(frame->height));
  for (int32_t y = 0; y < frame->height; ++y) {
    std::memcpy(bgra.data() + row_bytes * static_cast<size_t>(y), frame->row(y), row_bytes);
  }
  return kResultDone;
}

int64_t ClipReader::ticks_per_frame() const {
  if (video_.rate <= 0 || video_.scale <= 0) return 0;
  // Dividing before multiplying drops the remainder, so this can be a little less than ticks(1),
  // which multiplies first. nearest_entry starts its search from this value, so changing the order
  // could move the starting entry.
  return hostemu::kTicksPerSecond / video_.rate * video_.scale;
}

int64_t ClipReader::entry_at(int64_t ticks) const {
  return nearest_entry(survey_.video, ticks, ticks_per_frame(), hostemu::kTicksPerSecond);
}

int64_t ClipReader::entry_ms(int64_t entry) const {
  // The range check also passes on the -1 of entry_at as -1.
  if (entry < 0 || static_cast<size_t>(entry) >= survey_.video.size()) return -1;
  return int64_t{survey_.video[static_cast<size_t>(entry)] - survey_.video[0]};
}

std::string frame_reason(const ClipReader& clip, int64_t index, int32_t result) {
  return "frame " + std::to_string(index) + " at " + format_time(clip.video().seconds(index)) +
         " was not delivered (" + describe_result(kSelGetFrame, result, clip.path()) + ")";
}

}  // namespace qdx::cli
