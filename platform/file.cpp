// The host foundation's file service over the system's file primitives: the read window and
// the file position.
#include "platform/file.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/file_system.h"

namespace qdx {

// Serves reads of one open file through a 16384-byte window that fill loads with
// file_system::read_at. Read copies whatever the window holds at pos_ and refills it when pos_
// lies outside, while requests for at least a whole window bypass it. SetFilePointer moves pos_
// alone, so the window stays valid across seeks. Until Create succeeds the other calls fail or
// answer zero, and Close restores the initial state so that the object can be opened again.
File::File() = default;

File::~File() { Close(); }

int32_t File::Create(const char16_t* path, uint32_t access, uint32_t /*share*/,
                     uint32_t disposition, uint32_t /*attributes*/, bool /*flag*/) {
  if (handle_ != file_system::kNoHandle || path == nullptr || disposition != kOpenExisting) {
    return -1;
  }
  if ((access & (kAccessRead | kAccessWrite)) == 0) return -1;
  // Bit 0 alone opens for reading; bit 1 opens for both, so access 2 behaves like 3.
  handle_ = file_system::open_existing(path, (access & kAccessWrite) != 0);
  return handle_ != file_system::kNoHandle ? 0 : -1;
}

bool File::fill(int64_t at, uint32_t want) {
  if (win_ == nullptr) {
    win_ = new (std::nothrow) unsigned char[kWindow];
    if (win_ == nullptr) return false;
  }
  // Moving backwards (the search from the end of a file), the window ends just after the
  // bytes wanted; otherwise it starts at them.
  int64_t start = at;
  // With the window at 100004 and 8 bytes wanted at 100000, start becomes 83624, so the window
  // ends at 100008 and further steps back find their bytes already loaded.
  if (win_len_ != 0 && at < win_start_) {
    start = at + int64_t{want} - int64_t{kWindow};
    if (start < 0) start = 0;
    if (start > at) start = at;
  }
  // Cleared before the start moves, so the old length cannot vouch for bytes at the new start;
  // after a failed read the window counts just the bytes that arrived.
  win_len_ = 0;
  win_start_ = start;
  // read_at may deliver less than asked, so this repeats until the window is full or the file
  // ends.
  for (;;) {
    const int64_t r =
        file_system::read_at(handle_, win_ + win_len_, kWindow - win_len_, start + win_len_);
    if (r < 0) return false;
    if (r == 0) break;
    win_len_ += static_cast<uint32_t>(r);
    if (win_len_ == kWindow) break;
  }
  return true;
}

int32_t File::Read(void* buffer, uint32_t count, uint32_t* read) {
  if (read != nullptr) *read = 0;
  if (handle_ == file_system::kNoHandle || (buffer == nullptr && count != 0)) return -1;
  auto* p = static_cast<unsigned char*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    const uint32_t want = count - done;
    if (pos_ >= win_start_ && pos_ < win_start_ + int64_t{win_len_}) {
      const auto from = static_cast<uint32_t>(pos_ - win_start_);
      const uint32_t n = std::min(want, win_len_ - from);
      std::memcpy(p + done, win_ + from, n);
      done += n;
      pos_ += n;
      continue;
    }
    if (want >= kWindow) {
      // Large reads go straight to the caller's buffer.
      const int64_t r = file_system::read_at(handle_, p + done, want, pos_);
      if (r < 0) {
        // The bytes already delivered are reported with the failure, and pos_ has moved past them.
        if (read != nullptr) *read = done;
        return -1;
      }
      if (r == 0) break;
      done += static_cast<uint32_t>(r);
      pos_ += r;
      continue;
    }
    if (!fill(pos_, want)) {
      if (read != nullptr) *read = done;
      return -1;
    }
    if (pos_ < win_start_ || pos_ >= win_start_ + int64_t{win_len_}) break;  // end of file
  }
  if (read != nullptr) *read = done;
  return 0;
}

int32_t File::SetFilePointer(int64_t distance, int32_t method) {
  if (handle_ == file_system::kNoHandle) return -1;
  int64_t base;
  switch (method) {
    case kFromStart: base = 0; break;
    case kFromCurrent: base = pos_; break;
    case kFromEnd:
      base = file_system::size(handle_);
      if (base < 0) return -1;
      break;
    default: return -1;
  }
  int64_t to;
  // A position past the end is accepted, and Read there finds no bytes. A refused move leaves pos_
  // as it was.
  if (__builtin_add_overflow(base, distance, &to) || to < 0) return -1;
  pos_ = to;
  return 0;
}

int32_t File::GetFilePointer(int64_t* position) {
  if (position != nullptr) *position = 0;
  if (handle_ == file_system::kNoHandle || position == nullptr) return -1;
  *position = pos_;
  return 0;
}

uint64_t File::SizeOnDisk() {
  if (handle_ == file_system::kNoHandle) return 0;
  const int64_t size = file_system::size(handle_);
  return size < 0 ? 0 : static_cast<uint64_t>(size);
}

int32_t File::GetLastModificationTime(uint64_t* time) {
  if (time != nullptr) *time = 0;
  if (handle_ == file_system::kNoHandle || time == nullptr) return -1;
  return file_system::modification_time(handle_, time) ? 0 : -1;
}

void File::Close() {
  if (handle_ != file_system::kNoHandle) {
    file_system::close(handle_);
    handle_ = file_system::kNoHandle;
  }
  delete[] win_;
  win_ = nullptr;
  // An empty window keeps the next file opened from being served this file's bytes.
  win_len_ = 0;
  win_start_ = 0;
  pos_ = 0;
}

}  // namespace qdx
