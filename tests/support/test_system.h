// What the tests need from the operating system, on POSIX systems and on Windows: temporary
// folders, writing at a file offset, setting a modification time, the environment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>

#if defined(_WIN32)
#include <windows.h>
// The old near and far pointer words of windows.h would rename fields of the project's headers.
#undef near
#undef far

#include <cstdlib>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#endif

namespace qdx::test {

// The path of a UTF-8 file name, as the system's wide or narrow calls want it.
inline std::filesystem::path utf8_path(const std::string& s) {
  return std::filesystem::path(std::u8string(s.begin(), s.end()));
}

// A new, empty folder in the system's temporary folder, named prefix plus a random suffix;
// empty when none could be made.
inline std::string make_temp_dir(const std::string& prefix) {
  std::random_device seed;
  std::mt19937_64 rng((uint64_t{seed()} << 32) ^ seed());
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path dir = base / (prefix + std::to_string(rng() % 1000000000000u));
    std::error_code ec;
    if (std::filesystem::create_directory(dir, ec) && !ec) return dir.string();
  }
  return {};
}

// Writes n bytes at offset of the file (made when missing, not truncated); the file grows as
// needed. False on any failure.
inline bool write_at(const std::string& path, int64_t offset, const void* data, size_t n) {
#if defined(_WIN32)
  const HANDLE h = ::CreateFileW(utf8_path(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                 OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset) & 0xFFFFFFFFu);
  where.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
  DWORD done = 0;
  const bool ok = ::WriteFile(h, data, static_cast<DWORD>(n), &done, &where) != 0 && done == n;
  ::CloseHandle(h);
  return ok;
#else
  const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const ssize_t done = ::pwrite(fd, data, n, static_cast<off_t>(offset));
  ::close(fd);
  return done == static_cast<ssize_t>(n);
#endif
}

// Sets the file's last modification to seconds + nanoseconds after 1970-01-01 UTC (Windows
// keeps 100 ns steps). False on failure.
inline bool set_modification_time(const std::string& path, int64_t seconds, int64_t nanoseconds) {
#if defined(_WIN32)
  const HANDLE h = ::CreateFileW(utf8_path(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const uint64_t steps = static_cast<uint64_t>(seconds) * 10000000u +
                         static_cast<uint64_t>(nanoseconds) / 100u + 116444736000000000ull;
  FILETIME t{static_cast<DWORD>(steps & 0xFFFFFFFFu), static_cast<DWORD>(steps >> 32)};
  const bool ok = ::SetFileTime(h, nullptr, nullptr, &t) != 0;
  ::CloseHandle(h);
  return ok;
#else
  struct timespec times[2] = {};
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(seconds);
  times[1].tv_nsec = static_cast<decltype(times[1].tv_nsec)>(nanoseconds);
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
#endif
}

// The file's last modification as seconds and nanoseconds after 1970-01-01 UTC.
inline bool modification_time(const std::string& path, int64_t* seconds, int64_t* nanoseconds) {
#if defined(_WIN32)
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (::GetFileAttributesExW(utf8_path(path).c_str(), GetFileExInfoStandard, &data) == 0)
    return false;
  const uint64_t steps =
      ((uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) | data.ftLastWriteTime.dwLowDateTime) -
      116444736000000000ull;
  *seconds = static_cast<int64_t>(steps / 10000000u);
  *nanoseconds = static_cast<int64_t>(steps % 10000000u) * 100;
  return true;
#else
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  *seconds = st.st_mtim.tv_sec;
  *nanoseconds = st.st_mtim.tv_nsec;
  return true;
#endif
}

// Sets (or with null removes) an environment variable; the tests change it on one thread.
inline void set_env(const char* name, const char* value) {
#if defined(_WIN32)
  ::_putenv_s(name, value != nullptr ? value : "");
#else
  if (value == nullptr) {
    ::unsetenv(name);  // NOLINT(concurrency-mt-unsafe)
  } else {
    ::setenv(name, value, 1);  // NOLINT(concurrency-mt-unsafe)
  }
#endif
}

}  // namespace qdx::test
