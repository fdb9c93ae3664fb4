// MP3 decoder set-up: probes the stream parameters from the first indexed MP3 bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "container/index.h"
#include "importer/mp3_kit.h"

namespace qdx {

class File;

// Fills an `input_size`-byte probe from the entries of `index` in order, opens the kit's decoder
// into *decoder and starts it on the probe. On success writes the channel count and the sample
// rate. Answers 0, 1 (no memory for the probe) or the kit's first nonzero answer; on any
// failure *decoder is left null.
int32_t mp3_setup(File* file, const std::vector<AudioIndexEntry>& index, uint32_t input_size,
                  Mp3Decoder** decoder, int32_t* channels, double* sample_rate);

}  // namespace qdx
