// POSIX implementation of the host file service.
#include "platform/file.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <fcntl.h>

#include <algorithm>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace qdx {
namespace {

// UTF-16 to UTF-8; an unpaired surrogate makes the path unusable.
bool to_utf8(const char16_t* s, std::string& out) {
  for (; *s != 0; ++s) {
    uint32_t c = *s;
    if (c >= 0xD800 && c <= 0xDBFF) {
      const uint32_t lo = s[1];
      if (lo < 0xDC00 || lo > 0xDFFF) return false;
      c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
      ++s;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return true;
}

}  // namespace

File::File() = default;

File::~File() { Close(); }

int32_t File::Create(const char16_t* path, uint32_t access, uint32_t /*share*/,
                     uint32_t disposition, uint32_t /*attributes*/, bool /*flag*/) {
  if (fd_ >= 0 || path == nullptr || disposition != kOpenExisting) return -1;
  if ((access & (kAccessRead | kAccessWrite)) == 0) return -1;
  std::string narrow;
  if (!to_utf8(path, narrow) || narrow.empty()) return -1;
  const int mode = (access & kAccessWrite) != 0 ? O_RDWR : O_RDONLY;
  // Non-blocking for the open only, so that a FIFO cannot stall it; refused below anyway.
  int fd;
  do {
    fd = ::open(narrow.c_str(), mode | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  const int fl = ::fcntl(fd, F_GETFL);
  if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return -1;
  }
  fd_ = fd;
  return 0;
}

bool File::fill(int64_t at, uint32_t want) {
  if (win_ == nullptr) {
    win_ = new (std::nothrow) unsigned char[kWindow];
    if (win_ == nullptr) return false;
  }
  // Moving backwards (the search from the end of a file), the window ends just after the
  // bytes wanted; otherwise it starts at them.
  int64_t start = at;
  if (win_len_ != 0 && at < win_start_) {
    start = at + int64_t{want} - int64_t{kWindow};
    if (start < 0) start = 0;
    if (start > at) start = at;
  }
  win_len_ = 0;
  win_start_ = start;
  for (;;) {
    const ssize_t r =
        ::pread(fd_, win_ + win_len_, kWindow - win_len_, static_cast<off_t>(start + win_len_));
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (r == 0) break;
    win_len_ += static_cast<uint32_t>(r);
    if (win_len_ == kWindow) break;
  }
  return true;
}

int32_t File::Read(void* buffer, uint32_t count, uint32_t* read) {
  if (read != nullptr) *read = 0;
  if (fd_ < 0 || (buffer == nullptr && count != 0)) return -1;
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
      const ssize_t r = ::pread(fd_, p + done, want, static_cast<off_t>(pos_));
      if (r < 0) {
        if (errno == EINTR) continue;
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
  if (fd_ < 0) return -1;
  int64_t base;
  switch (method) {
    case kFromStart: base = 0; break;
    case kFromCurrent: base = pos_; break;
    case kFromEnd: {
      struct stat st {};
      if (::fstat(fd_, &st) != 0) return -1;
      base = static_cast<int64_t>(st.st_size);
      break;
    }
    default: return -1;
  }
  int64_t to;
  if (__builtin_add_overflow(base, distance, &to) || to < 0) return -1;
  pos_ = to;
  return 0;
}

int32_t File::GetFilePointer(int64_t* position) {
  if (position != nullptr) *position = 0;
  if (fd_ < 0 || position == nullptr) return -1;
  *position = pos_;
  return 0;
}

uint64_t File::SizeOnDisk() {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0 || st.st_size < 0) return 0;
  return static_cast<uint64_t>(st.st_size);
}

int32_t File::GetLastModificationTime(uint64_t* time) {
  if (time != nullptr) *time = 0;
  struct stat st {};
  if (fd_ < 0 || time == nullptr || ::fstat(fd_, &st) != 0) return -1;
  *time = static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000000000ull +
          static_cast<uint64_t>(st.st_mtim.tv_nsec);
  return 0;
}

void File::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  delete[] win_;
  win_ = nullptr;
  win_len_ = 0;
  win_start_ = 0;
  pos_ = 0;
}

}  // namespace qdx
