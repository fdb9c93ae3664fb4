// The tool's system functions on Windows: console queries, the UTF-16 command line turned into
// UTF-8, and standard streams in binary mode.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <shellapi.h>

#include <cerrno>
#include <cstdlib>

#include "cli/system.h"
#include "platform/strings.h"

namespace qdx::cli {

bool is_terminal(std::FILE* stream) {
  // A console handle answers GetConsoleMode; files, pipes and the null device do not.
  const auto h = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
  DWORD mode = 0;
  return h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode) != 0;
}

int terminal_columns(std::FILE* stream) {
  const auto h = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (h == INVALID_HANDLE_VALUE || ::GetConsoleScreenBufferInfo(h, &info) == 0) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

std::filesystem::path executable_dir(const std::string& argv0) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) break;
    if (n < buffer.size()) {
      buffer.resize(n);
      return std::filesystem::path(buffer).parent_path();
    }
    buffer.resize(buffer.size() * 2);
  }
  std::error_code ec;
  return std::filesystem::absolute(argv0, ec).parent_path();
}

std::vector<std::string> utf8_arguments(int argc, char** argv) {
  int n = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &n);
  if (wide == nullptr) return {argv, argv + argc};
  std::vector<std::string> out;
  out.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) out.push_back(MakeStdString(reinterpret_cast<char16_t*>(wide[i])));
  ::LocalFree(wide);
  return out;
}

void prepare_standard_streams() {
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
  ::_setmode(::_fileno(stdin), _O_BINARY);
  // Text the tool prints is UTF-8.
  ::SetConsoleOutputCP(CP_UTF8);
}

void set_environment(const char* name, const char* value) {
  // The C runtime's copy, which getenv reads, and the process's own.
  ::_putenv_s(name, value != nullptr ? value : "");
  ::SetEnvironmentVariableA(name, value);
}

int write_failure(int err) {
  // The C runtime maps the system's errors of a write into a pipe whose reader has gone
  // (ERROR_NO_DATA on Windows, ERROR_PIPE_NOT_CONNECTED under wine) to EINVAL.
  const DWORD code = ::GetLastError();
  if (code == ERROR_NO_DATA || code == ERROR_BROKEN_PIPE || code == ERROR_PIPE_NOT_CONNECTED) {
    return EPIPE;
  }
  return err != 0 ? err : EIO;
}

}  // namespace qdx::cli
