// Typed script-data values and the payload of a script-data tag (an event name and a value).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qdx::mux {

class ScriptValue {
 public:
  enum class Kind : uint8_t {
    kNumber = 0,
    kBoolean = 1,
    kString = 2,
    kReference = 7,
    kAssocArray = 8,
    kDate = 11,
  };
  using Entries = std::vector<std::pair<std::string, ScriptValue>>;

  static ScriptValue number(double v);
  static ScriptValue boolean(bool v);
  static ScriptValue string(std::string v);
  static ScriptValue reference(uint16_t index);
  static ScriptValue assoc_array(Entries entries);
  static ScriptValue date(double milliseconds, int16_t zone_offset);
  // A value with a marker the reader does not know, followed by `body` as it stands.
  static ScriptValue raw(uint8_t marker, std::vector<uint8_t> body);

  Kind kind() const { return kind_; }
  // Appends marker and value bytes. `count_override`, when set, replaces the entry count an
  // associative array declares (for arrays that claim more entries than they hold).
  void encode(std::vector<uint8_t>& out) const;
  ScriptValue& with_count(uint32_t declared) {
    count_override_ = declared;
    has_count_override_ = true;
    return *this;
  }

 private:
  Kind kind_ = Kind::kNumber;
  uint8_t raw_marker_ = 0;
  bool is_raw_ = false;
  bool flag_ = false;
  double number_ = 0.0;
  int16_t zone_ = 0;
  uint16_t ref_ = 0;
  std::string text_;
  Entries entries_;
  std::vector<uint8_t> raw_;
  uint32_t count_override_ = 0;
  bool has_count_override_ = false;
};

// Script-data payload: the event name as a string value, then its argument.
std::vector<uint8_t> script_payload(const std::string& event, const ScriptValue& argument);

// Builder of the onMetaData event: the four properties the importer reads, and any others.
class OnMetaData {
 public:
  OnMetaData& width(double v) { return add("width", ScriptValue::number(v)); }
  OnMetaData& height(double v) { return add("height", ScriptValue::number(v)); }
  OnMetaData& duration(double v) { return add("duration", ScriptValue::number(v)); }
  OnMetaData& framerate(double v) { return add("framerate", ScriptValue::number(v)); }
  OnMetaData& add(std::string key, ScriptValue value) {
    entries_.emplace_back(std::move(key), std::move(value));
    return *this;
  }
  const ScriptValue::Entries& entries() const { return entries_; }
  std::vector<uint8_t> payload() const;

 private:
  ScriptValue::Entries entries_;
};

}  // namespace qdx::mux
