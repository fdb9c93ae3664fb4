// Library attach and detach on Windows: DllMain makes the module reference with the DLL's
// instance handle and releases it when the DLL leaves the process.
#include <windows.h>

#include "platform/module.h"
#include "shell/plugin/library_module.h"

extern "C" __attribute__((force_align_arg_pointer)) BOOL WINAPI DllMain(HINSTANCE instance,
                                                                        DWORD reason,
                                                                        LPVOID /*reserved*/) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      ::DisableThreadLibraryCalls(instance);
      qdx::Module::Create(instance, &qdx::plugin::library_module());
      break;
    case DLL_PROCESS_DETACH: qdx::plugin::library_module().Release(); break;
    default: break;
  }
  return TRUE;
}
