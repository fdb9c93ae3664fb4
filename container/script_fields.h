// Every field of an onMetaData payload, for tools that show the metadata as it is stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qdx {

struct ScriptField {
  enum class Kind { kNumber, kBoolean, kString, kOther };
  std::string name;
  Kind kind = Kind::kOther;
  double number = 0;  // kNumber; kBoolean as 0 or 1
  std::string text;   // kString; for kOther the value's type ("reference", "date")
};

// The fields of an onMetaData payload in stored order, up to the first one that is malformed,
// runs past the payload or is a nested array or object (the list then ends). Empty for any
// other script payload.
std::vector<ScriptField> read_script_fields(const uint8_t* payload, size_t length);

}  // namespace qdx
