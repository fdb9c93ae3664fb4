// Stand-in for the host localiser: maps localisation keys to UTF-16 texts.
#pragma once

#include <string>

namespace qdx {

inline constexpr const char kNameKey[] = "$$$/Orvane/Importers/ImporterQDX/Name=QDX";
inline constexpr const char kShortNameKey[] = "$$$/Orvane/Importers/ImporterQDX/ShortName=QDX ";

class Localizer {
 public:
  virtual ~Localizer();
  // The text of key: the host's translation when it has one, else the default after the
  // first '=' of the key (the whole key when it has none).
  virtual std::u16string Localize(const char* key) const;

  static const Localizer& Get();
};

}  // namespace qdx
