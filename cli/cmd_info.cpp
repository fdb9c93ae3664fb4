// `qdx info FILE [--json]`: what the plug-in reports about a file, through the host emulator.
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/cli_util.h"
#include "cli/clip_survey.h"
#include "cli/command.h"
#include "cli/partial_output.h"
#include "hostemu/host_emulator.h"

namespace qdx::cli {
namespace {

constexpr unsigned char kCanary = 0xA5;

// The record's fields that the plug-in wrote: those whose bytes differ from the canary.
nlohmann::ordered_json written_fields(const FileInfoRecord& rec) {
  FileInfoRecord canary;
  std::memset(&canary, kCanary, sizeof canary);
  const auto* now = reinterpret_cast<const unsigned char*>(&rec);
  const auto* was = reinterpret_cast<const unsigned char*>(&canary);
  auto written = [&](size_t offset, size_t size) {
    return std::memcmp(now + offset, was + offset, size) != 0;
  };
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  // Fields are read by value: the record is packed, so no reference may bind to them.
#define QDX_FIELD(name, expr)                                      \
  if (written(offsetof(FileInfoRecord, name), sizeof(rec.name))) { \
    const auto value = (expr);                                     \
    out[#name] = value;                                            \
  }
  QDX_FIELD(has_video, int{rec.has_video});
  QDX_FIELD(has_audio, int{rec.has_audio});
  QDX_FIELD(width, +rec.width);
  QDX_FIELD(height, +rec.height);
  QDX_FIELD(depth, int{rec.depth});
  if (written(offsetof(FileInfoRecord, subtype), sizeof(rec.subtype))) {
    const uint32_t subtype = rec.subtype;
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
      s.push_back(static_cast<char>((subtype >> shift) & 0xFF));
    }
    out["subtype"] = s;
  }
  QDX_FIELD(alpha_kind, int{rec.alpha_kind});
  QDX_FIELD(pixel_aspect_num, +rec.pixel_aspect_num);
  QDX_FIELD(pixel_aspect_den, +rec.pixel_aspect_den);
  QDX_FIELD(rate, +rec.rate);
  QDX_FIELD(scale, +rec.scale);
  QDX_FIELD(video_duration, +rec.video_duration);
  QDX_FIELD(audio_channels, +rec.audio_channels);
  QDX_FIELD(audio_sample_rate, +rec.audio_sample_rate);
  QDX_FIELD(audio_sample_kind, +rec.audio_sample_kind);
  if (written(offsetof(FileInfoRecord, audio_frames), sizeof(rec.audio_frames))) {
    const int64_t frames = rec.audio_frames;
    out["audio_frames"] = frames;
  }
#undef QDX_FIELD
  return out;
}

class InfoCommand final : public Command {
 public:
  const char* name() const override { return "info"; }
  const char* description() const override {
    return "Show what the plug-in reports about a QDX file";
  }
  void setup(CLI::App& sub) override {
    sub.add_option("FILE", path_, "the QDX file")->required();
    sub.add_flag("--json", json_, "print one JSON object instead of a summary");
  }

  int run(const GlobalOptions& global) override {
    const std::string plugin = locate_plugin(global.plugin, global.argv0);
    if (plugin.empty()) return fail("", "cannot find ImporterQDX.so (use --plugin)", kExitNoPlugin);
    hostemu::HostEmulator host;
    std::string error;
    if (!host.load(plugin, &error)) {
      return fail(plugin, "cannot load the plug-in: " + error, kExitNoPlugin);
    }

    nlohmann::ordered_json out;
    const int32_t open_result = host.open(path_);
    out["open"] = open_result;
    out["info"] = nullptr;
    out["record"] = nlohmann::ordered_json::object();
    int32_t info_result = -1;
    FileInfoRecord rec;
    if (open_result == kResultDone) {
      std::memset(&rec, kCanary, sizeof rec);
      info_result = host.info(&rec);
      out["info"] = info_result;
      out["record"] = written_fields(rec);
      if (out["record"].value("has_video", 0) == 1) {
        int32_t w = 0;
        int32_t h = 0;
        host.preferred_size(&w, &h);
        out["preferred_size"] = {w, h};
      }
      // The rest of a host's visit: quiet, open again, close.
      host.quiet();
      host.reopen();
    }
    if (host.object() != nullptr) host.close();
    out["ticks_per_second"] = hostemu::kTicksPerSecond;
    out["alerts"] = host.alerts();
    host.unload();

    if (json_) std::printf("%s\n", out.dump(2).c_str());
    if (open_result != kResultDone) {
      return fail(path_, describe_result(kSelOpen, open_result, path_), kExitFileError);
    }
    if (info_result != kResultDone) {
      // A clip cut short: how much of it is whole, in place of the bare result.
      const std::string cut = cut_explanation(survey_clip(path_));
      if (!cut.empty()) {
        return fail(path_, "the plug-in reads no file information: " + cut, kExitFileError);
      }
      return fail(path_, describe_result(kSelGetInfo, info_result, path_), kExitFileError);
    }
    if (!json_) print_summary(out);
    if (!stdout_intact()) return fail("standard output", stdout_error(), kExitOutputError);
    return kExitOk;
  }

 private:
  void print_summary(const nlohmann::ordered_json& out) const {
    const auto& r = out["record"];
    std::printf("%s\n", path_.c_str());
    if (r.value("has_video", 0) == 1) {
      const int rate = r.value("rate", 0);
      const int scale = r.value("scale", 1);
      const int duration = r.value("video_duration", 0);
      const int frames = scale != 0 ? duration / scale : 0;
      std::printf("  video: %dx%d, %d-bit, %s, %d/%d fps (%.3f), %d frame%s\n", r.value("width", 0),
                  r.value("height", 0), r.value("depth", 0),
                  r.value("alpha_kind", 0) == 2 ? "with alpha" : "opaque", rate, scale,
                  scale != 0 ? static_cast<double>(rate) / scale : 0.0, frames,
                  frames == 1 ? "" : "s");
    } else {
      std::printf("  video: none\n");
    }
    if (r.value("has_audio", 0) == 1) {
      const int channels = r.value("audio_channels", 0);
      std::printf("  audio: %d channel%s, %.0f Hz, %lld sample frames\n", channels,
                  channels == 1 ? "" : "s", r.value("audio_sample_rate", 0.0),
                  static_cast<long long>(r.value("audio_frames", int64_t{0})));
    } else {
      std::printf("  audio: none\n");
    }
    for (const auto& a : out["alerts"]) std::printf("  alert: %s", a.get<std::string>().c_str());
  }

  std::string path_;
  bool json_ = false;
};

QDX_REGISTER_COMMAND(InfoCommand);

}  // namespace
}  // namespace qdx::cli
