// Temporary files beside their targets, renamed into place when complete, and removed again
// when the run fails or is interrupted.
#include "cli/output_file.h"

#if defined(_WIN32)
#include <process.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <random>

#include "cli/system.h"
#include "common/utf8_file.h"

namespace qdx::cli {
namespace fs = std::filesystem;

namespace {

// Temporary files of this process, for the signal handler: fixed slots of plain characters,
// as nothing else may be touched there.
constexpr int kSlots = 8;
constexpr size_t kPathMax = 4096;
#if defined(_WIN32)
wchar_t g_temp_paths[kSlots][kPathMax];  // UTF-16, as the wide calls take them
#else
char g_temp_paths[kSlots][kPathMax];
#endif
std::atomic<bool> g_slot_used[kSlots];

void on_signal(int sig) {
  for (int i = 0; i < kSlots; ++i) {
#if defined(_WIN32)
    if (g_slot_used[i].load()) ::_wremove(g_temp_paths[i]);
#else
    if (g_slot_used[i].load()) ::unlink(g_temp_paths[i]);
#endif
  }
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void install_handlers() {
  static const bool installed = [] {
#if defined(_WIN32)
    for (const int sig : {SIGINT, SIGTERM}) {
#else
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
#endif
      // A signal the tool was started to ignore stays ignored.
      if (std::signal(sig, on_signal) == SIG_IGN) std::signal(sig, SIG_IGN);
    }
    return true;
  }();
  (void)installed;
}

int process_id() {
#if defined(_WIN32)
  return _getpid();
#else
  return static_cast<int>(::getpid());
#endif
}

// Creates `name` for writing only when it does not exist yet (errno EEXIST when it does).
std::FILE* create_new(const std::string& name) {
#if defined(_WIN32)
  std::error_code ec;
  if (std::filesystem::exists(utf8_path(name), ec)) {
    errno = EEXIST;
    return nullptr;
  }
  return open_utf8(name, "wb");
#else
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, "wb");
  if (f == nullptr) {
    const int err = errno;
    ::close(fd);
    ::unlink(name.c_str());
    errno = err;
  }
  return f;
#endif
}

// The path as the slots keep it.
#if defined(_WIN32)
std::wstring slot_form(const std::string& path) { return utf8_path(path).native(); }
#else
std::string slot_form(const std::string& path) { return path; }
#endif

int remember(const std::string& path) {
  const auto form = slot_form(path);
  if (form.size() >= kPathMax) return -1;
  install_handlers();
  for (int i = 0; i < kSlots; ++i) {
    if (g_slot_used[i].load()) continue;
    std::memcpy(g_temp_paths[i], form.c_str(), (form.size() + 1) * sizeof(form[0]));
    g_slot_used[i].store(true);
    return i;
  }
  return -1;
}

void forget(const std::string& path) {
  const auto form = slot_form(path);
  for (int i = 0; i < kSlots; ++i) {
    if (g_slot_used[i].load() && form == g_temp_paths[i]) g_slot_used[i].store(false);
  }
}

std::string reason(const char* what, int err) {
  return std::string(what) + ": " + std::strerror(err);  // NOLINT(concurrency-mt-unsafe)
}

}  // namespace

OutputFile::~OutputFile() { discard(); }

bool OutputFile::fail(const char* what, int err) {
  if (!failed_) error_ = reason(what, err);
  failed_ = true;
  return false;
}

bool OutputFile::open(const std::string& path) {
  path_ = path;
  if (path == "-") {
    stream_ = stdout;
    return true;
  }
  // Follow a link named as the output, so that the file it points at is replaced, not the link.
  target_ = path;
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(utf8_path(path), ec))) {
    const fs::path resolved = fs::weakly_canonical(utf8_path(path), ec);
    if (!ec) target_ = utf8_name(resolved);
  }
  const fs::file_status status = fs::status(utf8_path(target_), ec);
  if (!ec && fs::exists(status)) {
    if (fs::is_directory(status)) return fail("cannot be created", EISDIR);
    if (!fs::is_regular_file(status)) {
      // A device, a pipe or a socket: written directly, never replaced.
      stream_ = open_utf8(target_, "wb");
      if (stream_ == nullptr) return fail("cannot be opened", errno);
      owned_ = true;
      return true;
    }
  }
  const fs::path t = utf8_path(target_);
  const fs::path dir = t.has_parent_path() ? t.parent_path() : fs::path(".");
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = utf8_name(dir / utf8_path("." + utf8_name(t.filename()) + "." +
                                                       std::to_string(process_id()) + "-" +
                                                       std::to_string(rd() % 1000000) + ".part"));
    stream_ = create_new(name);
    if (stream_ == nullptr) {
      if (errno == EEXIST) continue;
      return fail("cannot be created", errno);
    }
    temp_ = name;
    owned_ = true;
    remember(temp_);
    return true;
  }
  return fail("cannot be created", EEXIST);
}

bool OutputFile::write(const void* data, size_t size) {
  if (stream_ == nullptr) return false;
  if (failed_) return false;
  if (size != 0 && std::fwrite(data, 1, size, stream_) != size) {
    return fail("cannot be written", write_failure(errno));
  }
  return true;
}

bool OutputFile::commit() {
  if (stream_ == nullptr) return false;
  errno = 0;
  if (std::fflush(stream_) != 0 || std::ferror(stream_) != 0) {
    fail("cannot be written", write_failure(errno));
  }
  if (owned_) {
    errno = 0;
    if (std::fclose(stream_) != 0) fail("cannot be written", write_failure(errno));
    owned_ = false;
  }
  stream_ = nullptr;
  if (failed_) {
    discard();
    return false;
  }
  if (!temp_.empty()) {
    // Replaces an existing target in one step (also where rename() alone would refuse).
    std::error_code ec;
    fs::rename(utf8_path(temp_), utf8_path(target_), ec);
    if (ec) {
      error_ = "cannot be written: " + ec.message();
      failed_ = true;
      discard();
      return false;
    }
    forget(temp_);
    temp_.clear();
  }
  return true;
}

void OutputFile::discard() {
  if (stream_ != nullptr && owned_) std::fclose(stream_);
  stream_ = nullptr;
  owned_ = false;
  if (!temp_.empty()) {
    remove_utf8(temp_);
    forget(temp_);
    temp_.clear();
  }
}

bool write_whole_file(const std::string& path, const void* data, size_t size, std::string* error) {
  OutputFile out;
  if (out.open(path) && out.write(data, size) && out.commit()) return true;
  if (error != nullptr) *error = out.error();
  return false;
}

bool prepare_directory(const std::string& dir, std::string* error) {
  std::error_code ec;
  fs::create_directories(utf8_path(dir), ec);
  if (ec) {
    if (error != nullptr) *error = "cannot create the directory: " + ec.message();
    return false;
  }
  if (!fs::is_directory(utf8_path(dir), ec)) {
    if (error != nullptr) *error = reason("cannot be used as a directory", ENOTDIR);
    return false;
  }
  // A file made and removed again: the one check that holds for every user and file system.
  OutputFile probe;
  if (!probe.open(utf8_name(utf8_path(dir) / ".qdx-write-check"))) {
    if (error != nullptr)
      *error =
          "cannot write into the directory: " + probe.error().substr(probe.error().find(": ") + 2);
    return false;
  }
  return true;
}

}  // namespace qdx::cli
