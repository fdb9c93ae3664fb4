// File primitives on Win32: CreateFileW on the UTF-16 path, ReadFile at an offset,
// GetFileSizeEx, GetFileTime.
#include <windows.h>

#include <cstdint>

#include "platform/file_system.h"

namespace qdx::file_system {
namespace {

HANDLE native(Handle h) { return reinterpret_cast<HANDLE>(h); }

}  // namespace

Handle open_existing(const char16_t* path, bool write) {
  if (path == nullptr || path[0] == 0) return kNoHandle;
  const DWORD access = GENERIC_READ | (write ? GENERIC_WRITE : 0);
  // Other readers and writers may keep the file open, as a host's other modules do.
  const HANDLE h = ::CreateFileW(reinterpret_cast<const wchar_t*>(path), access,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return kNoHandle;
  // Only files on disk: not a console, pipe, device or folder.
  if (::GetFileType(h) != FILE_TYPE_DISK) {
    ::CloseHandle(h);
    return kNoHandle;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileInformationByHandle(h, &info) == 0 ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    ::CloseHandle(h);
    return kNoHandle;
  }
  return reinterpret_cast<Handle>(h);
}

int64_t read_at(Handle h, void* buffer, uint32_t count, int64_t at) {
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(static_cast<uint64_t>(at) & 0xFFFFFFFFu);
  where.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(at) >> 32);
  DWORD got = 0;
  if (::ReadFile(native(h), buffer, count, &got, &where) == 0) {
    // Reading at or past the end is the end of the file, not a failure.
    return ::GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
  }
  return got;
}

int64_t size(Handle h) {
  LARGE_INTEGER s{};
  if (::GetFileSizeEx(native(h), &s) == 0 || s.QuadPart < 0) return -1;
  return s.QuadPart;
}

bool modification_time(Handle h, uint64_t* nanoseconds) {
  FILETIME written{};
  if (::GetFileTime(native(h), nullptr, nullptr, &written) == 0) return false;
  // 100 ns steps since 1601-01-01; the Unix epoch is 11644473600 s later.
  const uint64_t steps = (uint64_t{written.dwHighDateTime} << 32) | written.dwLowDateTime;
  constexpr uint64_t kEpochSteps = 116444736000000000ull;
  if (steps < kEpochSteps) return false;
  *nanoseconds = (steps - kEpochSteps) * 100u;
  return true;
}

void close(Handle h) { ::CloseHandle(native(h)); }

}  // namespace qdx::file_system
