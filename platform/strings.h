// UTF-16 text from the host turned into narrow (UTF-8) strings, and back for paths.
#pragma once

#include <string>

namespace qdx {

// Null gives an empty string; unpaired surrogates become U+FFFD.
std::string MakeStdString(const char16_t* text);
std::string MakeStdString(const std::u16string& text);

// UTF-8 to UTF-16; malformed bytes become U+FFFD.
std::u16string MakeUtf16String(const std::string& text);

}  // namespace qdx
