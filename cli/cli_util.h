// Helpers shared by the qdx commands: locating the plug-in, errors, outputs, progress.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "cli/output_file.h"

namespace qdx::cli {

// Exit statuses of the qdx tool.
enum ExitCode : int {
  kExitOk = 0,
  kExitFileError = 1,    // the plug-in refused the file or a request failed
  kExitUsage = 2,        // bad command line
  kExitNoPlugin = 3,     // the plug-in could not be found or loaded
  kExitOutputError = 4,  // an output could not be written
};

inline constexpr const char kExitCodesHelp[] =
    "Exit status: 0 success, 1 the file was refused or a request failed, 2 bad command line,\n"
    "3 the plug-in could not be loaded, 4 an output could not be written.";

// --plugin PATH when given, else $QDX_PLUGIN, else ImporterQDX.so next to the executable or in
// ../shell/ relative to it (the build tree). Empty when none of them exists.
std::string locate_plugin(const std::string& option, const std::string& argv0);

// Prints "qdx: SUBJECT: reason" on standard error; answers code.
int fail(const std::string& subject, const std::string& reason, int code);

// Words for a host result code of a selector (e.g. 2 on open: "not a QDX file").
std::string describe_result(int32_t selector, int32_t code, const std::string& path);
// A result code as the word the JSON outputs carry beside it ("done", "bad_file", ...).
std::string result_word(int32_t code);

// An output file through OutputFile: written beside the target under a temporary name and
// renamed onto it by finish(); "-" is standard output. Removed again unless finished.
class Output {
 public:
  explicit Output(const std::string& path) { file_.open(path); }
  bool ok() const { return file_.is_open(); }
  std::FILE* stream() const { return file_.stream(); }
  bool write(const void* data, size_t size) { return file_.write(data, size); }
  // Flushes, closes and puts the file in place; false when anything written was lost.
  bool finish() { return file_.commit(); }
  // The system's reason for the failure, e.g. "cannot be written: No space left on device".
  const std::string& error() const { return file_.error(); }

 private:
  OutputFile file_;
};

// A one-line progress bar on standard error, drawn only when it is a terminal: the share done,
// the count done of the total, the speed and the time left. Frames count as frames; sample
// frames (with a sample rate) as seconds of audio.
// A Progress total for work whose size is not known ahead (a stream on standard input): the
// line counts frames and their rate without a bar.
inline constexpr int64_t kProgressUnknownTotal = -1;

class Progress {
 public:
  Progress(std::string label, int64_t total, double units_per_second = 0);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  void update(int64_t done);
  void finish();

 private:
  void draw(int64_t done);

  std::string label_;
  int64_t total_;
  double units_per_second_;  // 0: the units are frames
  bool enabled_;
  bool finished_ = false;
  bool drawn_ = false;
  int64_t start_ns_ = 0;
  int64_t last_draw_ns_ = 0;
};

// "qdx: warning: TEXT" on standard error.
void warn(const std::string& text);

// Warns when `path` ends in an extension that is not `expected` (".png", say) for what is
// written there; "-" and names without an extension pass.
void warn_extension(const std::string& path, const std::string& expected, const char* what);

}  // namespace qdx::cli
