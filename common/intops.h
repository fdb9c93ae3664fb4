// Small integer helpers shared by the decoder, postprocessing and picture output.
#pragma once

#include <cstdint>

namespace qdx {

// Saturate to the 8-bit sample range.
constexpr uint8_t clamp255(int32_t v) {
  return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

template <typename T>
constexpr T clamp(T v, T lo, T hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

// Truncate to 16 bits, keeping the two's-complement pattern (the wrap is intended).
constexpr int16_t wrap16(int32_t v) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v) & 0xFFFFu));
}

// Arithmetic right shift of a signed value (toward minus infinity).
constexpr int32_t asr(int32_t v, unsigned n) { return v >> n; }

}  // namespace qdx
