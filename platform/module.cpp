// Module object and reference counting.
#include "platform/module.h"

#include <new>

#include "platform/allocator.h"

namespace qdx {
namespace {
std::atomic<int32_t> g_live_modules{0};
}

Module::Module(const void* instance) : instance_(instance) { ++g_live_modules; }

Module::~Module() { --g_live_modules; }

int32_t Module::live_count() { return g_live_modules.load(); }

void Module::Create(const void* instance, ModuleRef* ref) {
  if (ref == nullptr || ref->module != nullptr) return;
  void* storage = Allocator::Allocate(sizeof(Module));
  if (storage == nullptr) return;
  ref->module = new (storage) Module(instance);
}

void ModuleRef::Release() {
  // Taken in one atomic step: two threads releasing one reference release it once.
  Module* m = std::atomic_ref<Module*>(module).exchange(nullptr, std::memory_order_acq_rel);
  if (m == nullptr) return;
  if (m->count_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    m->~Module();
    // The host's dispose takes the size of the pointer it frees, 4 bytes in its 32-bit build.
    Allocator::Dispose(m, 4);
  }
}

}  // namespace qdx
