// The host's module object and the reference the plug-in keeps to it while it is loaded.
#pragma once

#include <atomic>
#include <cstdint>

namespace qdx {

struct ModuleRef;

class Module {
 public:
  virtual ~Module();

  // Makes the module for the library with the given instance handle and stores a reference
  // with count 1 in ref. A reference already held is kept as it is.
  static void Create(const void* instance, ModuleRef* ref);

  const void* instance() const { return instance_; }

  // Modules alive in this copy of the platform layer (one per loaded library).
  static int32_t live_count();

 private:
  friend struct ModuleRef;
  explicit Module(const void* instance);

  const void* instance_;
  std::atomic<int32_t> count_{1};
};

// Reference-counted pointer to the module. Release decrements the count atomically; at zero the
// module is destroyed and its storage returned to the host allocator.
struct ModuleRef {
  Module* module = nullptr;

  void Release();
  bool held() const { return module != nullptr; }
};

}  // namespace qdx
