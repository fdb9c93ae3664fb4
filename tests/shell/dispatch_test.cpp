// In-process checks of what the exported entry point cannot show: the creation alert and the
// module reference released by selector 1.
#include <gtest/gtest.h>

#include <stdexcept>

#include "importer/importer_qdx.h"
#include "platform/module.h"
#include "shell/entry.h"
#include "tests/shell/alert_recorder.h"

namespace qdx {
namespace {

// Calls import_entry in process with a ModuleRef owned by the test, so that recorded alerts and
// the live module count show effects a return code hides. One test resets the alert flags and
// installs this throwing factory; the other creates a module and shuts down twice.
ImporterQDX* failing_factory() { throw std::runtime_error("no room"); }

TEST(Dispatch, CreationFailureAlertsOnceAndAnswers99) {
  reset_alert_flags();
  test::AlertRecorder alerts;
  set_importer_factory(failing_factory);
  ModuleRef module;
  for (int selector : {37, 39, 37}) {
    FileInfoRecord info{};
    OpenRecord open{};
    void* record = selector == 37 ? static_cast<void*>(&info) : static_cast<void*>(&open);
    EXPECT_EQ(import_entry(module, selector, nullptr, nullptr, record), 99);
  }
  // Taken out before the assertion below, which can leave the test early and would keep the
  // throwing factory for later tests.
  set_importer_factory(nullptr);
  ASSERT_EQ(alerts.count(), 1u);
  EXPECT_EQ(alerts.text(0),
            "<plugin.VtImportModule> An exception occured creating ImportModule class "
            "ImporterQDX what() returned no room\n");
}

TEST(Dispatch, ShutdownReleasesTheModuleOnce) {
  // The later counts are relative to this one, since other modules may be live already.
  const int32_t before = Module::live_count();
  ModuleRef module;
  Module::Create(nullptr, &module);
  ASSERT_TRUE(module.held());
  EXPECT_EQ(Module::live_count(), before + 1);
  EXPECT_EQ(import_entry(module, 1, nullptr, nullptr, nullptr), 0);
  EXPECT_FALSE(module.held());
  EXPECT_EQ(Module::live_count(), before);
  EXPECT_EQ(import_entry(module, 1, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(Module::live_count(), before);
}

}  // namespace
}  // namespace qdx
