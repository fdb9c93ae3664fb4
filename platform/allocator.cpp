// Host allocator stand-in over the C heap.
#include "platform/allocator.h"

#include <cstdlib>

namespace qdx {

void* Allocator::Allocate(size_t size) { return std::malloc(size == 0 ? 1 : size); }

void Allocator::Dispose(void* block, size_t /*size*/) { std::free(block); }

}  // namespace qdx
