// Plug-in lookup, error lines, outputs and the progress bar of the qdx tool.
#include "cli/cli_util.h"

#include <cstdlib>
#include <filesystem>

#include "cli/system.h"
#include "host/host_records.h"

// The plug-in's folder below the install prefix (set by the build; the default matches it).
#ifndef QDX_PLUGIN_INSTALL_DIR
#define QDX_PLUGIN_INSTALL_DIR "lib/qdx"
#endif

namespace qdx::cli {
namespace fs = std::filesystem;

namespace {
bool exists_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}
}  // namespace

std::string locate_plugin(const std::string& option, const std::string& argv0) {
  if (!option.empty()) return option;
  // The tool reads its environment on its one thread.
  const char* env = std::getenv("QDX_PLUGIN");  // NOLINT(concurrency-mt-unsafe)
  if (env != nullptr && *env != '\0') return env;
  const fs::path dir = executable_dir(argv0);
  // Beside the tool, in the build tree's shell folder, then in the install prefix's library
  // folder (bin/../lib/qdx), so that an installed tool needs no option.
  for (const fs::path& p : {dir / kPluginFileName, dir / ".." / "shell" / kPluginFileName,
                            dir / ".." / QDX_PLUGIN_INSTALL_DIR / kPluginFileName}) {
    if (exists_file(p)) return p.lexically_normal().string();
  }
  return {};
}

int fail(const std::string& subject, const std::string& reason, int code) {
  if (subject.empty()) {
    std::fprintf(stderr, "qdx: %s\n", reason.c_str());
  } else {
    std::fprintf(stderr, "qdx: %s: %s\n", subject.c_str(), reason.c_str());
  }
  return code;
}

std::string describe_result(int32_t selector, int32_t code, const std::string& path) {
  switch (code) {
    case kResultDone: return "done";
    case kResultAudioBeyondEnd: return "audio position beyond the end";
    case kResultBadFile:
      if (selector == kSelOpen) {
        std::error_code ec;
        if (fs::is_directory(path, ec)) return "is a directory";
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (f == nullptr) return "cannot be opened";
        std::fclose(f);
        return "not a QDX file";
      }
      return selector == kSelGetInfo ? "read failed (the file may be cut short)" : "read failed";
    case kResultUnsupported: return "request not supported";
    case kResultNoMemory: return "out of memory";
    case kResultNoObject: return selector == kSelGetFrame ? "frame failed" : "no importer object";
    case kResultNoStreams: return "no video and no audio";
    case kResultAudioFailed: return "audio decoding failed";
    case kResultUnsupportedVideo: return "unsupported video";
    case kResultNoAudioFrames: return "no audio frames delivered";
    case kResultNotCreated: return "the importer object was not created";
    default: return "result code " + std::to_string(code);
  }
}

Output::Output(const std::string& path) {
  if (path == "-") {
    stream_ = stdout;
  } else {
    stream_ = std::fopen(path.c_str(), "wb");
    owned_ = stream_ != nullptr;
  }
}

Output::~Output() {
  if (owned_ && stream_ != nullptr) std::fclose(stream_);
}

bool Output::write(const void* data, size_t size) {
  if (stream_ == nullptr) return false;
  if (size != 0 && std::fwrite(data, 1, size, stream_) != size) failed_ = true;
  return !failed_;
}

bool Output::finish() {
  if (stream_ == nullptr) return false;
  if (std::fflush(stream_) != 0) failed_ = true;
  if (owned_) {
    if (std::fclose(stream_) != 0) failed_ = true;
    owned_ = false;
  }
  stream_ = nullptr;
  return !failed_;
}

Progress::Progress(std::string label, int64_t total)
    : label_(std::move(label)), total_(total), enabled_(is_terminal(stderr) && total > 0) {}

Progress::~Progress() { finish(); }

void Progress::update(int64_t done) {
  if (!enabled_ || finished_) return;
  if (done > total_) done = total_;
  if (done < 0) done = 0;
  const int percent = static_cast<int>(done * 100 / total_);
  if (percent == last_percent_) return;
  last_percent_ = percent;
  // Fit the line to the terminal so that it never wraps: a wrapped line would scroll with
  // every update. Without room for a bar only the percentage is drawn.
  int width = 40;
  const int columns = terminal_columns(stderr);
  if (columns > 0) {
    const int room = columns - static_cast<int>(label_.size()) - 9;
    width = room < 0 ? 0 : (room > 40 ? 40 : room);
  }
  std::string line = label_;
  if (width > 0) {
    const int filled = percent * width / 100;
    line += " [";
    line.append(static_cast<size_t>(filled), '#');
    line.append(static_cast<size_t>(width - filled), '-');
    line += "]";
  }
  char pct[8];
  std::snprintf(pct, sizeof pct, " %3d%%", percent);
  line += pct;
  // "\x1b[K" clears what a longer earlier line left behind.
  std::fprintf(stderr, "\r%s\x1b[K", line.c_str());
  std::fflush(stderr);
}

void Progress::finish() {
  if (!enabled_ || finished_) return;
  finished_ = true;
  if (last_percent_ >= 0) std::fputc('\n', stderr);
}

}  // namespace qdx::cli
