// Plug-in loading with LoadLibraryW on the UTF-16 path.
#include <windows.h>

#include <string>

#include "hostemu/library_loader.h"
#include "platform/strings.h"

namespace qdx::hostemu {
namespace {

// Loads a plug-in DLL, looks up its exports and frees it again, passing the module handle between
// the three calls as a plain void pointer. When a load fails, the Windows error code is turned
// into one line of text for the caller.
std::string system_message(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out;
  if (n != 0 && text != nullptr) {
    out = MakeStdString(reinterpret_cast<const char16_t*>(text));
    // System messages end in a full stop and a line break: "Access is denied.\r\n" becomes "Access
    // is denied".
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '.')) {
      out.pop_back();
    }
  }
  // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text, so it must be freed here.
  if (text != nullptr) ::LocalFree(text);
  if (out.empty()) out = "cannot load (error " + std::to_string(code) + ")";
  return out;
}

}  // namespace

void* load_library(const std::string& path, std::string* error) {
  const std::u16string wide = MakeUtf16String(path);
  // No error dialog for a missing dependency: the caller reports the failure itself.
  const UINT old_mode = ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE library = ::LoadLibraryExW(reinterpret_cast<const wchar_t*>(wide.c_str()), nullptr,
                                     LOAD_WITH_ALTERED_SEARCH_PATH);
  // Read before the error mode is restored, since a further system call may replace the thread's
  // last error.
  const DWORD code = ::GetLastError();
  ::SetErrorMode(old_mode);
  if (library == nullptr && error != nullptr) *error = system_message(code);
  return reinterpret_cast<void*>(library);
}

void* library_symbol(void* library, const char* name) {
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), name));
}

void unload_library(void* library) { ::FreeLibrary(static_cast<HMODULE>(library)); }

}  // namespace qdx::hostemu
