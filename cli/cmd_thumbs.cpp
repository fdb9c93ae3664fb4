// `qdx thumbs FILE -o SHEET.png`: a contact sheet of evenly spaced frames with their times.
#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_util.h"
#include "cli/command.h"
#include "cli/contact_sheet.h"
#include "cli/output_file.h"
#include "cli/partial_output.h"
#include "cli/png_option.h"
#include "cli/postproc_option.h"

namespace qdx::cli {
namespace {

// Turns a clip into one PNG of sample frames, with an optional JSON listing of them. setup() binds
// the options to the object's fields, the parser fills these, and run() reads them, so run()
// relies on a successful parse. It opens the output, then the clip, lets make_contact_sheet() fill
// the picture and the tile list, and then encodes, writes and commits. The first step that fails
// ends the run with its exit status.
class ThumbsCommand final : public Command {
 public:
  const char* name() const override { return "thumbs"; }
  const char* description() const override {
    return "Write a contact sheet of evenly spaced frames of a QDX file as a PNG";
  }
  void setup(Subcommand& sub) override {
    sub.add_option("FILE", path_, "the QDX file")->required();
    add_postproc_option(sub, postproc_);
    add_png_level_option(sub);
    sub.add_option("-o,--output", output_, "the PNG to write; - for standard output")->required();
    sub.add_option("--cols", options_.cols, "tiles across, 1 to 32")
        ->check(Range(1, 32))
        ->capture_default_str();
    sub.add_option("--rows", options_.rows, "tiles down, 1 to 32")
        ->check(Range(1, 32))
        ->capture_default_str();
    // No default is captured here, unlike the two counts: 0 stands for an automatic width and lies
    // outside the accepted range.
    sub.add_option("--width", options_.width,
                   "sheet width in pixels, 64 to 16384 (default: tiles of up to 320 pixels)")
        ->check(Range(64, 16384));
    sub.add_flag("--json", json_,
                 "list the frames on the sheet (on standard error when the PNG goes to standard "
                 "output)");
    sub.footer(
        std::string(
            "The first tile is the first frame and the last tile the last frame; pictures with\n"
            "alpha are shown over a checkerboard.\n") +
        kPostprocHelp + "\n" + kExitCodesHelp);
  }

  int run(const GlobalOptions& global) override {
    // Both refusals come before open(), so a rejected destination is not opened at all.
    if (is_input_file(output_, path_)) return fail(output_, kOutputIsInput, kExitUsage);
    if (binary_to_terminal(output_)) return fail("standard output", kTerminalOutput, kExitUsage);
    // Opened ahead of the clip, so an unusable destination is reported before any frame is
    // requested. Every return before commit() leaves the output uncommitted.
    OutputFile out;
    if (!out.open(output_)) return fail(output_name(output_), out.error(), kExitOutputError);
    options_.progress = !global.quiet;
    set_plugin_postproc(postproc_);
    ClipReader clip;
    if (int s = clip.open(locate_plugin(global.plugin, global.argv0), path_); s != kExitOk) {
      return s;
    }
    warn_extension(output_, ".png", "a PNG picture");
    RgbaImage sheet;
    std::vector<SheetTile> tiles;
    if (int s = make_contact_sheet(clip, options_, sheet, tiles); s != kExitOk) return s;
    std::vector<uint8_t> png;
    std::string error;
    if (!png_encode(sheet, false, png, &error)) return fail(path_, error, kExitFileError);
    if (!out.write(png.data(), png.size()) || !out.commit()) {
      return fail(output_name(output_), out.error(), kExitOutputError);
    }
    if (json_) {
      nlohmann::ordered_json j;
      j["file"] = path_;
      j["sheet"] = output_;
      j["width"] = sheet.width;
      j["height"] = sheet.height;
      // Set explicitly so that an empty tile list prints as [] and not as null.
      j["tiles"] = nlohmann::ordered_json::array();
      for (const SheetTile& t : tiles) j["tiles"].push_back({{"index", t.index}, {"time", t.time}});
      // With "-" the PNG bytes own standard output, and JSON mixed into them would spoil the
      // picture.
      std::fprintf(output_ == "-" ? stderr : stdout, "%s\n", j.dump(2).c_str());
    }
    // Checked last so that it also covers the JSON just printed.
    if (!stdout_intact()) return fail("standard output", stdout_error(), kExitOutputError);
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
