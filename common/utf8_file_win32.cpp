// UTF-8 names turned into UTF-16 paths and the wide file calls on Windows.
#include <windows.h>

#include <cstring>

#include "common/utf8_file.h"

namespace qdx {

namespace {

std::wstring widen(const std::string& text) {
  if (text.empty()) return {};
  // The first call only measures. Because the length is passed explicitly, no terminator is
  // counted and the string gets exactly n units.
  const int n =
      ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  // A failed measurement leaves n at 0, and the result is then an empty string.
  if (n > 0) {
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  }
  return out;
}

std::string narrow(const std::wstring& text) {
  // The conversion call treats a zero length as an error, so empty text is answered here.
  if (text.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) {
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                          nullptr, nullptr);
  }
  return out;
}

}  // namespace

std::filesystem::path utf8_path(const std::string& name) { return {widen(name)}; }

std::string utf8_name(const std::filesystem::path& path) { return narrow(path.native()); }

std::FILE* open_utf8(const std::string& name, const char* mode) {
  // Widens the mode character by character, which is enough for ASCII modes such as "rb".
  const std::wstring wide_mode(mode, mode + std::strlen(mode));
  // The temporary from widen() lives until the full expression ends, so its pointer stays valid
  // throughout the call.
  return ::_wfopen(widen(name).c_str(), wide_mode.c_str());
}

int remove_utf8(const std::string& name) { return ::_wremove(widen(name).c_str()); }

}  // namespace qdx
