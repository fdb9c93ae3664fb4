// The guard's alert texts, built in a fixed buffer: an alert about a failed allocation must not
// need one.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qdx {

// A zero-terminated text of at most kCapacity - 1 characters that always ends with a line end:
// pieces that do not fit are cut, the line end is kept. Nothing here allocates or throws.
class AlertText {
 public:
  static constexpr size_t kCapacity = 1024;

  AlertText& text(const char* piece) noexcept;  // null adds nothing
  AlertText& hex(uintptr_t value) noexcept;     // "0x" and lower-case digits, no leading zeros
  AlertText& decimal(int64_t value) noexcept;   // with a minus sign when negative
  AlertText& line_end() noexcept;               // the closing line end; always fits
  const char* c_str() const noexcept { return buffer_; }
  size_t size() const noexcept { return length_; }

 private:
  void put(char c) noexcept;

  char buffer_[kCapacity] = {};
  size_t length_ = 0;
};

// The alert for an exception escaping the routed operation of `selector`; `what` is the
// exception's text, or null for an exception outside the standard family.
void exception_alert(AlertText& out, const void* object, int32_t selector,
                     const char* what) noexcept;

// The alert for an exception while creating the importer object.
void creation_alert(AlertText& out, const char* what) noexcept;

}  // namespace qdx
