// Stand-in for the host allocator that owns the module object's storage.
#pragma once

#include <cstddef>

namespace qdx {

class Allocator {
 public:
  // A block of at least size bytes, or null.
  static void* Allocate(size_t size);
  // Returns a block from Allocate. The size is the caller's statement of what it frees; the
  // block is released whole whatever it says.
  static void Dispose(void* block, size_t size);
};

}  // namespace qdx
