// The POSIX File service: open refusals, reads at the end, seeks, 64-bit positions.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fixture.h"
#include "tests/support/test_system.h"

namespace qdx::test {
namespace {

// Exercises File against real files in the temp directory, where 0 means success and a negative
// result a refusal. make_file writes the body under a fresh temp_path name and hands back the
// name; the caller has to remove the file, or what it renamed it to. Tests open through Create,
// then hold Read, SetFilePointer and GetFilePointer against literal positions or, in the random
// walk, against a position tracked beside the file.
std::string make_file(const std::string& body) {
  std::string p = temp_path("file");
  std::FILE* f = std::fopen(p.c_str(), "wb");
  std::fwrite(body.data(), 1, body.size(), f);
  std::fclose(f);
  return p;
}

TEST(File, CreateRefusesWhatItCannotRead) {
  const std::string dir = ::testing::TempDir();
  const std::string good = make_file("x");
  struct Case {
    const char* what;
    std::u16string path;
    uint32_t access;
    uint32_t disposition;
  } cases[] = {
      {"missing path", utf16(dir + "no_such_file.qdx"), 1, File::kOpenExisting},
      {"directory", utf16(dir), 1, File::kOpenExisting},
      {"empty path", u"", 1, File::kOpenExisting},
      {"unpaired surrogate", std::u16string{u'a', char16_t(0xD800), u'b'}, 1, File::kOpenExisting},
      {"no access", utf16(good), 0, File::kOpenExisting},
      {"unknown disposition", utf16(good), 1, 3},
  };
  for (const auto& c : cases) {
    File f;
    EXPECT_LT(f.Create(c.path.c_str(), c.access, 1, c.disposition, 1, false), 0) << c.what;
    // Starts at 7 so that the check for 0 proves the failed Read wrote the count; from 0 it would
    // pass without a write.
    uint32_t got = 7;
    uint8_t b;
    EXPECT_LT(f.Read(&b, 1, &got), 0) << c.what;
    EXPECT_EQ(got, 0u) << c.what;
    EXPECT_EQ(f.SizeOnDisk(), 0u) << c.what;
  }
  File f;
  // c_str() never yields null, so the table cannot cover a null path and it gets its own call.
  EXPECT_LT(f.Create(nullptr, 1, 1, File::kOpenExisting, 1, false), 0);
  std::remove(good.c_str());
}

TEST(File, ReadsSeeksAndReportsPositionsSizeAndTime) {
  const std::string p = make_file("0123456789");
  // A UTF-16 path with characters beyond ASCII and beyond the basic plane.
  const std::string fancy = p + "_\xC3\xA9\xF0\x9F\x8E\xAC";
  std::error_code renamed;
  std::filesystem::rename(utf8_path(p), utf8_path(fancy), renamed);
  ASSERT_FALSE(renamed) << renamed.message();
  // utf16() widens byte by byte, which suits only the ASCII part, so the suffix is a UTF-16
  // literal: U+1F3AC is the pair D83C DFAC here and F0 9F 8E AC in fancy.
  const std::u16string wide = utf16(p) + u"_\u00E9\U0001F3AC";
  File f;
  ASSERT_EQ(f.Create(wide.c_str(), 3, 3, File::kOpenExisting, 1, false), 0);
  // The refused second Create must leave the first one open, because all checks below run on it.
  EXPECT_LT(f.Create(wide.c_str(), 1, 1, File::kOpenExisting, 1, false), 0) << "already open";
  EXPECT_EQ(f.SizeOnDisk(), 10u);

  char buf[16] = {};
  uint32_t got = 0;
  ASSERT_EQ(f.Read(buf, 4, &got), 0);
  EXPECT_EQ(got, 4u);
  EXPECT_EQ(std::string(buf, 4), "0123");
  int64_t at = -1;
  ASSERT_EQ(f.GetFilePointer(&at), 0);
  EXPECT_EQ(at, 4);

  // Rows run in order on one File, each from where the last one ended. From 4, +2 gives 6; -3 from
  // the end at 10 gives 7; the seek to -2 and the unknown method 7 fail and leave the position at
  // 1; 20 lies past the end and is accepted.
  struct Seek {
    int64_t distance;
    int32_t method;
    int32_t ok;  // 0 or negative
    int64_t then;
  } seeks[] = {
      {2, File::kFromCurrent, 0, 6},
      {-3, File::kFromEnd, 0, 7},
      {1, File::kFromStart, 0, 1},
      {-2, File::kFromStart, -1, 1},
      {0, 7, -1, 1},
      {20, File::kFromStart, 0, 20},
  };
  for (const auto& s : seeks) {
    EXPECT_EQ(f.SetFilePointer(s.distance, s.method) < 0 ? -1 : 0, s.ok) << s.distance;
    ASSERT_EQ(f.GetFilePointer(&at), 0);
    EXPECT_EQ(at, s.then) << s.distance;
  }
  // Past the end: success with nothing read.
  ASSERT_EQ(f.Read(buf, 4, &got), 0);
  EXPECT_EQ(got, 0u);
  ASSERT_EQ(f.SetFilePointer(8, File::kFromStart), 0);
  ASSERT_EQ(f.Read(buf, 16, &got), 0);
  EXPECT_EQ(got, 2u);

  uint64_t t1 = 0;
  ASSERT_EQ(f.GetLastModificationTime(&t1), 0);
  EXPECT_NE(t1, 0u);
  // 500 ns: below a microsecond, and a whole number of Windows' 100 ns steps.
  ASSERT_TRUE(set_modification_time(fancy, 1000000000, 500));
  uint64_t t2 = 0;
  // The file stayed open across the change, so the time has to be fetched anew. It counts
  // nanoseconds, and rounding to microseconds would lose the 500.
  ASSERT_EQ(f.GetLastModificationTime(&t2), 0);
  EXPECT_EQ(t2, 1000000000ull * 1000000000ull + 500);

  f.Close();
  EXPECT_LT(f.GetFilePointer(&at), 0);
  EXPECT_LT(f.SetFilePointer(0, File::kFromStart), 0);
  EXPECT_LT(f.GetLastModificationTime(&t2), 0);
  f.Close();  // twice is harmless
  std::filesystem::remove(utf8_path(fancy));
}

// Reads are served from a window of the file: random seeks and reads of every size, forward
// and backward, across window edges and the end of the file, see the file's bytes.
TEST(File, WindowedReadsMatchTheFile) {
  std::string body(100003, '\0');
  uint32_t x = 12345;
  for (char& ch : body) {
    x = x * 1103515245u + 12345u;
    ch = static_cast<char>(x >> 24);
  }
  const std::string p = make_file(body);
  File f;
  ASSERT_EQ(f.Create(utf16(p).c_str(), 1, 1, File::kOpenExisting, 1, false), 0);
  const auto size = static_cast<int64_t>(body.size());
  int64_t model = 0;
  std::vector<char> buf(70000);
  uint32_t seed = 777;
  auto next = [&seed](uint32_t n) {
    // Unsigned wrap-around is intended, and the fixed seed makes a failing step repeatable. The
    // result runs from 0 to n - 1, so n must not be 0.
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  for (int step = 0; step < 3000; ++step) {
    const uint32_t op = next(4);
    if (op == 0) {
      const int64_t to = next(static_cast<uint32_t>(size + 100));
      ASSERT_EQ(f.SetFilePointer(to, File::kFromStart), 0);
      model = to;
    } else if (op == 1) {
      const int64_t back = -static_cast<int64_t>(next(40));  // the backward search's steps
      // A seek before the start fails, so such a step is skipped rather than tripping the
      // assertion.
      if (model + back >= 0) {
        ASSERT_EQ(f.SetFilePointer(back, File::kFromCurrent), 0);
        model += back;
      }
    } else {
      const uint32_t n = next(4) == 0 ? next(70000) : next(20);
      uint32_t got = 0;
      ASSERT_EQ(f.Read(buf.data(), n, &got), 0);
      // At 100000 a request for 19 yields the 3 bytes left; at 100050 the difference is -47 and
      // becomes 0.
      const int64_t expect = std::max<int64_t>(0, std::min<int64_t>(n, size - model));
      ASSERT_EQ(got, expect) << "step " << step;
      // The start is capped at size because substr throws when it lies beyond the end, which seeks
      // up to size + 99 can cause.
      ASSERT_EQ(std::string(buf.data(), got),
                body.substr(static_cast<size_t>(std::min(model, size)), got))
          << "step " << step;
      model += got;
    }
    int64_t at = -1;
    ASSERT_EQ(f.GetFilePointer(&at), 0);
    ASSERT_EQ(at, model);
  }
  std::remove(p.c_str());
}

TEST(File, PositionsPastFourGigabytes) {
  const std::string p = temp_path("big");
  std::remove(p.c_str());
  // 4294968296, which would shrink to 1000 if cut to 32 bits.
  const int64_t beyond = (int64_t{1} << 32) + 1000;
  ASSERT_TRUE(write_at(p, beyond, "tail", 4));
  File f;
  ASSERT_EQ(f.Create(utf16(p).c_str(), 1, 1, File::kOpenExisting, 1, false), 0);
  EXPECT_EQ(f.SizeOnDisk(), static_cast<uint64_t>(beyond + 4));
  ASSERT_EQ(f.SetFilePointer(-4, File::kFromEnd), 0);
  int64_t at = 0;
  ASSERT_EQ(f.GetFilePointer(&at), 0);
  EXPECT_EQ(at, beyond);
  char buf[4];
  uint32_t got = 0;
  ASSERT_EQ(f.Read(buf, 4, &got), 0);
  EXPECT_EQ(std::string(buf, got), "tail");
  // The read left the position at beyond + 4, so this single step, itself wider than 32 bits,
  // lands exactly on 0.
  ASSERT_EQ(f.SetFilePointer(-beyond - 4, File::kFromCurrent), 0);
  ASSERT_EQ(f.GetFilePointer(&at), 0);
  EXPECT_EQ(at, 0);
  std::remove(p.c_str());
}

}  // namespace
}  // namespace qdx::test
