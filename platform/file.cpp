// POSIX implementation of the host file service.
#include "platform/file.h"

#include <cerrno>
#include <fcntl.h>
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

int32_t File::Read(void* buffer, uint32_t count, uint32_t* read) {
  if (read != nullptr) *read = 0;
  if (fd_ < 0 || (buffer == nullptr && count != 0)) return -1;
  auto* p = static_cast<unsigned char*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    const ssize_t r = ::read(fd_, p + done, count - done);
    if (r < 0) {
      if (errno == EINTR) continue;
      if (read != nullptr) *read = done;
      return -1;
    }
    if (r == 0) break;
    done += static_cast<uint32_t>(r);
  }
  if (read != nullptr) *read = done;
  return 0;
}

int32_t File::SetFilePointer(int64_t distance, int32_t method) {
  if (fd_ < 0) return -1;
  int whence;
  switch (method) {
    case kFromStart: whence = SEEK_SET; break;
    case kFromCurrent: whence = SEEK_CUR; break;
    case kFromEnd: whence = SEEK_END; break;
    default: return -1;
  }
  return ::lseek(fd_, static_cast<off_t>(distance), whence) < 0 ? -1 : 0;
}

int32_t File::GetFilePointer(int64_t* position) {
  if (position != nullptr) *position = 0;
  if (fd_ < 0 || position == nullptr) return -1;
  const off_t at = ::lseek(fd_, 0, SEEK_CUR);
  if (at < 0) return -1;
  *position = static_cast<int64_t>(at);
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
}

}  // namespace qdx
