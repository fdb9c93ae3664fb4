// The guard's alert texts in a fixed buffer.
#include "shell/alert_text.h"

namespace qdx {

void AlertText::put(char c) noexcept {
  // The last two places are kept for the line end and the terminating zero.
  if (length_ + 2 < kCapacity) buffer_[length_++] = c;
}

AlertText& AlertText::text(const char* piece) noexcept {
  if (piece == nullptr) return *this;
  for (const char* p = piece; *p != '\0' && length_ + 2 < kCapacity; ++p) put(*p);
  return *this;
}

AlertText& AlertText::hex(uintptr_t value) noexcept {
  char digits[2 * sizeof value];
  size_t n = 0;
  do {
    digits[n++] = "0123456789abcdef"[value & 15u];
    value >>= 4;
  } while (value != 0);
  put('0');
  put('x');
  while (n > 0) put(digits[--n]);
  return *this;
}

AlertText& AlertText::decimal(int64_t value) noexcept {
  // Magnitude in unsigned arithmetic, so that the most negative value needs no special case.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  char digits[20];
  size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) put('-');
  while (n > 0) put(digits[--n]);
  return *this;
}

AlertText& AlertText::line_end() noexcept {
  if (length_ + 1 < kCapacity) buffer_[length_++] = '\n';
  buffer_[length_] = '\0';
  return *this;
}

void exception_alert(AlertText& out, const void* object, int32_t selector,
                     const char* what) noexcept {
  out.text("plugin.VtImportModule ").text(" importmod").text(":");
  out.hex(reinterpret_cast<uintptr_t>(object));
  out.text(what != nullptr ? " Threw an EXCEPTION during " : " Threw an unknown EXCEPTION during ");
  out.text(" selector").text(":").decimal(selector);
  if (what != nullptr) out.text(". what() returned ").text(what);
  out.line_end();
}

void creation_alert(AlertText& out, const char* what) noexcept {
  out.text("<plugin.VtImportModule> An exception occured creating ImportModule ");
  out.text("class ImporterQDX").text(" what() returned ").text(what).line_end();
}

}  // namespace qdx
