// The exported entry point of the built plug-in: the selector table, the format and import-info
// records, the alert guard, and the one exported symbol.
#include <gtest/gtest.h>

#include <array>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hostemu/host_emulator.h"
#include "mux/qdx_writer.h"
#include "tests/shell/fixtures.h"
#include "tests/support/plugin.h"

namespace qdx {
namespace {

using test::plugin_path;

// Loads the built plug-in into a host emulator and checks it from the host's side: result codes,
// record fields, alerts and the calls the emulator logged. A test makes its own emulator, loads
// the plug-in through the fixture and then either uses open and close, which track one object and
// file handle, or sends a raw selector with call. The last test needs no emulator and reads the
// library's symbol table instead.
class EntryTest : public ::testing::Test {
 protected:
  void load(hostemu::HostEmulator& h) {
    std::string error;
    ASSERT_TRUE(h.load(plugin_path(), &error)) << error;
  }

  // The clip has no tags at all, which is enough for tests that open and close but do not scan for
  // streams.
  std::string clip() {
    mux::QdxWriter w;
    w.finish();
    std::string path = dir.file("empty.qdx");
    w.write_file(path);
    return path;
  }

  test::TempDir dir;
};

// A record-sized buffer of canary bytes; untouched() tells whether the plug-in wrote into it.
struct Canary {
  std::array<unsigned char, 512> bytes;
  Canary() { bytes.fill(0x5C); }
  void* get() { return bytes.data(); }
  bool untouched() const {
    for (unsigned char b : bytes) {
      if (b != 0x5C) return false;
    }
    return true;
  }
};

TEST_F(EntryTest, UnroutedSelectorsAnswer3AndTouchNothing) {
  hostemu::HostEmulator host;
  load(host);
  std::vector<int32_t> selectors = {2,  3,  4,  5,  6,  7,  10, 11, 12,   13,      26, 38,
                                    40, 44, 48, 55, 57, 58, 61, 62, 1000, INT_MAX, -1, INT_MIN};
  for (int32_t s = 15; s <= 24; ++s) selectors.push_back(s);
  for (int32_t s = 29; s <= 35; ++s) selectors.push_back(s);
  for (int32_t s : selectors) {
    // New buffers for each selector, so that a stray write is reported for the selector that made
    // it and not for the ones after it.
    Canary p1;
    Canary p2;
    EXPECT_EQ(host.call(s, p1.get(), p2.get()), 3) << "selector " << s;
    EXPECT_TRUE(p1.untouched() && p2.untouched()) << "selector " << s;
  }
}

TEST_F(EntryTest, FixedAnswersAndNullObjects) {
  hostemu::HostEmulator host;
  load(host);
  struct Case {
    int32_t selector;
    int32_t expected;
  };
  // Every record below carries a null object in its private-data (first) field.
  const Case cases[] = {{28, 100}, {36, 101}, {9, 3},  {47, 5}, {27, 5}, {25, 5},
                        {8, 5},    {45, 5},   {46, 5}, {56, 5}, {59, 5}, {60, 5}};
  for (const Case& c : cases) {
    std::array<void*, 64> p1{};
    std::array<void*, 64> p2{};
    // Selector 9 takes the object itself as its second parameter, not a record holding it, so a
    // null object is a null pointer here. Selector 8 gets a null pointer as well; the others get a
    // zeroed record.
    void* param2 = c.selector == 9 || c.selector == 8 ? nullptr : p2.data();
    EXPECT_EQ(host.call(c.selector, p1.data(), param2), c.expected) << "selector " << c.selector;
  }
  // Selectors 46, 56, 59 and 60 with an object answer 3.
  int dummy = 0;
  for (int32_t s : {46, 56, 59, 60}) {
    PrivateDataRecord rec{&dummy};
    EXPECT_EQ(host.call(s, &rec, nullptr), 3) << "selector " << s;
  }
}

TEST_F(EntryTest, StartupAndFormatRegistration) {
  hostemu::HostEmulator host;
  load(host);
  EXPECT_EQ(host.startup_result(), 400);
  const ImportInfoRecord& info = host.import_info();
  // The unary plus yields a copy of the value, so the assertion's reference parameter does not
  // bind to the record's field itself.
  EXPECT_EQ(+info.field_10, 1);
  EXPECT_EQ(+info.field_14, 0);
  EXPECT_EQ(+info.field_30, 0);
  EXPECT_EQ(+info.field_34, 1);
  EXPECT_EQ(+info.field_38, 0);
  EXPECT_EQ(+info.field_44, 0);

  // The emulator asked for formats until 301: exactly one.
  ASSERT_EQ(host.formats().size(), 1u);
  const FormatRecord& f = host.formats()[0];
  EXPECT_EQ(+f.file_type, 0x51445820u);
  EXPECT_EQ(+f.flags, 0xE008u);
  EXPECT_STREQ(f.name, "QDX");
  EXPECT_STREQ(f.short_name, "QDX ");
  // Four bytes are compared, so the zero that ends "qdx" is part of the check.
  EXPECT_EQ(std::memcmp(f.extensions, "qdx", 4), 0);
  // The log must be long enough before it is indexed: entry 2 is the request for a second format,
  // answered with 301, which ended the emulator's enumeration.
  ASSERT_GE(host.calls().size(), 3u);
  EXPECT_EQ(host.calls()[2].selector, 14);
  EXPECT_EQ(host.calls()[2].result, 301);

  Canary rec;
  // The first parameter carries an index in a pointer's place. Index 0 gave the one format, so
  // index 1 is the first past the end and must leave the record alone.
  EXPECT_EQ(host.call(14, reinterpret_cast<void*>(intptr_t{1}), rec.get()), 301);
  EXPECT_TRUE(rec.untouched());
}

TEST_F(EntryTest, ObjectCreationOpenPixelFormatAndClose) {
  hostemu::HostEmulator host;
  load(host);
  // Open of a missing file: 2, and the fresh object is deleted again.
  EXPECT_EQ(host.open(dir.file("missing.qdx")), 2);
  EXPECT_EQ(host.object(), nullptr);
  EXPECT_EQ(host.file_handle(), kFileClosed);

  ASSERT_EQ(host.open(clip()), 0);
  ASSERT_NE(host.object(), nullptr);
  EXPECT_NE(host.file_handle(), kFileClosed);

  PixelFormatRecord pf{host.object(), 0};
  EXPECT_EQ(host.call(27, nullptr, &pf), 0);
  EXPECT_EQ(+pf.pixel_format, 0x61726762u);
  // A marker unlike the real format, so that the next call shows whether answer 301 leaves the
  // field unwritten.
  pf.pixel_format = 7;
  EXPECT_EQ(host.call(27, reinterpret_cast<void*>(intptr_t{1}), &pf), 301);
  EXPECT_EQ(+pf.pixel_format, 7u);

  EXPECT_EQ(host.close(), 0);
  EXPECT_EQ(host.file_handle(), kFileClosed);
  EXPECT_TRUE(host.suites_held().empty());

  // Selector 37 without an object makes one; with no open file its scan answers 2.
  FileInfoRecord rec{};
  VtFileHandle ref = kFileClosed;
  EXPECT_EQ(host.call(37, &ref, &rec), 2);
  ASSERT_NE(+rec.private_data, nullptr);
  // This object came from a raw call and is known only through rec, so it is closed by hand with
  // selector 9.
  EXPECT_EQ(host.call(9, &ref, rec.private_data), 0);

  // Unloading sends selector 1, which is why it is the last call in the log.
  host.unload();
  EXPECT_EQ(host.calls().back().selector, 1);
  EXPECT_EQ(host.calls().back().result, 0);
}

TEST_F(EntryTest, AlertsOncePerKind) {
  struct Case {
    const char* name;
    bool unknown;
    const char* text;
  };
  const Case cases[] = {
      {"standard exception", false,
       "plugin.VtImportModule  importmod:0x0 Threw an EXCEPTION during  selector:39. what() "
       "returned host failure\n"},
      {"other exception", true,
       "plugin.VtImportModule  importmod:0x0 Threw an unknown EXCEPTION during  selector:39\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hostemu::HostOptions options;
    // Exactly one of the two failures is switched on: fail_acquire leads to the alert with a
    // what() text, fail_unknown to the one without.
    options.fail_acquire = !c.unknown;
    options.fail_unknown = c.unknown;
    // A separate emulator per row, so that alerts() holds only what this kind of failure produced.
    hostemu::HostEmulator host(options);
    load(host);
    const std::string path = clip();
    EXPECT_EQ(host.open(path), 3);
    EXPECT_EQ(host.object(), nullptr) << "the fresh object is not left behind";
    // The second open fails in the same way and still answers 3, but the alert list must stay at
    // one entry.
    EXPECT_EQ(host.open(path), 3);
    ASSERT_EQ(host.alerts().size(), 1u);
    EXPECT_EQ(host.alerts()[0], c.text);
  }
}

TEST_F(EntryTest, CloseThatThrowsAlertsWithTheObjectAndStillDeletesIt) {
  hostemu::HostOptions options;
  options.fail_release = true;
  hostemu::HostEmulator host(options);
  load(host);
  ASSERT_EQ(host.open(clip()), 0);
  // The address is formatted before close, while the emulator still holds the object. With 64-bit
  // pointers it needs at most 2 + 16 characters and the terminating zero, 19 in all.
  char address[32];
  std::snprintf(address, sizeof address, "0x%" PRIxPTR, reinterpret_cast<uintptr_t>(host.object()));
  EXPECT_EQ(host.close(), 3);
  ASSERT_EQ(host.alerts().size(), 1u);
  EXPECT_EQ(host.alerts()[0], std::string("plugin.VtImportModule  importmod:") + address +
                                  " Threw an EXCEPTION during  selector:9. what() returned host "
                                  "failure\n");
  // The sanitizer build reports the object as leaked if close's failure kept it alive.
}

TEST(PluginExports, OnlyTheEntryPoint) {
#if defined(_WIN32)
  GTEST_SKIP() << "the DLL's exports and imports are checked with objdump by check_dll.sh";
#endif
  // The quotes keep a path with spaces together as one shell argument.
  const std::string cmd = "nm -D --defined-only '" + plugin_path() + "'";
  std::FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::vector<std::string> symbols;
  char line[512];
  while (std::fgets(line, sizeof line, p) != nullptr) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    // The name is what follows the last space, as in "address T name". Without a space rfind gives
    // npos, npos + 1 wraps to 0, and the whole line is kept.
    symbols.push_back(s.substr(s.rfind(' ') + 1));
  }
  // A failed nm could also leave the list short or empty, so its exit status is checked before the
  // symbols are.
  ASSERT_EQ(pclose(p), 0);
  EXPECT_EQ(symbols, std::vector<std::string>{"xImportEntry"});
}

}  // namespace
}  // namespace qdx
