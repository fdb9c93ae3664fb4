// UTF-16 <-> UTF-8 conversion.
#include "platform/strings.h"

#include <cstdint>

namespace qdx {
namespace {

// Converts text both ways between UTF-16 and UTF-8 without ever failing on bad input: what cannot
// be decoded becomes U+FFFD and the scan goes on. Both MakeStdString overloads go through to_utf8,
// which joins surrogate pairs and hands each code point to append_utf8. MakeUtf16String decodes
// the bytes itself and splits code points above 0xFFFF into pairs.
void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string to_utf8(const char16_t* p, size_t n) {
  std::string out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    uint32_t u = p[i];
    // The i + 1 < n test comes before the look at the next unit, so a high surrogate in last place
    // is treated as unpaired.
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < n && p[i + 1] >= 0xDC00 && p[i + 1] < 0xE000) {
      u = 0x10000 + ((u - 0xD800) << 10) + (static_cast<uint32_t>(p[i + 1]) - 0xDC00);
      ++i;
    } else if (u >= 0xD800 && u < 0xE000) {
      u = 0xFFFD;
    }
    append_utf8(out, u);
  }
  return out;
}

}  // namespace

std::string MakeStdString(const char16_t* text) {
  if (text == nullptr) return {};
  // Stops at the first zero, whereas the u16string overload converts embedded zeros too.
  return to_utf8(text, std::char_traits<char16_t>::length(text));
}

std::string MakeStdString(const std::u16string& text) { return to_utf8(text.data(), text.size()); }

std::u16string MakeUtf16String(const std::string& text) {
  std::u16string out;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    uint32_t c = s[i];
    // The lead byte's high bits give the sequence length; 0 marks a byte that cannot start one,
    // such as a stray continuation byte.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    uint32_t cp = 0xFFFD;
    if (len == 1) {
      cp = c;
    } else if (len != 0 && len <= n - i) {
      // Keeps the lead byte's payload bits: for E2 82 AC the mask is 0x0F, leaving 2, and the loop
      // builds 0x82 and then 0x20AC.
      cp = c & (0x7Fu >> len);
      bool ok = true;
      for (size_t k = 1; k < len; ++k) {
        if ((s[i + k] & 0xC0) != 0x80) {
          ok = false;
          break;
        }
        cp = (cp << 6) | (s[i + k] & 0x3Fu);
      }
      if (!ok || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) {
        cp = 0xFFFD;
        // Skips the lead byte alone, so a good character right behind a broken sequence survives:
        // E2 41 42 gives U+FFFD, 'A', 'B'.
        len = 1;
      }
    } else {
      len = 1;
    }
    i += len;
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600 here, which splits into D83D and DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

}  // namespace qdx
