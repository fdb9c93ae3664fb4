// Plug-in lookup, error lines, outputs and the progress bar of the qdx tool.
#include "cli/cli_util.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>

#include "cli/system.h"
#include "host/host_records.h"
#include "common/utf8_file.h"

// The plug-in's folder below the install prefix (set by the build; the default matches it).
#ifndef QDX_PLUGIN_INSTALL_DIR
#define QDX_PLUGIN_INSTALL_DIR "lib/qdx"
#endif

namespace qdx::cli {
namespace fs = std::filesystem;

namespace {
// Gives the command-line tool its plug-in lookup, its messages on stderr and a progress line
// redrawn in place. Result codes have two renderings: a short word that depends on the code alone,
// and a phrase that also weighs the request and may examine the file. Progress stays silent unless
// stderr is a terminal and the total is usable. Its update limits how often draw runs, and finish
// ends the line once, at the latest from the destructor.
bool exists_file(const fs::path& p) {
  std::error_code ec;
  // With an error_code, a path that is missing or cannot be examined counts as false instead of
  // throwing.
  return fs::is_regular_file(p, ec);
}
}  // namespace

// The option wins over the environment, and both are returned without checking that the file
// exists, so a mistyped path is not silently replaced by another plug-in. Only the default places
// are tested; an empty result means none of them has the file.
std::string locate_plugin(const std::string& option, const std::string& argv0) {
  if (!option.empty()) return option;
  // The tool reads its environment on its one thread.
  const char* env = std::getenv("QDX_PLUGIN");  // NOLINT(concurrency-mt-unsafe)
  // A variable that is set but empty counts as unset.
  if (env != nullptr && *env != '\0') return env;
  const fs::path dir = executable_dir(argv0);
  // Beside the tool, in the build tree's shell folder, then in the install prefix's library
  // folder (bin/../lib/qdx), so that an installed tool needs no option.
  for (const fs::path& p : {dir / kPluginFileName, dir / ".." / "shell" / kPluginFileName,
                            dir / ".." / QDX_PLUGIN_INSTALL_DIR / kPluginFileName}) {
    // Folds the ".." parts for display and loading: /usr/bin/../lib/qdx becomes /usr/lib/qdx.
    if (exists_file(p)) return utf8_name(p.lexically_normal());
  }
  return {};
}

// Hands the code back, so a caller can print and return in one statement.
int fail(const std::string& subject, const std::string& reason, int code) {
  if (subject.empty()) {
    std::fprintf(stderr, "qdx: %s\n", reason.c_str());
  } else {
    std::fprintf(stderr, "qdx: %s: %s\n", subject.c_str(), reason.c_str());
  }
  return code;
}

std::string result_word(int32_t code) {
  switch (code) {
    case kResultDone: return "done";
    case kResultAudioBeyondEnd: return "audio_beyond_end";
    case kResultBadFile: return "bad_file";
    case kResultUnsupported: return "unsupported";
    case kResultNoMemory: return "no_memory";
    case kResultNoObject: return "no_object";
    case kResultNoStreams: return "no_streams";
    case kResultAudioFailed: return "audio_failed";
    case kResultUnsupportedVideo: return "unsupported_video";
    case kResultNoAudioFrames: return "no_audio_frames";
    case kResultNotCreated: return "not_created";
    // An unlisted code keeps its number, so it can still be told apart.
    default: return "code_" + std::to_string(code);
  }
}

// The path is used only when opening failed with kResultBadFile. That code does not say why, so
// the file is examined again here, after the failure.
std::string describe_result(int32_t selector, int32_t code, const std::string& path) {
  switch (code) {
    case kResultDone: return "done";
    case kResultAudioBeyondEnd: return "audio position beyond the end";
    case kResultBadFile:
      if (selector == kSelOpen) {
        std::error_code ec;
        // Tested before opening, because on some systems a directory can be opened for reading and
        // would then be reported as not being a QDX file.
        if (fs::is_directory(utf8_path(path), ec)) return "is a directory";
        std::FILE* f = open_utf8(path, "rb");
        if (f == nullptr) {
          return std::string("cannot be opened: ") +
                 std::strerror(errno);  // NOLINT(concurrency-mt-unsafe)
        }
        // The file opens, so what was refused must be its content.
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

namespace {

int64_t now_ns() {
  // The steady clock never goes backwards, so a change of the system time cannot distort the rates
  // or the redraw interval.
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// "1:05" or "1:02:05".
std::string clock_text(double seconds) {
  // Written as a negated comparison so that NaN is caught along with negative values; infinity
  // fails the upper limit.
  if (!(seconds >= 0) || seconds > 1e7) return "?";
  // Rounding comes before the split into minutes and seconds: 59.6 becomes 60 and prints as 1:00,
  // not 0:60.
  const auto s = static_cast<int64_t>(std::llround(seconds));
  char text[32];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                  static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(s / 60),
                  static_cast<long long>(s % 60));
  }
  return text;
}

}  // namespace

// A total of zero disables the display, so draw never divides by it. The clock starts here, so the
// rates include any work done before the first update.
Progress::Progress(std::string label, int64_t total, double units_per_second)
    : label_(std::move(label)),
      total_(total),
      units_per_second_(units_per_second),
      enabled_(is_terminal(stderr) && (total > 0 || total == kProgressUnknownTotal)),
      start_ns_(now_ns()) {}

Progress::~Progress() { finish(); }

void Progress::update(int64_t done) {
  if (!enabled_ || finished_) return;
  // At most ten lines a second, and always the last one.
  const int64_t now = now_ns();
  // The first update draws at once because nothing is drawn yet. With an unknown total no call can
  // be recognised as the last, so the interval applies to all later ones.
  if (drawn_ && (done < total_ || total_ < 0) && now - last_draw_ns_ < 100'000'000) return;
  last_draw_ns_ = now;
  draw(done);
}

void Progress::draw(int64_t done) {
  if (total_ < 0) {
    // No total to measure against: the frames done so far and their rate.
    const double secs = static_cast<double>(now_ns() - start_ns_) / 1e9;
    std::fprintf(stderr, "\r%s %lld frames, %.1f fps\x1b[K", label_.c_str(),
                 static_cast<long long>(done), secs > 0 ? static_cast<double>(done) / secs : 0.0);
    std::fflush(stderr);
    drawn_ = true;
    return;
  }
  done = std::clamp<int64_t>(done, 0, total_);
  // Integer division rounds down: 999 of 1000 shows 99%, and 100% appears only when everything is
  // done.
  const int percent = static_cast<int>(done * 100 / total_);
  const double elapsed = static_cast<double>(now_ns() - start_ns_) / 1e9;
  std::string counts;
  char text[160];
  // With 300 of 900 done after 10 seconds the rate is 30 a second, and 600 / 30 leaves 0:20. If no
  // time has passed the rate is 0, the division gives infinity and clock_text prints "?".
  const double per_second = elapsed > 0 ? static_cast<double>(done) / elapsed : 0;
  const std::string left =
      done > 0 && done < total_
          ? ", " + clock_text(static_cast<double>(total_ - done) / per_second) + " left"
          : "";
  // With a known unit rate the counts are shown as seconds: at 30 units a second the same example
  // reads 10.0/30.0 s, 1x real time.
  if (units_per_second_ > 0) {
    std::snprintf(text, sizeof text, " %.1f/%.1f s, %.0fx real time%s",
                  static_cast<double>(done) / units_per_second_,
                  static_cast<double>(total_) / units_per_second_, per_second / units_per_second_,
                  left.c_str());
  } else {
    std::snprintf(text, sizeof text, " %lld/%lld frames, %.1f fps%s", static_cast<long long>(done),
                  static_cast<long long>(total_), per_second, left.c_str());
  }
  counts = text;
  // Fit the line to the terminal so that it never wraps: a wrapped line would scroll with
  // every update. Without room for a bar only the figures are drawn.
  const int columns = terminal_columns(stderr);
  int width = 40;
  if (columns > 0) {
    // One column stays free, and 8 covers the brackets with their space (3) and the percentage
    // (5). With 80 columns, a label of 6 and figures of 40, the bar gets 25.
    const int room =
        columns - 1 - static_cast<int>(label_.size()) - 8 - static_cast<int>(counts.size());
    width = std::clamp(room, 0, 40);
    // Even without a bar the figures do not fit, so only the label and percentage remain.
    if (room < 0) counts.clear();
  }
  std::string line = label_;
  if (width > 0) {
    // Rounds down as well: 50% of 25 cells fills 12 and leaves 13 dashes.
    const int filled = percent * width / 100;
    line += " [";
    line.append(static_cast<size_t>(filled), '#');
    line.append(static_cast<size_t>(width - filled), '-');
    line += "]";
  }
  char pct[8];
  std::snprintf(pct, sizeof pct, " %3d%%", percent);
  line += pct;
  line += counts;
  // "\x1b[K" clears what a longer earlier line left behind.
  std::fprintf(stderr, "\r%s\x1b[K", line.c_str());
  std::fflush(stderr);
  drawn_ = true;
}

// Safe to call twice, as the destructor does after an explicit call; later updates are ignored.
// Call it before printing other messages, or they continue on the progress line.
void Progress::finish() {
  if (!enabled_ || finished_) return;
  finished_ = true;
  if (drawn_) std::fputc('\n', stderr);
}

void warn(const std::string& text) { std::fprintf(stderr, "qdx: warning: %s\n", text.c_str()); }

// Only warns and never stops the caller. Empty paths, "-" and names without an extension are
// skipped. The expected extension must be lower case and include the dot, since .WAV is compared
// as .wav.
void warn_extension(const std::string& path, const std::string& expected, const char* what) {
  if (path.empty() || path == "-") return;
  const std::string ext = utf8_name(utf8_path(path).extension());
  if (ext.empty()) return;
  std::string lower;
  for (const char c : ext)
    lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  if (lower != expected) {
    warn(path + ": ends in " + ext + " but holds " + what + " (" + expected + ")");
  }
}

}  // namespace qdx::cli
