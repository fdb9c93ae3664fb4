// The exception guard when memory runs out: a std::bad_alloc from the importer, with every
// allocation failing while the alert is built and shown, never leaves the entry point (in
// process and through the built plug-in's export), and the alert texts are still exact.
#if !defined(_WIN32)
#include <dlfcn.h>
#endif
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "hostemu/host_emulator.h"
#include "importer/importer_qdx.h"
#include "platform/module.h"
#include "platform/strings.h"
#include "shell/entry.h"
#include "tests/shell/alert_recorder.h"
#include "tests/shell/fixtures.h"
#include "tests/support/plugin.h"

namespace {
// While set, every operator new on this thread throws std::bad_alloc.
thread_local bool t_fail_allocations = false;
}  // namespace

// This test program's global allocation, so that a test can make it fail: every plain, array
// and nothrow form, over malloc and free (the aligned forms stay the library's, paired among
// themselves). Kept out of line: inlined, the compiler takes the free of a new'd block for a
// mismatch.
namespace {
void* allocate(std::size_t size) {
  if (t_fail_allocations) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}
void* allocate_or_throw(std::size_t size) {
  void* p = allocate(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
}  // namespace

__attribute__((noinline)) void* operator new(std::size_t size) { return allocate_or_throw(size); }
__attribute__((noinline)) void* operator new[](std::size_t size) { return allocate_or_throw(size); }
__attribute__((noinline)) void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocate(size);
}
__attribute__((noinline)) void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocate(size);
}
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete[](void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
__attribute__((noinline)) void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}

namespace qdx {
namespace {

// One entry call with every allocation failing; false when an exception came out of it.
bool call_starved(ModuleRef& module, int32_t selector, void* param1, void* param2,
                  int32_t* result) {
  t_fail_allocations = true;
  try {
    *result = import_entry(module, selector, nullptr, param1, param2);
  } catch (...) {
    t_fail_allocations = false;
    return false;
  }
  t_fail_allocations = false;
  return true;
}

TEST(Guard, OutOfMemoryNeverEscapesAndTheAlertsStayExact) {
  test::TempDir dir;
  mux::QdxWriter w;
  test::add_video(w, 30, 40);
  w.finish();
  const std::string path = dir.file("clip.qdx");
  w.write_file(path);
  const std::u16string path16 = MakeUtf16String(path);

  ModuleRef module;
  test::AlertRecorder alerts;
  reset_alert_flags();

  // Creating the object for a first selector 37 fails.
  FileInfoRecord fresh{};
  int32_t r = -1;
  ASSERT_TRUE(call_starved(module, kSelGetInfo, nullptr, &fresh, &r));
  EXPECT_EQ(r, kResultNotCreated);
  EXPECT_EQ(+fresh.private_data, nullptr);
  ASSERT_EQ(alerts.count(), 1u);
  EXPECT_EQ(alerts.text(0),
            "<plugin.VtImportModule> An exception occured creating ImportModule class "
            "ImporterQDX what() returned std::bad_alloc\n");

  // The scan of an open object runs out of memory.
  VtFileHandle ref = kFileClosed;
  OpenRecord open{};
  open.path = path16.c_str();
  ASSERT_EQ(import_entry(module, kSelOpen, nullptr, &ref, &open), kResultDone);
  ASSERT_NE(+open.private_data, nullptr);
  FileInfoRecord info{};
  info.private_data = open.private_data;
  ASSERT_TRUE(call_starved(module, kSelGetInfo, &ref, &info, &r));
  EXPECT_EQ(r, kResultUnsupported);
  ASSERT_EQ(alerts.count(), 2u);
  EXPECT_EQ(alerts.text(1),
            "plugin.VtImportModule  importmod:0x0 Threw an EXCEPTION during  selector:37. what() "
            "returned std::bad_alloc\n");

  // Once per kind: the second failure answers 3 silently.
  ASSERT_TRUE(call_starved(module, kSelGetInfo, &ref, &info, &r));
  EXPECT_EQ(r, kResultUnsupported);
  EXPECT_EQ(alerts.count(), 2u);

  // The alert route itself fails as well: the text goes to the diagnostic output instead, and
  // still nothing escapes.
  reset_alert_flags();
  alerts.fail = true;
  ASSERT_TRUE(call_starved(module, kSelGetInfo, &ref, &info, &r));
  EXPECT_EQ(r, kResultUnsupported);
  alerts.fail = false;

  EXPECT_EQ(import_entry(module, kSelClose, nullptr, &ref, open.private_data), kResultDone);
  reset_alert_flags();
}

// The same through the built plug-in's exported entry point: the plug-in's allocations are this
// program's too, so that the importer, the guard and the host emulator's own record of the
// alert all find no memory. The alert then goes to standard error, exact.
TEST(Guard, OutOfMemoryThroughTheExportedEntryPoint) {
#if defined(_WIN32)
  GTEST_SKIP() << "the DLL carries its own operator new, which this program cannot replace";
#else
  const std::string plugin = test::plugin_path();
  ASSERT_FALSE(plugin.empty());
  test::TempDir dir;
  mux::QdxWriter w;
  test::add_video(w, 30, 40);
  w.finish();
  const std::string path = dir.file("clip.qdx");
  w.write_file(path);

  hostemu::HostEmulator host;
  ASSERT_TRUE(test::load_plugin(host));
  ASSERT_EQ(host.open(path), kResultDone);
  void* library = dlopen(plugin.c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr);
  const auto entry = reinterpret_cast<XImportEntryFn>(dlsym(library, "xImportEntry"));
  ASSERT_NE(entry, nullptr);

  VtFileHandle ref = host.file_handle();
  FileInfoRecord info{};
  info.private_data = host.object();
  int32_t r = -1;
  bool escaped = false;
  testing::internal::CaptureStderr();
  t_fail_allocations = true;
  try {
    r = entry(kSelGetInfo, host.std_parms(), &ref, &info);
  } catch (...) {
    escaped = true;
  }
  t_fail_allocations = false;
  const std::string shown = testing::internal::GetCapturedStderr();
  dlclose(library);
  EXPECT_FALSE(escaped);
  EXPECT_EQ(r, kResultUnsupported);
  EXPECT_EQ(shown,
            "plugin.VtImportModule  importmod:0x0 Threw an EXCEPTION during  selector:37. what() "
            "returned std::bad_alloc\n");
  EXPECT_TRUE(host.alerts().empty()) << "the emulator had no room to keep it";
  EXPECT_EQ(host.close(), kResultDone);
#endif
}

}  // namespace
}  // namespace qdx
