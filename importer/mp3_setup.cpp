// MP3 decoder set-up from the audio index.
#include "importer/mp3_setup.h"

#include <algorithm>
#include <memory>
#include <new>

#include "platform/file.h"

namespace qdx {

int32_t mp3_setup(File* file, const std::vector<AudioIndexEntry>& index, uint32_t input_size,
                  Mp3Decoder** decoder, int32_t* channels, double* sample_rate) {
  std::unique_ptr<uint8_t[]> probe(new (std::nothrow) uint8_t[std::max<uint32_t>(input_size, 1)]);
  if (!probe) return kMp3NoMemory;

  uint32_t filled = 0;
  if (file != nullptr) {
    for (const AudioIndexEntry& e : index) {
      if (filled == input_size) break;
      // A tag that cannot be reached ends the probe; the kit judges what was gathered.
      if (file->SetFilePointer(e.offset, File::kFromStart) < 0) break;
      const uint32_t want = std::min(e.size, input_size - filled);
      uint32_t got = 0;
      if (file->Read(probe.get() + filled, want, &got) < 0) break;
      filled += std::min(got, want);
      if (got < want) break;
    }
  }

  mp3_close(decoder);  // a decoder still held would be lost by the open below
  int32_t answer = mp3_open(decoder, 0);
  if (answer == kMp3Ok) answer = mp3_start(*decoder, probe.get(), filled, 0, 0, 0);
  if (answer == kMp3Ok) {
    const Mp3StreamInfo* info = mp3_stream_info(*decoder);
    *channels = static_cast<int32_t>(info->channels);
    *sample_rate = static_cast<double>(info->sample_rate);
  } else {
    mp3_close(decoder);  // the next attempt, or a file without usable MP3, holds no decoder
  }
  return answer;
}

}  // namespace qdx
