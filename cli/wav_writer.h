// 32-bit IEEE float WAV: header bytes and frame interleaving for a known length.
#pragma once

#include <cstdint>
#include <vector>

namespace qdx::cli {

// Largest number of data bytes a RIFF file can describe after the header written here.
inline constexpr uint64_t kWavMaxDataBytes = 0xFFFFFFFFull - 58;

// The header of a float WAV (format 3: fmt chunk with cbSize 0, fact chunk, data chunk header)
// for `frames` sample frames of `channels` 32-bit floats. Empty when the length does not fit a
// RIFF file or the channels or rate are not positive.
std::vector<uint8_t> wav_float_header(uint32_t channels, uint32_t sample_rate, uint64_t frames);

// Appends `frames` frames of little-endian float samples, interleaving one buffer per channel.
void wav_interleave(const std::vector<std::vector<float>>& channels, uint32_t frames,
                    std::vector<uint8_t>& out);

}  // namespace qdx::cli
