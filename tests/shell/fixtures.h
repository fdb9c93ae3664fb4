// Test fixtures: QDX files written with the project's writer into a temporary directory, and a
// stand-in VP6 decoder for the scanner whose probe reads the frame size from the frame's first
// four bytes (16-bit big-endian width, then height).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "importer/decoder_seam.h"
#include "mux/qdx_writer.h"
#include "tests/support/temp_file.h"

namespace qdx::test {

// A fake VP6 frame the stand-in decoder probes as width x height.
std::vector<uint8_t> fake_frame(uint16_t width, uint16_t height);

struct FakeDecoders {
  static int created;
  static int destroyed;
  static std::vector<int> destroy_order;  // creation numbers of the destroyed instances
  static void reset();
  static const DecoderOps& ops();
};

// Video tags at start + i * step ms (codec 4), the first a key frame of width x height.
void add_video(mux::QdxWriter& w, uint32_t count, uint32_t step_ms, uint16_t width = 64,
               uint16_t height = 48, uint32_t start_ms = 0);

// Rewrites a file and moves its modification time forward by `seconds`.
void replace_file(const std::string& path, const std::vector<uint8_t>& bytes, int seconds);

}  // namespace qdx::test
