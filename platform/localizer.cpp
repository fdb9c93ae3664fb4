// Localiser with the plug-in's two keys.
#include "platform/localizer.h"

#include <cstring>

#include "platform/strings.h"

namespace qdx {
namespace {
// Answers a key that matches a table entry exactly with that entry's text, and any other key with
// what follows its first '=', through one shared instance.
struct Entry {
  const char* key;
  const char* text;
};
constexpr Entry kTexts[] = {
    {kNameKey, "QDX"},
    {kShortNameKey, "QDX "},
};
}  // namespace

Localizer::~Localizer() = default;

std::u16string Localizer::Localize(const char* key) const {
  if (key == nullptr) return {};
  for (const Entry& e : kTexts) {
    if (std::strcmp(e.key, key) == 0) return MakeUtf16String(e.text);
  }
  // "a=b=c" gives "b=c"; a null key has already given an empty text.
  const char* eq = std::strchr(key, '=');
  return MakeUtf16String(eq != nullptr ? eq + 1 : key);
}

const Localizer& Localizer::Get() {
  static const Localizer instance;
  return instance;
}

}  // namespace qdx
