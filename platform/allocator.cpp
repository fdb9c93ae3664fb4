// The heap services over the system heap, each block reported to the platform observer.
#include "platform/allocator.h"

#include "platform/observer.h"
#include "platform/os.h"

namespace qdx {
namespace {

// Serves plain blocks from the system heap while an observer, fetched anew on each call, may veto
// a request by size and follow blocks made and released. A missing observer or callback permits
// the request and reports nothing. The Vt functions use these helpers; Allocator goes straight to
// the heap.
bool allowed(const QdxPlatformObserver* observer, size_t size) {
  return observer == nullptr || observer->allocation_allowed == nullptr ||
         observer->allocation_allowed(size) != 0;
}

void made(const QdxPlatformObserver* observer, void* block, size_t size) {
  if (observer != nullptr && observer->block_made != nullptr) observer->block_made(block, size);
}

void released(const QdxPlatformObserver* observer, void* block) {
  if (observer != nullptr && observer->block_released != nullptr) observer->block_released(block);
}

}  // namespace

void* Allocator::Allocate(size_t size) { return os::heap_allocate(size); }

void Allocator::Dispose(void* block, size_t /*size*/) { os::heap_release(block); }

VtPtr VtNewPtr(uint32_t size) noexcept {
  const QdxPlatformObserver* observer = platform_observer();
  if (!allowed(observer, size)) return nullptr;
  void* block = os::heap_allocate(size);
  // A failed allocation is not reported, so the observer never sees a null block.
  if (block != nullptr) made(observer, block, size);
  return static_cast<VtPtr>(block);
}

VtPtr VtSetPtrSize(VtPtr* where, uint32_t size) noexcept {
  if (where == nullptr || *where == nullptr) return nullptr;
  const QdxPlatformObserver* observer = platform_observer();
  if (!allowed(observer, size)) return nullptr;
  void* old_block = *where;
  void* block = os::heap_resize(old_block, size);
  if (block == nullptr) return nullptr;
  // Reported only once the resize has succeeded, as a release and a new block even when the
  // address is unchanged.
  released(observer, old_block);
  made(observer, block, size);
  *where = static_cast<VtPtr>(block);
  return *where;
}

void VtDisposePtr(VtPtr block) noexcept {
  if (block == nullptr) return;
  // Reported before the heap can hand the same address to another thread, which would otherwise
  // report it made first.
  released(platform_observer(), block);
  os::heap_release(block);
}

}  // namespace qdx
