// The contact sheet: evenly spaced frames of a clip as tiles with their times, under a title.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/clip_reader.h"
#include "cli/png_out.h"

namespace qdx::cli {

struct SheetOptions {
  int32_t cols = 4;
  int32_t rows = 4;
  int32_t width = 0;  // sheet width in pixels; 0 picks one from the frame size
  bool progress = true;
};

struct SheetTile {
  int64_t index = 0;
  double time = 0;
};

// `tiles` frame numbers spread evenly over `frames`, the first one 0 (fewer when the clip is
// shorter).
std::vector<int64_t> sheet_frames(int64_t frames, int32_t tiles);

// Why a sheet of `tiles` tiles cannot be made with these options (too narrow for its columns,
// or too high); empty when it can.
std::string sheet_problem(const ClipVideo& video, size_t tiles, const SheetOptions& options);

// Lays out the sheet: a title with the clip's properties, then the pictures scaled to tiles,
// composited over a checkerboard by their alpha, each with its time and frame number under it.
// An empty picture when sheet_problem() objects.
RgbaImage compose_sheet(const ClipVideo& video, const std::string& title,
                        const std::vector<RgbaImage>& pictures, const std::vector<SheetTile>& tiles,
                        const SheetOptions& options);

// Asks the plug-in for the sheet's frames and composes it. Answers kExitOk, or prints one line
// and answers the exit status.
int make_contact_sheet(ClipReader& clip, const SheetOptions& options, RgbaImage& sheet,
                       std::vector<SheetTile>& tiles);

}  // namespace qdx::cli
