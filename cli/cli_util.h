// Helpers shared by the qdx commands: locating the plug-in, errors, outputs, progress.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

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

// An output file, or standard output for "-". Closes what it opened.
class Output {
 public:
  explicit Output(const std::string& path);
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  bool ok() const { return stream_ != nullptr; }
  std::FILE* stream() const { return stream_; }
  bool write(const void* data, size_t size);
  // Flushes and closes; false when anything written was lost.
  bool finish();

 private:
  std::FILE* stream_ = nullptr;
  bool owned_ = false;
  bool failed_ = false;
};

// A one-line progress bar on standard error, drawn only when it is a terminal.
class Progress {
 public:
  Progress(std::string label, int64_t total);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  void update(int64_t done);
  void finish();

 private:
  std::string label_;
  int64_t total_;
  int last_percent_ = -1;
  bool enabled_;
  bool finished_ = false;
};

}  // namespace qdx::cli
