// Packet sequences through one decoder (and a linked alpha decoder): decode, get-frame at a
// chosen postprocessing level, with and without an output surface.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "fuzz/entries.h"
#include "fuzz/vp6_peek.h"
#include "output/output.h"
#include "vp6/memory.h"
#include "vp6/pixel/noise.h"
#include "vp6/pixel/pixel_ops.h"
#include "vp6/postproc_level.h"
#include "vp6/records.h"
#include "vp6/vp6.h"

namespace qdx::fuzz {
namespace {

uint64_t g_clock = 0;
uint64_t g_clock_step = 1;
uint64_t fake_counter() { return g_clock += g_clock_step; }
uint64_t fake_frequency() { return 1000; }

volatile uint32_t g_sink = 0;
// Every sample handed out, in order, when two runs are compared; null otherwise.
std::vector<uint8_t>* g_log = nullptr;

// Reads every sample of `rows` rows of `width` samples; a plane pointer or stride that does
// not describe live memory shows up under the address sanitizer.
void touch(const uint8_t* plane, ptrdiff_t stride, int32_t width, int32_t first, int32_t rows,
           bool log = false) {
  if (plane == nullptr || width <= 0) return;
  uint32_t sum = 0;
  for (int32_t r = first; r < first + rows; ++r) {
    const uint8_t* row = plane + static_cast<ptrdiff_t>(r) * stride;
    for (int32_t x = 0; x < width; ++x) sum += row[x];
    if (log && g_log != nullptr) g_log->insert(g_log->end(), row, row + width);
  }
  g_sink = g_sink + sum;
}

// Bands are reported before the request is checked against the frame, so only the first
// sample of each band row is read here; the whole request is read after get-frame.
// Bands come in order, each starting where the one before ended, the first at row 0.
constexpr uint32_t kUser = 0x5A17u;
int32_t g_next_band_row = 0;

void on_band(uint32_t user, int32_t first_row, int32_t row_count, const PlanePointers* planes,
             int32_t y_stride, int32_t uv_stride) {
  if (user != kUser || planes == nullptr || first_row != g_next_band_row || row_count < 0) {
    __builtin_trap();
  }
  g_next_band_row = first_row + row_count;
  touch(planes->y, y_stride, 1, first_row, row_count);
  touch(planes->u, uv_stride, 1, first_row / 2, row_count / 2);
  touch(planes->v, uv_stride, 1, first_row / 2, row_count / 2);
}

struct Packet {
  std::unique_ptr<uint8_t[]> bytes;  // exactly `size` bytes, so that over-reads are caught
  uint32_t size = 0;
  uint32_t fail_at = 0;  // a control packet: the fail_at-th allocation from here fails
  bool probe = false;    // probe the size of this packet again before decoding it
  bool hand_out = true;  // get-frame after the decode
};

// The picture a successful get-frame handed out. It must stay readable until the next
// get-frame or destroy of its decoder, whatever is decoded or probed in between.
struct Handout {
  PlanePointers planes{};
  int32_t y_stride = 0;
  int32_t uv_stride = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool chroma = false;
  bool valid = false;
  int32_t rebuilds = 0;  // size changes of the decoder since the hand-out

  void check_and_drop(bool log = false) {
    // A handed-out picture stays readable until the next get-frame, however many size changes
    // came in between.
    if (!valid) {
      valid = false;
      return;
    }
    touch(planes.y, y_stride, width, 0, height, log);
    if (chroma) {
      touch(planes.u, uv_stride, (width + 1) / 2, 0, (height + 1) / 2, log);
      touch(planes.v, uv_stride, (width + 1) / 2, 0, (height + 1) / 2, log);
    }
    valid = false;
  }
};

// A packet length field of this value is a control packet of one byte instead.
constexpr size_t kControlLength = 0x3FFE;

// Splits the input into packets; each one is copied into a heap block of its exact size.
std::vector<Packet> split_packets(const uint8_t* p, size_t n) {
  std::vector<Packet> out;
  while (n >= 2 && out.size() < 64) {
    // Length in the low 14 bits (all ones: the rest); bit 15 probes the packet first, bit 14 skips
    // the get-frame.
    size_t len = static_cast<size_t>(p[0]) | static_cast<size_t>(p[1] & 0x3F) << 8;
    Packet pk;
    if (len == kControlLength && n >= 3) {
      pk.fail_at = 1u + p[2];
      p += 3;
      n -= 3;
      out.push_back(std::move(pk));
      continue;
    }
    pk.probe = (p[1] & 0x80) != 0;
    pk.hand_out = (p[1] & 0x40) == 0;
    p += 2;
    n -= 2;
    if (len > n || len == 0x3FFF) len = n;  // 0x3FFF: the rest of the input
    pk.size = static_cast<uint32_t>(len);
    pk.bytes = std::make_unique<uint8_t[]>(len);  // a zero-byte block for an empty packet
    if (len != 0) std::memcpy(pk.bytes.get(), p, len);
    out.push_back(std::move(pk));
    p += len;
    n -= len;
  }
  return out;
}

// Hands out the last frame and checks what the instance then describes.
void get_frame(Vp6Instance* inst, Handout& held, int32_t last_decode, int32_t width, int32_t height,
               bool with_surface, bool bottom_up, int shape, bool alpha_plane) {
  held.check_and_drop();
  // Surface shapes: 0 exactly the picture, 1 rows padded, 2 smaller than the picture, 3 a
  // negative stride (the first buffer row holds the last picture row).
  std::vector<uint8_t> pixels;
  OutputSurface surface{};
  if (with_surface && width > 0 && height > 0) {
    const int32_t sw = shape == 2 && width > 3 ? width - 3 : width;
    const int32_t sh = shape == 2 && height > 5 ? height - 5 : height;
    const int32_t row = sw * 4 + (shape == 1 ? 12 : 0);
    pixels.resize(static_cast<size_t>(row) * static_cast<size_t>(sh));
    uint8_t* first = pixels.data();
    int32_t stride = row;
    if (shape == 3) {
      first += static_cast<size_t>(row) * static_cast<size_t>(sh - 1);
      stride = -row;
    }
    surface = OutputSurface{kOutputFormatBgra32, sw, sh, bottom_up ? 1u : 0u, stride, first};
  }
  g_next_band_row = 0;
  const int32_t r =
      vp6_get_frame(inst, with_surface ? &surface : nullptr, width, height, kUser, on_band);
  if (r != kVp6Ok && r != kVp6Refused && r != kVp6OutputFailed) __builtin_trap();
  // After a failed decode the next get-frame is refused.
  if (last_decode == kVp6Refused && r != kVp6Refused) __builtin_trap();
  PlanePointers planes{};
  int32_t ys = 0, uvs = 0, as = 0;
  vp6_query(inst, &planes, &ys, &uvs, &as);
  // A refused get-frame leaves no picture behind.
  if (r == kVp6Refused && (planes.y != nullptr || planes.u != nullptr || planes.v != nullptr)) {
    __builtin_trap();
  }
  if (r != kVp6Ok) return;
  held = Handout{planes, ys, uvs, width, height, !alpha_plane, true};
  // Read at once, and again before the decoder's next get-frame.
  held.check_and_drop(true);
  held.valid = true;
  if (!pixels.empty() && r == kVp6Ok) {
    touch(pixels.data(), 1, static_cast<int32_t>(pixels.size()), 0, 1, true);
  }
}

struct Config {
  bool pair = false;
  int32_t postproc_type = 0;
  uint8_t postproc_flag = 0;
  bool with_surface = false;
  bool bottom_up = false;
  int shape = 0;
  uint8_t crop = 0;
  uint64_t clock_step = 1;
  int32_t max_macroblocks = 0;
};

// One pass over the packets with fresh decoders.
void run(const Config& cfg, const std::vector<Packet>& packets) {
  g_clock = 0;
  g_clock_step = cfg.clock_step;
  // A control packet first arms its failure for the creation too.
  const bool fail_first = !packets.empty() && packets[0].fail_at != 0;
  alloc_fail_nth_for_testing(fail_first ? packets[0].fail_at : 0);
  Vp6Instance* colour = vp6_create();
  Vp6Instance* alpha = cfg.pair ? vp6_create() : nullptr;
  if (colour == nullptr || (cfg.pair && alpha == nullptr)) {
    // Creation answers null only for an allocation that failed, and then frees everything.
    const bool failed = alloc_fail_nth_for_testing(0);
    vp6_destroy(colour);
    vp6_destroy(alpha);
    if (!failed) __builtin_trap();
    return;
  }
  vp6_set_postproc(colour, cfg.postproc_type, cfg.postproc_flag);
  if (alpha != nullptr) vp6_set_postproc(alpha, cfg.postproc_type, 0);

  // The picture size is fixed by the first key frame that probes, as the importer does.
  int32_t width = 0;
  int32_t height = 0;
  bool sized = false;
  Handout held_colour;
  Handout held_alpha;
  for (size_t i = 0; i < packets.size(); ++i) {
    const Packet& pk = packets[i];
    if (pk.fail_at != 0) {
      if (i != 0) alloc_fail_nth_for_testing(pk.fail_at);
      continue;
    }
    if (key_frame_macroblocks(pk.bytes.get(), pk.size) > cfg.max_macroblocks) continue;
    const bool is_alpha = cfg.pair && i % 2 == 0;
    Vp6Instance* inst = is_alpha ? alpha : colour;
    Handout& held = is_alpha ? held_alpha : held_colour;
    const auto size_now = [inst] { return std::pair{inst->core->width, inst->core->height}; };
    auto before = size_now();
    if (sized && pk.probe) {
      int32_t w = 0, h = 0;
      const int32_t r = vp6_probe_size(inst, pk.bytes.get(), pk.size, 0, &w, &h);
      if (r != kVp6Ok && r != kVp6HeaderRefused) __builtin_trap();
      if (size_now() != before) ++held.rebuilds;
      before = size_now();
    }
    if (!sized) {
      int32_t w = 0, h = 0;
      if (vp6_probe_size(inst, pk.bytes.get(), pk.size, 0, &w, &h) == kVp6Ok && w > 0 && h > 0) {
        sized = true;
        if (cfg.crop == 0xFF) {
          width = w + 16;
          height = h + 16;
        } else {
          width = w > (cfg.crop & 15) ? w - (cfg.crop & 15) : w;
          height = h > (cfg.crop >> 4) ? h - (cfg.crop >> 4) : h;
        }
      }
    }
    if (size_now() != before) ++held.rebuilds;  // the first probe
    before = size_now();
    const int32_t d = vp6_decode(inst, pk.bytes.get(), pk.size);
    if (d != kVp6Ok && d != kVp6Refused) __builtin_trap();
    if (size_now() != before) ++held.rebuilds;
    if (g_log != nullptr) g_log->push_back(static_cast<uint8_t>(d));
    if (!sized || !pk.hand_out) continue;
    get_frame(inst, held, d, width, height, cfg.with_surface && !is_alpha, cfg.bottom_up, cfg.shape,
              is_alpha);
    if (is_alpha) vp6_link_alpha(colour, alpha);
  }
  held_colour.check_and_drop();
  held_alpha.check_and_drop();
  alloc_fail_nth_for_testing(0);
  vp6_destroy(colour);
  vp6_destroy(alpha);
}

}  // namespace

int vp6_decode_input(const uint8_t* data, size_t size, int32_t max_macroblocks) {
  if (size < 3) return 0;
  const uint8_t flags = data[0];
  Config cfg;
  cfg.pair = (flags & 1) != 0;
  cfg.postproc_type = (flags >> 1) & 7;
  cfg.postproc_flag = flags & 1;
  const bool compare = (flags & 0x10) != 0;
  cfg.with_surface = (flags & 0x20) != 0;
  cfg.bottom_up = (flags & 0x40) != 0;
  cfg.crop = data[1];
  cfg.clock_step = 1 + (data[2] & 31);
  cfg.shape = (data[2] >> 5) & 3;
  cfg.max_macroblocks = max_macroblocks;
  const bool automatic = (data[2] & 0x80) != 0;

  output_set_converter(automatic             ? ConverterChoice::automatic
                       : (flags & 0x80) != 0 ? ConverterChoice::table
                                             : ConverterChoice::simd);
  postproc_set_clock(fake_counter, fake_frequency);
  const std::vector<Packet> packets = split_packets(data + 3, size - 3);

  if (compare) {
    // The scalar kernels and the instruction-set ones must hand out the same samples and
    // decode results. The noise generators are process-wide and never reset: both runs start
    // them from the same state.
    std::vector<uint8_t> scalar, simd;
    const ParkMiller table_random = noise_table_random();
    const ParkMiller row_random = noise_row_random();
    pixel_ops_set_cpu_mask_for_testing(kPixelCpuC);
    g_log = &scalar;
    run(cfg, packets);
    noise_table_random() = table_random;
    noise_row_random() = row_random;
    pixel_ops_set_cpu_mask_for_testing(~0u);
    g_log = &simd;
    run(cfg, packets);
    g_log = nullptr;
    if (scalar != simd) {
      size_t at = 0;
      while (at < scalar.size() && at < simd.size() && scalar[at] == simd[at]) ++at;
      std::fprintf(stderr, "scalar and instruction-set kernels differ at byte %zu of %zu/%zu\n", at,
                   scalar.size(), simd.size());
      __builtin_trap();
    }
  } else {
    pixel_ops_set_cpu_mask_for_testing(~0u);
    run(cfg, packets);
  }
  postproc_set_clock(nullptr, nullptr);
  output_set_converter(ConverterChoice::automatic);
  return 0;
}

}  // namespace qdx::fuzz
