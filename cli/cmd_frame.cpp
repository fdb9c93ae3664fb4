// `qdx frame FILE --time T -o OUT.png`: the one picture a host gets at that time.
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_util.h"
#include "cli/clip_reader.h"
#include "cli/command.h"
#include "cli/output_file.h"
#include "cli/partial_output.h"
#include "cli/picture_ops.h"
#include "cli/png_out.h"
#include "cli/png_option.h"
#include "cli/postproc_option.h"
#include "cli/time_text.h"
#include "host/host_records.h"
#include "hostemu/host_emulator.h"

namespace qdx::cli {
namespace {

// Asks the plug-in for the picture at one moment and writes it as a PNG, with an optional JSON
// description. setup binds the options to the fields and run reads them, so setup has to come
// first. run rejects contradictory options, opens the output, opens the clip, turns the time or
// frame number into host ticks, fetches the picture for those ticks and encodes it in memory
// before writing a byte. The JSON is printed only after the PNG has been committed, from the same
// tick value that fetched the picture.
class FrameCommand final : public Command {
 public:
  const char* name() const override { return "frame"; }
  const char* description() const override {
    return "Write the picture the plug-in delivers at a time as an RGBA PNG";
  }
  void setup(Subcommand& sub) override {
    sub.add_option("FILE", path_, "the QDX file")->required();
    sub.add_option("-o,--output", output_, "the PNG to write; - for standard output")->required();
    time_opt_ = sub.add_option("--time", time_, "when: seconds, MM:SS.frac or HH:MM:SS.frac")
                    ->check(check_time)
                    ->type_name("TIME")
                    ->default_str("0");
    sub.add_option("--frame", frame_, "the host's frame N (counted from 0) instead of a time")
        ->check(Range(int64_t{0}, int64_t{1} << 40));
    add_postproc_option(sub, postproc_);
    add_png_level_option(sub);
    sub.add_flag("--json", json_,
                 "describe the still as JSON (on standard error when the PNG goes to standard "
                 "output)");
    sub.footer(
        std::string(
            "The plug-in picks the frame whose timestamp lies nearest to the time; a time\n"
            "past the end gives the last frame. --frame N asks at the host time of frame N.\n") +
        kPostprocHelp + "\n" + kExitCodesHelp);
  }

  int run(const GlobalOptions& global) override {
    // The text of --time cannot show whether the user gave it, since time_ starts as "0"; only the
    // option's count can. So `--time 0 --frame 3` is refused, while `--frame 3` alone passes.
    if (frame_ >= 0 && time_opt_->count() > 0) {
      return fail("frame", "--time and --frame exclude each other (see qdx frame --help)",
                  kExitUsage);
    }
    // Both output checks come before out.open, so a refused command never gets as far as opening
    // the output.
    if (is_input_file(output_, path_)) return fail(output_, kOutputIsInput, kExitUsage);
    if (binary_to_terminal(output_)) return fail("standard output", kTerminalOutput, kExitUsage);
    double seconds = 0;
    parse_time(time_, &seconds);
    OutputFile out;
    if (!out.open(output_)) return fail(output_name(output_), out.error(), kExitOutputError);
    set_plugin_postproc(postproc_);
    ClipReader clip;
    if (int s = clip.open(locate_plugin(global.plugin, global.argv0), path_); s != kExitOk) {
      return s;
    }
    warn_extension(output_, ".png", "a PNG picture");
    const ClipVideo& v = clip.video();
    // The option's own check only limits N to 0 up to 2^40, because the clip's length is unknown
    // until it is open. With 250 frames, 249 is the last accepted number and 250 is refused.
    if (frame_ >= 0 && frame_ >= v.frames) {
      return fail(path_,
                  "there is no frame " + std::to_string(frame_) + ": the clip has " +
                      std::to_string(v.frames) + " frames (0 to " + std::to_string(v.frames - 1) +
                      ")",
                  kExitFileError);
    }
    // Rounds to the nearest tick instead of cutting off, so a product that lands a hair under a
    // whole tick does not slip to the tick before.
    const int64_t ticks =
        frame_ >= 0
            ? v.ticks(frame_)
            : static_cast<int64_t>(std::llround(seconds * double(hostemu::kTicksPerSecond)));
    std::vector<uint8_t> bgra;
    if (const int32_t r = clip.picture(ticks, bgra); r != kResultDone) {
      const std::string when =
          frame_ >= 0 ? "frame " + std::to_string(frame_) : format_time(seconds);
      return fail(path_,
                  "no picture at " + when + " (" + describe_result(kSelGetFrame, r, path_) + ")",
                  kExitFileError);
    }
    std::vector<uint8_t> png;
    std::string error;
    if (!png_encode(bgra_to_image(bgra, v.width, v.height, v.alpha), true, png, &error)) {
      return fail(path_, error, kExitFileError);
    }
    // commit is reached only when write succeeded, because || stops at the first failure.
    if (!out.write(png.data(), png.size()) || !out.commit()) {
      return fail(output_name(output_), out.error(), kExitOutputError);
    }
    if (json_) {
      // The reported frame is the clip entry found at these ticks, not a copy of --frame. A
      // negative entry or timestamp becomes null; a timestamp of 1500 ms becomes 1.5.
      const int64_t entry = clip.entry_at(ticks);
      nlohmann::ordered_json j;
      j["file"] = path_;
      j["time"] = static_cast<double>(ticks) / double(hostemu::kTicksPerSecond);
      j["ticks"] = ticks;
      j["frame"] = entry >= 0 ? nlohmann::ordered_json(entry) : nlohmann::ordered_json();
      const int64_t ms = clip.entry_ms(entry);
      j["timestamp"] =
          ms >= 0 ? nlohmann::ordered_json(double(ms) / 1000.0) : nlohmann::ordered_json();
      j["width"] = v.width;
      j["height"] = v.height;
      j["alpha"] = v.alpha;
      j["postproc"] = postproc_json(postproc_);
      j["path"] = output_;
      // Text mixed into the PNG bytes would spoil the picture, so the JSON moves to standard error
      // when the output is "-".
      std::fprintf(output_ == "-" ? stderr : stdout, "%s\n", j.dump(2).c_str());
    }
    if (!stdout_intact()) return fail("standard output", stdout_error(), kExitOutputError);
    return kExitOk;
  }

 private:
  std::string path_;
  std::string postproc_;
  std::string time_ = "0";
  // -1 means that --frame was not given; the range check starts at 0, so no user value can collide
  // with it.
  int64_t frame_ = -1;
  Option* time_opt_ = nullptr;
  std::string output_;
  bool json_ = false;
};

QDX_REGISTER_COMMAND(FrameCommand);

}  // namespace
}  // namespace qdx::cli
