// The tool's system functions on POSIX systems.
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdlib>
#include <unistd.h>

#include "cli/system.h"

namespace qdx::cli {

bool is_terminal(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

int terminal_columns(std::FILE* stream) {
  winsize ws{};
  if (::ioctl(::fileno(stream), TIOCGWINSZ, &ws) == 0) return ws.ws_col;
  return 0;
}

std::filesystem::path executable_dir(const std::string& argv0) {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || self.empty()) self = std::filesystem::absolute(argv0, ec);
  return self.parent_path();
}

std::vector<std::string> utf8_arguments(int argc, char** argv) { return {argv, argv + argc}; }

void prepare_standard_streams() {}

void set_environment(const char* name, const char* value) {
  // The tool changes its environment on its one thread, before the plug-in is loaded.
  if (value == nullptr) {
    ::unsetenv(name);  // NOLINT(concurrency-mt-unsafe)
  } else {
    ::setenv(name, value, 1);  // NOLINT(concurrency-mt-unsafe)
  }
}

int write_failure(int err) { return err != 0 ? err : EIO; }

}  // namespace qdx::cli
