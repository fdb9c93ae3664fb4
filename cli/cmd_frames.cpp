// `qdx frames FILE --out DIR`: frames as the plug-in delivers them to a host, one file each,
// as PNG or raw B,G,R,A.
#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_util.h"
#include "cli/command.h"
#include "cli/frame_export.h"
#include "cli/time_text.h"
#include "cli/partial_output.h"
#include "cli/postproc_option.h"

namespace qdx::cli {
namespace {

class FramesCommand final : public Command {
 public:
  const char* name() const override { return "frames"; }
  const char* description() const override {
    return "Write the frames the plug-in delivers for a QDX file as PNG or raw BGRA files";
  }
  void setup(CLI::App& sub) override {
    sub.add_option("FILE", path_, "the QDX file")->required();
    add_postproc_option(sub, postproc_);
    sub.add_option("--out", dir_, "directory for frame_NNNNNN.png (made when missing)")->required();
    sub.add_option("--start", start_, "seconds; begin with the first frame starting there")
        ->check(check_seconds, "SECONDS in [0 - 1e9]")
        ->capture_default_str();
    sub.add_option("--count", count_, "frames to write (default: up to the end)")
        ->check(CLI::Range(int64_t{1}, int64_t{1} << 40));
    sub.add_option("--every", every_, "take every K-th frame")
        ->check(CLI::Range(int64_t{1}, int64_t{1} << 40))
        ->capture_default_str();
    sub.add_option("--format", format_,
                   "png: RGBA PNG with the clip's alpha (opaque without one); bgra: raw B,G,R,A "
                   "bytes, top row first, no row padding")
        ->check(CLI::IsMember({"png", "bgra"}))
        ->capture_default_str();
    sub.add_flag("--json", json_, "list the files written, with their frame numbers and times");
    sub.footer(
        std::string(
            "Each frame is asked for at its host time through the plug-in (one request per frame;\n"
            "consecutive frames decode one frame each). Files are named by frame number.\n\n") +
        kExitCodesHelp);
  }

  int run(const GlobalOptions& global) override {
    set_plugin_postproc(postproc_);
    ClipReader clip;
    if (int s = clip.open(locate_plugin(global.plugin, global.argv0), path_); s != kExitOk) {
      return s;
    }
    ExportOptions options;
    options.dir = dir_;
    options.start = start_;
    options.count = count_;
    options.every = every_;
    options.format = format_ == "bgra" ? PictureFormat::bgra : PictureFormat::png;
    std::vector<WrittenFrame> written;
    if (int s = export_frames(clip, options, written); s != kExitOk) return s;

    const ClipVideo& v = clip.video();
    if (json_) {
      nlohmann::ordered_json out;
      out["file"] = path_;
      out["width"] = v.width;
      out["height"] = v.height;
      out["rate"] = v.rate;
      out["scale"] = v.scale;
      out["frame_count"] = v.frames;
      out["alpha"] = v.alpha;
      out["format"] = format_;
      out["frames"] = nlohmann::ordered_json::array();
      for (const WrittenFrame& f : written) {
        out["frames"].push_back(
            {{"index", f.index}, {"time", f.time}, {"ticks", f.ticks}, {"path", f.path}});
      }
      std::printf("%s\n", out.dump(2).c_str());
    } else {
      std::printf("%zu frame%s of %s written to %s (%s to %s)\n", written.size(),
                  written.size() == 1 ? "" : "s", path_.c_str(), dir_.c_str(),
                  format_time(written.front().time).c_str(),
                  format_time(written.back().time).c_str());
    }
    if (!stdout_intact()) return fail("standard output", "cannot be written", kExitOutputError);
    return kExitOk;
  }

 private:
  std::string path_;
  std::string postproc_;
  std::string dir_;
  double start_ = 0;
  int64_t count_ = 0;
  int64_t every_ = 1;
  std::string format_ = "png";
  bool json_ = false;
};

QDX_REGISTER_COMMAND(FramesCommand);

}  // namespace
}  // namespace qdx::cli
