// The platform layer's operating-system primitives on Windows: the process heap, the debugger
// output and the executable's export table.
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/os.h"
#include "platform/strings.h"

namespace qdx::os {

void* heap_allocate(size_t size) noexcept {
  return ::HeapAlloc(::GetProcessHeap(), 0, size == 0 ? 1 : size);
}

void* heap_resize(void* block, size_t size) noexcept {
  if (block == nullptr) return heap_allocate(size);
  return ::HeapReAlloc(::GetProcessHeap(), 0, block, size == 0 ? 1 : size);
}

void heap_release(void* block) noexcept {
  if (block != nullptr) ::HeapFree(::GetProcessHeap(), 0, block);
}

void alert_output(const char* text) noexcept {
  // To a debugger, and to the standard error a host started from a console shows.
  try {
    const std::u16string wide = MakeUtf16String(text);
    ::OutputDebugStringW(reinterpret_cast<const wchar_t*>(wide.c_str()));
  } catch (...) {
    ::OutputDebugStringA(text);  // out of memory for the wide copy
  }
  std::fputs(text, stderr);
}

void* process_symbol(const char* name) noexcept {
  return reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(nullptr), name));
}

}  // namespace qdx::os
