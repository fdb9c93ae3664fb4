// `qdx frame FILE --time SECONDS -o OUT.png`: the one picture a host gets at that time.
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_util.h"
#include "cli/command.h"
#include "cli/clip_reader.h"
#include "cli/picture_ops.h"
#include "cli/png_out.h"
#include "cli/time_text.h"
#include "cli/partial_output.h"
#include "cli/postproc_option.h"
#include "hostemu/host_emulator.h"
#include "host/host_records.h"

namespace qdx::cli {
namespace {

class FrameCommand final : public Command {
 public:
  const char* name() const override { return "frame"; }
  const char* description() const override {
    return "Write the picture the plug-in delivers at a time as an RGBA PNG";
  }
  void setup(CLI::App& sub) override {
    sub.add_option("FILE", path_, "the QDX file")->required();
    add_postproc_option(sub, postproc_);
    sub.add_option("--time", time_, "seconds from the start of the clip")
        ->check(check_seconds, "SECONDS in [0 - 1e9]")
        ->capture_default_str();
    sub.add_option("-o,--output", output_, "the PNG to write; - for standard output")->required();
    sub.add_flag("--json", json_,
                 "describe the still as JSON (on standard error when the PNG goes to standard "
                 "output)");
    sub.footer(std::string("The plug-in picks the frame whose timestamp lies nearest to the time; "
                           "a time past the\n"
                           "end gives the last frame.\n\n") +
               kExitCodesHelp);
  }

  int run(const GlobalOptions& global) override {
    if (is_input_file(output_, path_)) return fail(output_, kOutputIsInput, kExitUsage);
    if (binary_to_terminal(output_)) return fail("standard output", kTerminalOutput, kExitUsage);
    set_plugin_postproc(postproc_);
    ClipReader clip;
    if (int s = clip.open(locate_plugin(global.plugin, global.argv0), path_); s != kExitOk) {
      return s;
    }
    const ClipVideo& v = clip.video();
    const auto ticks =
        static_cast<int64_t>(std::llround(time_ * static_cast<double>(hostemu::kTicksPerSecond)));
    std::vector<uint8_t> bgra;
    if (const int32_t r = clip.picture(ticks, bgra); r != kResultDone) {
      return fail(path_,
                  "no picture at " + format_time(time_) + " (" +
                      describe_result(kSelGetFrame, r, path_) + ")",
                  kExitFileError);
    }
    std::string error;
    if (!png_write(output_, bgra_to_image(bgra, v.width, v.height, v.alpha), true, &error)) {
      return fail(output_name(output_), error, kExitOutputError);
    }
    if (json_) {
      nlohmann::ordered_json out;
      out["file"] = path_;
      out["time"] = time_;
      out["ticks"] = ticks;
      out["width"] = v.width;
      out["height"] = v.height;
      out["alpha"] = v.alpha;
      out["path"] = output_;
      std::fprintf(output_ == "-" ? stderr : stdout, "%s\n", out.dump(2).c_str());
    }
    if (!stdout_intact()) return fail("standard output", "cannot be written", kExitOutputError);
    return kExitOk;
  }

 private:
  std::string path_;
  std::string postproc_;
  double time_ = 0;
  std::string output_;
  bool json_ = false;
};

QDX_REGISTER_COMMAND(FrameCommand);

}  // namespace
}  // namespace qdx::cli
