// Library attach and detach of the plug-in module, and the exported entry point.
#include <cstdint>

#include "platform/module.h"
#include "shell/entry.h"

// The toolchain's handle of this shared object: the instance handle the module is made with.
extern "C" void* __dso_handle;  // NOLINT(bugprone-reserved-identifier)

namespace {
qdx::ModuleRef g_module;

__attribute__((constructor)) void library_attach() {
  qdx::Module::Create(&__dso_handle, &g_module);
}

__attribute__((destructor)) void library_detach() { g_module.Release(); }
}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t xImportEntry(int32_t selector,
                                                                       qdx::StdParms* std_parms,
                                                                       void* param1, void* param2) {
  return qdx::import_entry(g_module, selector, std_parms, param1, param2);
}
