// `qdx frames FILE -o DIR`: frames as the plug-in delivers them to a host, one file each, as
// PNG or raw B,G,R,A.
#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_util.h"
#include "cli/command.h"
#include "cli/frame_export.h"
#include "cli/partial_output.h"
#include "cli/png_option.h"
#include "cli/postproc_option.h"
#include "cli/time_text.h"

namespace qdx::cli {
namespace {

// Exports a run of frames from a clip to a folder, then reports what was written as JSON or as one
// summary line. The options land partly in options_ directly and partly in separate fields that
// run checks and copies over, so options_ is complete only just before export_frames is called.
// export_frames does the work and fills the list of written frames, and both reports are built
// from that list. A failure at any step before the report returns its exit status at once, without
// a report.
class FramesCommand final : public Command {
 public:
  const char* name() const override { return "frames"; }
  const char* description() const override {
    return "Write the frames the plug-in delivers for a QDX file as PNG or raw BGRA files";
  }
  void setup(Subcommand& sub) override {
    sub.add_option("FILE", path_, "the QDX file")->required();
    sub.add_option("-o,--output,--out", dir_, "folder for frame_NNNNNN.png (made when missing)")
        ->required()
        ->type_name("DIR");
    // The option object is kept because start_ holds "0" even when --start is absent; run needs
    // its count to tell the two apart.
    start_opt_ = sub.add_option("--start", start_,
                                "begin with the frame on screen at this time (seconds, "
                                "MM:SS.frac or HH:MM:SS.frac)")
                     ->check(check_time)
                     ->type_name("TIME")
                     ->default_str("0");
    sub.add_option("--frame", start_frame_, "begin with frame N (counted from 0) instead")
        ->check(Range(int64_t{0}, int64_t{1} << 40));
    count_ = sub.add_option("--count", options_.count, "frames to write (default: up to the end)")
                 ->check(Range(int64_t{1}, int64_t{1} << 40));
    every_ = sub.add_option("--every", options_.every, "take every K-th frame (default 1)")
                 ->check(Range(int64_t{1}, int64_t{1} << 40))
                 ->type_name("K");
    sub.add_option("--format", format_,
                   "png (default): RGBA PNG with the clip's alpha, opaque without one; bgra: raw "
                   "B,G,R,A bytes, top row first, no row padding")
        ->check(IsMember({"png", "bgra"}))
        ->type_name("png|bgra");
    add_postproc_option(sub, postproc_);
    add_png_level_option(sub);
    sub.add_flag("--json", json_,
                 "list the files written with their frame numbers, times and timestamps");
    sub.footer(
        std::string(
            "Each frame is asked for at its host time through the plug-in (one request per frame;\n"
            "consecutive frames decode one frame each). Files are named by frame number. --out is\n"
            "the old spelling of --output.\n") +
        kPostprocHelp + "\n" + kExitCodesHelp);
  }

  int run(const GlobalOptions& global) override {
    // A start_frame_ of 0 or more means --frame was given. `--frame 0 --start 0` is refused too,
    // although both name the beginning.
    if (start_frame_ >= 0 && start_opt_->count() > 0) {
      return fail("frames", "--start and --frame exclude each other (see qdx frames --help)",
                  kExitUsage);
    }
    if (!parse_time(start_, &options_.start))
      return fail("--start", check_time(start_), kExitUsage);
    // Passed on even when --frame is absent; the value is then -1 and options_.start holds the
    // starting point.
    options_.start_frame = start_frame_;
    // Two outcomes are enough, since IsMember lets only "png" and "bgra" through and the default
    // is "png".
    options_.format = format_ == "bgra" ? PictureFormat::bgra : PictureFormat::png;
    options_.progress = !global.quiet;
    options_.dir = dir_;
    // With a single frame there is no next one for the step to reach. Testing count_->count() as
    // well makes sure the 1 came from the user and not from a default. This only warns; the export
    // goes on.
    if (every_->count() > 0 && count_->count() > 0 && options_.count == 1) {
      warn("--every has no effect with --count 1");
    }
    // The folder is made and checked before the plug-in is asked for anything.
    if (std::string error; !prepare_directory(dir_, &error)) {
      return fail(dir_, error, kExitOutputError);
    }
    set_plugin_postproc(postproc_);
    ClipReader clip;
    if (int s = clip.open(locate_plugin(global.plugin, global.argv0), path_); s != kExitOk) {
      return s;
    }
    std::vector<WrittenFrame> written;
    if (int s = export_frames(clip, options_, written); s != kExitOk) return s;

    const ClipVideo& v = clip.video();
    // --json wins over --quiet: the quiet flag drops the summary line but not the requested JSON.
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
      out["postproc"] = postproc_json(postproc_);
      out["frames"] = nlohmann::ordered_json::array();
      for (const WrittenFrame& f : written) {
        // A braced list made up only of pairs that start with a string becomes a JSON object, not
        // an array. Adding an element of another shape here would turn the whole entry into an
        // array.
        nlohmann::ordered_json e = {
            {"index", f.index}, {"time", f.time}, {"ticks", f.ticks}, {"path", f.path}};
        // The video tag the plug-in delivered and its timestamp (seconds from the first tag).
        e["frame"] = f.entry >= 0 ? nlohmann::ordered_json(f.entry) : nlohmann::ordered_json();
        // Milliseconds become seconds, so 2040 gives 2.04; a negative value means there is no
        // timestamp and gives null.
        e["timestamp"] = f.timestamp_ms >= 0
                             ? nlohmann::ordered_json(double(f.timestamp_ms) / 1000.0)
                             : nlohmann::ordered_json();
        out["frames"].push_back(e);
      }
      std::printf("%s\n", out.dump(2).c_str());
    } else if (!global.quiet) {
      // front() and back() need at least one element, so this line relies on export_frames
      // returning kExitOk only when it has written a frame.
      std::printf("%zu frame%s of %s written to %s (%s to %s)\n", written.size(),
                  written.size() == 1 ? "" : "s", path_.c_str(), dir_.c_str(),
                  format_time(written.front().time).c_str(),
                  format_time(written.back().time).c_str());
    }
    // The results of printf are not tested one by one; this single check after the last print
    // turns a failed write to standard output into an exit status.
    if (!stdout_intact()) return fail("standard output", stdout_error(), kExitOutputError);
    return kExitOk;
  }

 private:
  std::string path_;
  std::string postproc_;
  std::string dir_;
  std::string start_ = "0";
  // -1 stands for "not given", which the option's range, starting at 0, cannot produce.
  int64_t start_frame_ = -1;
  Option* start_opt_ = nullptr;
  ExportOptions options_;
  Option* count_ = nullptr;
  Option* every_ = nullptr;
  std::string format_ = "png";
  bool json_ = false;
};

QDX_REGISTER_COMMAND(FramesCommand);

}  // namespace
}  // namespace qdx::cli
