// Filling the reserved bytes of each host record.
#include "hostemu/strict_records.h"

#include <cstddef>
#include <cstring>

namespace qdx::hostemu {
namespace {

// Overwrites the reserved arrays of a host record with one byte value and leaves its other fields
// as they were. Each overload hands its record's arrays to a single template, which takes the
// length from the array's type, so no size is written out by hand.
template <size_t N>
void fill(uint8_t (&bytes)[N], uint8_t value) {
  std::memset(bytes, value, N);
}

}  // namespace

void fill_undefined(StdParms& record, uint8_t value) { fill(record.reserved0, value); }

void fill_undefined(SuiteRecord& record, uint8_t value) { fill(record.reserved0, value); }

void fill_undefined(UtilityRecord& record, uint8_t value) { fill(record.reserved0, value); }

void fill_undefined(ImportInfoRecord& record, uint8_t value) {
  fill(record.reserved0, value);
  fill(record.reserved1, value);
  fill(record.reserved2, value);
}

void fill_undefined(FormatRecord& record, uint8_t value) { fill(record.reserved0, value); }

void fill_undefined(OpenRecord& record, uint8_t value) {
  fill(record.reserved0, value);
  fill(record.reserved1, value);
  fill(record.reserved2, value);
}

// The arrays are separate members, so each needs its own call; one added to the record but not
// here would keep its old bytes.
void fill_undefined(FileInfoRecord& record, uint8_t value) {
  fill(record.reserved0, value);
  fill(record.reserved1, value);
  fill(record.reserved2, value);
  fill(record.reserved3, value);
  fill(record.reserved4, value);
  fill(record.reserved5, value);
  fill(record.reserved6, value);
  fill(record.reserved7, value);
}

void fill_undefined(FrameRequestRecord& record, uint8_t value) {
  fill(record.reserved0, value);
  fill(record.reserved1, value);
  fill(record.reserved2, value);
}

void fill_undefined(PreferredSizeRecord& record, uint8_t value) { fill(record.reserved0, value); }

}  // namespace qdx::hostemu
