// Reader of script-data payloads: picks the frame size, duration and frame rate from onMetaData.
#pragma once

#include <cstddef>
#include <cstdint>

#include "container/scan_state.h"

namespace qdx {

// Reads one script-data payload of `length` bytes. Width and height only ever go down (a
// stored 0 takes any value); duration and frame rate are overwritten. Never reads past the
// payload; anything malformed ends the reading with what was stored so far.
void read_script_data(ScanState& state, StreamMetadata& meta, const uint8_t* payload,
                      size_t length);

}  // namespace qdx
