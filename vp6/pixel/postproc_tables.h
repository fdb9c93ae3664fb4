// Per-quantiser constants of deblocking and deringing (indices 0 to 63).
#pragma once

#include <cstdint>

namespace qdx {

extern const int32_t kDeblockLimit[64];    // tent limit L of both deblocking filters
extern const int32_t kDeringModifier[64];  // M of the deringing weights
extern const int32_t kDeringNegative[64];  // N, the weight of a far-off neighbour

}  // namespace qdx
