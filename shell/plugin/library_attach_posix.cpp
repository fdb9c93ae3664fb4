// Library attach and detach on POSIX systems: the shared object's constructor and destructor.
#include "platform/module.h"
#include "shell/plugin/library_module.h"

// The toolchain's handle of this shared object: the instance handle the module is made with.
extern "C" void* __dso_handle;  // NOLINT(bugprone-reserved-identifier)

namespace {

__attribute__((constructor)) void library_attach() {
  qdx::Module::Create(&__dso_handle, &qdx::plugin::library_module());
}

__attribute__((destructor)) void library_detach() { qdx::plugin::library_module().Release(); }

}  // namespace
