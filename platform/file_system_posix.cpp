// File primitives on POSIX: open, pread, fstat.
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_system.h"

namespace qdx::file_system {
namespace {

// UTF-16 to UTF-8; an unpaired surrogate makes the path unusable.
bool to_utf8(const char16_t* s, std::string& out) {
  for (; *s != 0; ++s) {
    uint32_t c = *s;
    if (c >= 0xD800 && c <= 0xDBFF) {
      // At the end of the text this reads the terminating zero, which fails the range check, so
      // the scan cannot run past it.
      const uint32_t lo = s[1];
      if (lo < 0xDC00 || lo > 0xDFFF) return false;
      // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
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
      // U+20AC becomes E2 82 AC: the top 4 bits, then two groups of 6.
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

Handle open_existing(const char16_t* path, bool write) {
  std::string narrow;
  if (!to_utf8(path, narrow) || narrow.empty()) return kNoHandle;
  const int mode = write ? O_RDWR : O_RDONLY;
  // Non-blocking for the open only, so that a FIFO cannot stall it; refused below anyway.
  int fd;
  // A signal can interrupt open before it finishes; that is no failure, so it is tried again.
  do {
    fd = ::open(narrow.c_str(), mode | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return kNoHandle;
  struct stat st {};
  // Checked on the descriptor rather than the path, so the answer is about the very file that was
  // opened.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return kNoHandle;
  }
  // Clears the one flag and writes the others back as they were.
  const int fl = ::fcntl(fd, F_GETFL);
  if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return kNoHandle;
  }
  // A descriptor from a successful open is never negative, so it cannot be mistaken for kNoHandle.
  return fd;
}

int64_t read_at(Handle h, void* buffer, uint32_t count, int64_t at) {
  static_assert(sizeof(off_t) == 8, "file positions need 64 bits");
  for (;;) {
    // pread takes its offset as an argument and leaves the descriptor's own offset alone, so the
    // caller's position is the only one that counts.
    const ssize_t r = ::pread(static_cast<int>(h), buffer, count, static_cast<off_t>(at));
    if (r >= 0) return r;
    if (errno != EINTR) return -1;
  }
}

int64_t size(Handle h) {
  struct stat st {};
  if (::fstat(static_cast<int>(h), &st) != 0 || st.st_size < 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool modification_time(Handle h, uint64_t* nanoseconds) {
  struct stat st {};
  // On failure the output is left untouched; File::GetLastModificationTime has zeroed it
  // beforehand.
  if (::fstat(static_cast<int>(h), &st) != 0) return false;
  *nanoseconds = static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000000000ull +
                 static_cast<uint64_t>(st.st_mtim.tv_nsec);
  return true;
}

void close(Handle h) { ::close(static_cast<int>(h)); }

}  // namespace qdx::file_system
