// The bytes of the host records that the plug-in is told nothing about: a strict host fills
// them with garbage, as a real host holds its own data there; a lenient one with zeros.
#pragma once

#include <cstdint>

#include "host/host_records.h"

namespace qdx::hostemu {

// As a pointer it is far outside any mapping; as a number, large and negative.
inline constexpr uint8_t kGarbageByte = 0xA5;

// Each fills the record's reserved bytes, and only those.
void fill_undefined(StdParms& record, uint8_t value);
void fill_undefined(SuiteRecord& record, uint8_t value);
void fill_undefined(UtilityRecord& record, uint8_t value);
void fill_undefined(ImportInfoRecord& record, uint8_t value);
void fill_undefined(FormatRecord& record, uint8_t value);
void fill_undefined(OpenRecord& record, uint8_t value);
void fill_undefined(FileInfoRecord& record, uint8_t value);
void fill_undefined(FrameRequestRecord& record, uint8_t value);
void fill_undefined(PreferredSizeRecord& record, uint8_t value);

}  // namespace qdx::hostemu
