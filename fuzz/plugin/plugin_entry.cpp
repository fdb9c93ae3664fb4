// A QDX file and a list of requests through the whole plug-in, as a host drives it: open,
// file information, preferred size, audio and frame requests at chosen times, quiet and
// reopen, close. Every request must answer; after close the plug-in holds no host memory and
// no suite.

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "fuzz/entries.h"
#include "fuzz/scratch_file.h"
#include "fuzz/vp6_peek.h"
#include "hostemu/host_emulator.h"
#include "host/host_records.h"

namespace qdx::fuzz {
namespace {

volatile uint32_t g_sink = 0;

constexpr int64_t kTicks = hostemu::kTicksPerSecond;

// a x b, held at the int64 limits instead of overflowing.
int64_t mul_sat(int64_t a, int64_t b) {
  int64_t r = 0;
  if (!__builtin_mul_overflow(a, b, &r)) return r;
  return (a < 0) != (b < 0) ? std::numeric_limits<int64_t>::min()
                            : std::numeric_limits<int64_t>::max();
}

// Reads every pixel of a frame the plug-in made.
void touch(const VtPixFrame* f) {
  if (f == nullptr) return;
  if (f->width <= 0 || f->height <= 0 || f->row_pixels < f->width ||
      f->pixels.size() < static_cast<size_t>(f->row_pixels) * static_cast<size_t>(f->height)) {
    __builtin_trap();
  }
  uint32_t sum = 0;
  for (int32_t y = 0; y < f->height; ++y) {
    const uint32_t* row = f->row(y);
    for (int32_t x = 0; x < f->width; ++x) sum += row[x];
  }
  g_sink = g_sink + sum;
}

struct Session {
  hostemu::HostEmulator& host;
  std::string path;
  ScratchFile* scratch = nullptr;
  bool have_info = false;
  FileInfoRecord rec{};
  int64_t ticks_per_frame = kTicks / 10;

  void info() {
    rec = FileInfoRecord{};
    const int32_t r = host.info(&rec);
    have_info = r == 0;
    ticks_per_frame = kTicks / 10;
    if (have_info && rec.rate > 0 && rec.scale > 0) {
      ticks_per_frame = mul_sat(kTicks / rec.rate, rec.scale);
      if (ticks_per_frame <= 0) ticks_per_frame = 1;
    }
  }

  void frame(int64_t ticks, int32_t count_field = 1) {
    const VtPixFrame* f = nullptr;
    const int32_t r = host.frame(ticks, &f, count_field);
    if (r == 0) touch(f);
  }

  // One exact-size buffer per reported channel (two before file information).
  void audio(int64_t position, int32_t count) {
    const int32_t channels = have_info ? rec.audio_channels : 2;
    if (channels < 1 || channels > 8) return;  // no host offers such buffers
    const size_t n = count > 0 && count <= 65536 ? static_cast<size_t>(count) : 0;
    std::vector<std::vector<float>> samples(static_cast<size_t>(channels), std::vector<float>(n));
    std::vector<float*> buffers;
    buffers.reserve(samples.size());
    for (auto& b : samples) buffers.push_back(b.data());
    host.audio(position, count, buffers.data());
  }

  // Calls a host might make by mistake: missing records, a frame request without a place
  // for the frame, selectors the plug-in does not serve. Each must answer a code.
  void raw(int32_t which) {
    VtFileHandle file = host.file_handle();
    switch (which) {
      case 0: host.call(kSelGetFrame, &file, nullptr); break;
      case 1: host.call(kSelImportAudio, &file, nullptr); break;
      case 2: host.call(kSelGetInfo, &file, nullptr); break;
      case 3: host.call(kSelPreferredSize, nullptr, nullptr); break;
      case 4: host.call(kSelOpen, &file, nullptr); break;
      case 5: {
        FrameRequestRecord r{};
        r.private_data = host.object();
        r.count = 1;
        r.out_frame = nullptr;
        host.call(kSelGetFrame, &file, &r);
        break;
      }
      case 6: host.call(kSelQuiet, &file, nullptr); break;
      case 7: host.call(kSelPixelFormat, nullptr, nullptr); break;
      case 8: host.call(kSelDescribeFormat, nullptr, nullptr); break;
      case 9: host.call(kSelProbe46, nullptr, nullptr); break;
      case 10: host.call(kSelProbe60, &file, nullptr); break;
      case 11: host.call(kSelFixed28, nullptr, nullptr); break;
      default: host.call(100 + which, &file, nullptr); break;
    }
  }

  // One request byte: the high three bits choose the request, the low five its argument.
  void request(uint8_t b) {
    const int32_t arg = b & 31;
    switch (b >> 5) {
      case 0: info(); break;
      case 1:  // frame number arg
        frame(mul_sat(arg, ticks_per_frame));
        break;
      case 2: {  // awkward times
        const int64_t duration = have_info ? int64_t{rec.video_duration} : 0;
        const int64_t times[] = {-1,
                                 -ticks_per_frame,
                                 std::numeric_limits<int64_t>::min(),
                                 std::numeric_limits<int64_t>::max(),
                                 ticks_per_frame / 2,  // halfway: the tie rule
                                 mul_sat(3, ticks_per_frame) / 2,
                                 ticks_per_frame - 1,
                                 kTicks * 1000,
                                 mul_sat(duration, kTicks),
                                 mul_sat(duration, ticks_per_frame),
                                 mul_sat(duration + 5, ticks_per_frame)};
        frame(times[static_cast<size_t>(arg) % std::size(times)], arg >= 16 ? 0 : 1);
        break;
      }
      case 3:  // audio from arg x 512 frames, 700 frames
        audio(int64_t{arg} * 512, 700);
        break;
      case 4: {  // awkward audio requests
        const int64_t end = have_info ? rec.audio_frames : 0;
        switch (arg % 8) {
          case 0: audio(0, 0); break;
          case 1: audio(0, -1); break;
          case 2: audio(0, std::numeric_limits<int32_t>::min()); break;
          case 3: audio(-1, 16); break;
          case 4: audio(std::numeric_limits<int64_t>::max() - 8, 16); break;
          case 5: audio(end > 5 ? end - 5 : 0, 64); break;
          case 6: audio(end < (int64_t{1} << 40) ? end + 100 : end, 64); break;
          default: audio(std::numeric_limits<int64_t>::min(), 1); break;
        }
        break;
      }
      case 5:  // quiet, the file cut short (bit 1) under the plug-in, reopen (unless bit 0)
        host.quiet();
        if ((arg & 2) != 0 && scratch != nullptr && !scratch->cut(arg >> 2)) break;
        if ((arg & 1) == 0) host.reopen();
        break;
      case 6: {
        if (arg < 16) {
          int32_t w = 0, h = 0;
          host.preferred_size(&w, &h);
        } else {
          raw(arg - 16);
        }
        break;
      }
      default:  // close, then open the file again or (odd argument) a missing path
        if (host.object() != nullptr) host.close();
        have_info = false;
        host.open((arg & 1) != 0 ? std::string("/nonexistent/qdx-fuzz-missing.qdx") : path);
        break;
    }
  }
};

}  // namespace

int plugin_input(hostemu::HostEmulator& host, const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t n = data[0] & 15;
  if (size < 1 + n) return 0;
  const uint8_t* requests = data + 1;
  const uint8_t* file = data + 1 + n;
  const size_t file_size = size - 1 - n;
  if (largest_key_frame(file, file_size) > kMaxMacroblocks) return 0;

  ScratchFile scratch;
  if (!scratch.create(file, file_size)) return 0;
  // Bits 4-6 of byte 0: the memory service fails after that many allocations, less 1.
  const int limit = (data[0] >> 4) & 7;
  host.set_allocation_limit(limit == 0 ? -1 : limit - 1);
  const size_t alerts_before = host.alerts().size();
  Session s{host, scratch.path(), &scratch};
  host.open(s.path);
  for (size_t i = 0; i < n; ++i) s.request(requests[i]);
  if (host.object() != nullptr) host.close();
  host.set_allocation_limit(-1);
  scratch.close();
  // Nothing held after close, and no exception reached the entry point's guard.
  if (host.memory_blocks_held() != 0 || !host.suites_held().empty()) __builtin_trap();
  if (host.alerts().size() != alerts_before) __builtin_trap();
  return 0;
}

}  // namespace qdx::fuzz
