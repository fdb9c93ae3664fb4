// The plug-in's own heap services: the allocator that owns the module object's storage, and
// the memory service of plain blocks (the audio input block lives there).
#pragma once

#include <cstddef>
#include <cstdint>

namespace qdx {

class Allocator {
 public:
  // A block of at least size bytes, or null.
  static void* Allocate(size_t size);
  // Returns a block from Allocate. The size is the caller's statement of what it frees; the
  // block is released whole whatever it says.
  static void Dispose(void* block, size_t size);
};

// Memory service. A block's address is what the caller holds; a resize may move it.
using VtPtr = char*;

// A new block of size bytes, or null.
VtPtr VtNewPtr(uint32_t size) noexcept;
// Resizes the block at *where, storing its new address there; null when it fails (or *where is
// null), leaving the block as it was.
VtPtr VtSetPtrSize(VtPtr* where, uint32_t size) noexcept;
// Frees a block from VtNewPtr or VtSetPtrSize; null is ignored.
void VtDisposePtr(VtPtr block) noexcept;

}  // namespace qdx
