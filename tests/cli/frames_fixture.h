// Clips for the picture commands: coded with the project's encoder, written as QDX files, with
// the pictures a direct decode of the same packets gives.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>
#include "tests/support/plugin.h"
#include "tests/support/temp_file.h"

namespace qdx::test {

struct ClipShape {
  int32_t width = 64;  // picture size (metadata); coded at the next multiples of 16
  int32_t height = 48;
  int32_t frames = 12;
  int32_t keyint = 5;
  bool alpha = false;
  int32_t rate_num = 25;  // frames per second = rate_num / rate_den; timestamps in rounded ms
  int32_t rate_den = 1;
  int32_t broken_frame = -1;  // this frame's tag carries one byte only, so its decode fails
};

// B,G,R,A bytes, top row first, no padding.
using Bgra = std::vector<uint8_t>;

struct TestClip {
  std::string path;
  ClipShape shape;
  std::vector<Bgra> pictures;  // every frame decoded directly, without postprocessing
};

// Encodes the clip and writes it to `path`.
TestClip make_test_clip(const std::filesystem::path& path, const ClipShape& shape);

// The frame whose picture lies nearest (mean absolute difference per byte) and that distance.
struct Nearest {
  size_t index = 0;
  double error = 0;
};
Nearest nearest_picture(const TestClip& clip, const Bgra& picture);

// Mean absolute difference per byte; a large value when the sizes differ.
double mean_error(const Bgra& a, const Bgra& b);

// The delivered pictures carry postprocessing and its noise at a level the decoders choose by
// their own timing, so a picture is its frame when it is nearest to it and this close.
inline constexpr double kMaxMeanError = 4.0;

// The bytes of a file; empty when it cannot be read.
std::string read_all(const std::filesystem::path& p);

struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};
// Runs the qdx tool with `args` (shell words) and the built plug-in (or `plugin`), capturing
// both streams.
ToolRun run_tool(const std::string& args, const std::string& plugin = "");

}  // namespace qdx::test
