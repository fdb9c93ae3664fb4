// Guards around outputs: never writing over the input, never binary bytes to a terminal, and
// the state of standard output after a report.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "cli/system.h"
#include "common/utf8_file.h"

namespace qdx::cli {

// True when `output` names the same file as `input` (also through another path or a link):
// opening it for writing would destroy the clip being read. "-" is never the input.
inline bool is_input_file(const std::string& output, const std::string& input) {
  if (output.empty() || output == "-") return false;
  std::error_code ec;
  return std::filesystem::equivalent(utf8_path(output), utf8_path(input), ec) && !ec;
}

inline constexpr const char kOutputIsInput[] = "is the input file; choose another output";

// True for "-" when standard output is a terminal: PNG, WAV, Y4M or BGRA bytes would garble it.
inline bool binary_to_terminal(const std::string& path) {
  return path == "-" && is_terminal(stdout);
}

inline constexpr const char kTerminalOutput[] =
    "is a terminal; write the picture or audio to a file or a pipe";

// How an error line names an output path: "standard output" for "-".
inline std::string output_name(const std::string& path) {
  return path == "-" ? "standard output" : path;
}

// Flushes standard output after a report or summary was printed on it; false when any of it
// was lost (a full disk, a closed descriptor), which the command then answers with status 4.
inline bool stdout_intact() {
  errno = 0;
  return std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
}

// "cannot be written: REASON" for standard output after stdout_intact() said false.
inline std::string stdout_error() {
  const int err = write_failure(errno);
  return std::string("cannot be written: ") + std::strerror(err);  // NOLINT(concurrency-mt-unsafe)
}

}  // namespace qdx::cli
