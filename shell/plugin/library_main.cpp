// The exported entry point of the plug-in library.
#include <cstdint>

#include "host/host_records.h"
#include "shell/entry.h"
#include "shell/plugin/library_module.h"

namespace qdx::plugin {

ModuleRef& library_module() {
  static ModuleRef module;
  return module;
}

}  // namespace qdx::plugin

// A host may call with a stack aligned to 4 bytes only: the entry realigns it for the SSE code
// behind it.
extern "C" QDX_EXPORT __attribute__((force_align_arg_pointer)) int32_t QDX_ENTRY_CALL
xImportEntry(int32_t selector, qdx::StdParms* std_parms, void* param1, void* param2) {
  return qdx::import_entry(qdx::plugin::library_module(), selector, std_parms, param1, param2);
}
