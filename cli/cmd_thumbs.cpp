// `qdx thumbs FILE -o SHEET.png`: a contact sheet of evenly spaced frames with their times.
#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_util.h"
#include "cli/command.h"
#include "cli/contact_sheet.h"
#include "cli/partial_output.h"
#include "cli/postproc_option.h"

namespace qdx::cli {
namespace {

class ThumbsCommand final : public Command {
 public:
  const char* name() const override { return "thumbs"; }
  const char* description() const override {
    return "Write a contact sheet of evenly spaced frames of a QDX file as a PNG";
  }
  void setup(CLI::App& sub) override {
    sub.add_option("FILE", path_, "the QDX file")->required();
    add_postproc_option(sub, postproc_);
    sub.add_option("-o,--output", output_, "the PNG to write; - for standard output")->required();
    sub.add_option("--cols", options_.cols, "tiles across")
        ->check(CLI::Range(1, 32))
        ->capture_default_str();
    sub.add_option("--rows", options_.rows, "tiles down")
        ->check(CLI::Range(1, 32))
        ->capture_default_str();
    sub.add_option("--width", options_.width,
                   "sheet width in pixels (default: tiles of up to 320 pixels)")
        ->check(CLI::Range(64, 16384));
    sub.add_flag("--json", json_,
                 "list the frames on the sheet (on standard error when the PNG goes to standard "
                 "output)");
    sub.footer(
        std::string(
            "The first tile is the first frame and the last tile the last frame; pictures with\n"
            "alpha are shown over a checkerboard.\n\n") +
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
    RgbaImage sheet;
    std::vector<SheetTile> tiles;
    if (int s = make_contact_sheet(clip, options_, sheet, tiles); s != kExitOk) return s;
    std::string error;
    if (!png_write(output_, sheet, false, &error)) {
      return fail(output_name(output_), error, kExitOutputError);
    }
    if (json_) {
      nlohmann::ordered_json out;
      out["file"] = path_;
      out["sheet"] = output_;
      out["width"] = sheet.width;
      out["height"] = sheet.height;
      out["tiles"] = nlohmann::ordered_json::array();
      for (const SheetTile& t : tiles)
        out["tiles"].push_back({{"index", t.index}, {"time", t.time}});
      std::fprintf(output_ == "-" ? stderr : stdout, "%s\n", out.dump(2).c_str());
    }
    if (!stdout_intact()) return fail("standard output", "cannot be written", kExitOutputError);
    return kExitOk;
  }

 private:
  std::string path_;
  std::string postproc_;
  std::string output_;
  SheetOptions options_;
  bool json_ = false;
};

QDX_REGISTER_COMMAND(ThumbsCommand);

}  // namespace
}  // namespace qdx::cli
