// A file holding an input's bytes that the plug-in opens by path, and that may be cut short
// while it is open: on Linux an anonymous memory file (/proc/self/fd/N), on Windows a file in
// the temporary folder, removed again when done.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#if defined(_WIN32)
#include <windows.h>
// The old near and far pointer words of windows.h would rename fields of the project's headers.
#undef near
#undef far
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace qdx::fuzz {

class ScratchFile {
 public:
  ScratchFile() = default;
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  ~ScratchFile() { close(); }

  // Holds `size` bytes of data; false when the file cannot be made.
  bool create(const uint8_t* data, size_t size) {
#if defined(_WIN32)
    wchar_t dir[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    if (::GetTempPathW(MAX_PATH + 1, dir) == 0 || ::GetTempFileNameW(dir, L"qdx", 0, name) == 0) {
      return false;
    }
    wide_ = name;
    handle_ = ::CreateFileW(name, GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) {
      ::DeleteFileW(name);
      return false;
    }
    DWORD done = 0;
    if (size != 0 && (::WriteFile(handle_, data, static_cast<DWORD>(size), &done, nullptr) == 0 ||
                      done != size)) {
      close();
      return false;
    }
    path_.clear();
    for (const wchar_t* p = name; *p != 0; ++p) path_ += static_cast<char>(*p);  // ASCII
    return true;
#else
    fd_ = memfd_create("qdx_fuzz", MFD_CLOEXEC);
    if (fd_ < 0) return false;
    if (size != 0 && write(fd_, data, size) != static_cast<ssize_t>(size)) {
      close();
      return false;
    }
    path_ = "/proc/self/fd/" + std::to_string(fd_);
    return true;
#endif
  }

  const std::string& path() const { return path_; }

  // Cuts the file to eighths / 8 of its present size (nothing when it is empty).
  bool cut(int64_t eighths) {
#if defined(_WIN32)
    LARGE_INTEGER now{};
    if (handle_ == INVALID_HANDLE_VALUE || ::GetFileSizeEx(handle_, &now) == 0) return false;
    if (now.QuadPart == 0) return true;
    LARGE_INTEGER at{};
    at.QuadPart = now.QuadPart * eighths / 8;
    return ::SetFilePointerEx(handle_, at, nullptr, FILE_BEGIN) != 0 &&
           ::SetEndOfFile(handle_) != 0;
#else
    const off_t now = lseek(fd_, 0, SEEK_END);
    return now <= 0 || ftruncate(fd_, now * eighths / 8) == 0;
#endif
  }

  void close() {
#if defined(_WIN32)
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    if (!wide_.empty()) ::DeleteFileW(wide_.c_str());
    wide_.clear();
#else
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
#endif
  }

 private:
  std::string path_;
#if defined(_WIN32)
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  std::wstring wide_;
#else
  int fd_ = -1;
#endif
};

}  // namespace qdx::fuzz
