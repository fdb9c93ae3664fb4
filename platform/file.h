// Host foundation file service: one object per open file, 64-bit offsets.
#pragma once

#include <cstdint>

namespace qdx {

class File {
 public:
  // Access flags: bit 0 read, bit 1 write (1 = read only, 3 = read and write).
  static constexpr uint32_t kAccessRead = 1;
  static constexpr uint32_t kAccessWrite = 2;
  // Creation disposition: the only one this service knows opens an existing file.
  static constexpr uint32_t kOpenExisting = 8;
  // SetFilePointer methods.
  static constexpr int32_t kFromStart = 0;
  static constexpr int32_t kFromCurrent = 1;
  static constexpr int32_t kFromEnd = 2;

  File();
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens `path` (zero-terminated UTF-16). Share flags, attributes and the last flag are
  // accepted and not used. Answers 0, or negative when the file cannot be opened, is not a
  // regular file, or this object already holds an open file.
  int32_t Create(const char16_t* path, uint32_t access, uint32_t share, uint32_t disposition,
                 uint32_t attributes, bool flag);
  // Reads up to `count` bytes; `*read` gets the number read (fewer only at the end of the file).
  int32_t Read(void* buffer, uint32_t count, uint32_t* read);
  int32_t SetFilePointer(int64_t distance, int32_t method);
  int32_t GetFilePointer(int64_t* position);
  // Size of the open file in bytes; 0 without an open file.
  uint64_t SizeOnDisk();
  // Nanoseconds since the epoch of the last modification.
  int32_t GetLastModificationTime(uint64_t* time);
  void Close();

 private:
  // Reads go through a window of the file, so that walking a chain of small tags costs one
  // system call per window rather than two per tag; seeks only move `pos_`.
  static constexpr uint32_t kWindow = 16384;

  bool fill(int64_t at, uint32_t want);

  intptr_t handle_ = -1;   // file_system::Handle; -1 is none
  int64_t pos_ = 0;        // the position Read and GetFilePointer see
  int64_t win_start_ = 0;  // file position of win_[0]
  uint32_t win_len_ = 0;   // valid bytes in the window
  unsigned char* win_ = nullptr;
};

}  // namespace qdx
