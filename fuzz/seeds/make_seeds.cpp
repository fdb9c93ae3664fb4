// Writes the seed inputs of the fuzz targets: small clips from the project's VP6 encoder and
// QDX writer, in each target's input format. Usage: fuzz_make_seeds CORPUS_DIR
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "mux/mp3_encoder.h"
#include "mux/qdx_writer.h"
#include "mux/script_value.h"
#include "synth/tone.h"
#include "vp6enc/enc_encoder.h"
#include "synth/picture.h"
#include "vp6enc/writer.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

// Colour packets and key flags run in parallel, one entry per frame. The alpha list is either
// empty or just as long, because decoder_input and qdx_file index it with the colour frame's
// number.
struct Clip {
  std::vector<Bytes> colour;
  std::vector<Bytes> alpha;  // empty without an alpha stream
  std::vector<bool> key;
};

// Borrows the planes without copying, so the vectors must outlive the encode call. Both chroma
// planes get a stride of w / 2, which presumes an even width.
qdx::EncPicture view(const std::vector<uint8_t>& y, const std::vector<uint8_t>& u,
                     const std::vector<uint8_t>& v, int32_t w) {
  return qdx::EncPicture{y.data(), u.data(), v.data(), w, w / 2};
}

// Runs two encoders side by side over the same pictures. The alpha encoder takes the alpha plane
// as its luma and is passed the colour frame's key flag, since a Clip keeps a single key flag for
// both packets of a frame.
Clip encode(qdx::EncoderSettings s, int frames, bool with_alpha,
            qdx::SynthScene scene = qdx::SynthScene::kShapes) {
  Clip clip;
  qdx::Vp6Encoder colour;
  qdx::Vp6Encoder alpha;
  if (colour.init(s) != qdx::kEncOk) throw std::runtime_error("encoder settings");
  qdx::EncoderSettings as = s;
  as.luma_only = true;
  if (with_alpha && alpha.init(as) != qdx::kEncOk) throw std::runtime_error("alpha settings");
  qdx::SynthPicture pic;
  for (int i = 0; i < frames; ++i) {
    qdx::synth_picture(scene, s.width, s.height, i, pic);
    Bytes packet;
    qdx::EncFrameInfo info;
    if (colour.encode(view(pic.y, pic.u, pic.v, s.width), packet, &info) != qdx::kEncOk)
      throw std::runtime_error("encode");
    clip.colour.push_back(packet);
    clip.key.push_back(info.key);
    if (with_alpha) {
      Bytes a;
      if (alpha.encode(view(pic.alpha, pic.u, pic.v, s.width), a, nullptr, info.key) != qdx::kEncOk)
        throw std::runtime_error("encode alpha");
      clip.alpha.push_back(a);
    }
  }
  return clip;
}

// Frames from the bitstream writer over syntax the encoder does not choose on its own: every
// mode, four vectors, long vectors, probability, scan, mode and vector updates, both token
// codings, filter fields, filtered reference, golden refresh, and a key frame of another size
// in the middle.
Clip rich_clip(uint32_t seed) {
  // The generator's output is fixed by the standard, and pick uses a plain remainder rather than a
  // library distribution, so a seed gives the same clip on any platform. Each draw shifts the ones
  // after it: adding, removing or reordering a pick call changes the rest of the clip.
  std::mt19937 gen(seed);
  const auto pick = [&gen](int n) {
    return static_cast<int32_t>(gen() % static_cast<uint32_t>(n));
  };
  qdx::Vp6Writer w;
  Clip clip;
  int32_t rows = 2 + pick(2), cols = 2 + pick(3);
  // Seeds 1 to 4 give profiles 1, 2, 3, 0 and versions 7, 8, 6, 7, so the four clips cover each
  // profile and each of the three versions.
  const int32_t profile = static_cast<int32_t>(seed % 4),
                version = 6 + static_cast<int32_t>(seed % 3);
  for (int f = 0; f < 8; ++f) {
    const bool key = f == 0 || f == 5;
    // The new size stays in force for frames 6 and 7, as rows and cols live outside the loop. It
    // is 1 to 3 by 1 to 4 macroblocks and can happen to equal the old one.
    if (f == 5) {
      rows = 1 + pick(3);
      cols = 1 + pick(4);
    }
    qdx::FrameDesc d;
    d.header.key = key;
    d.header.quantizer = pick(64);
    d.header.profile = profile;
    d.header.version = version;
    d.header.huffman = pick(2) == 0;
    // Huffman coding forces separated on; only without it is the choice drawn, so the number of
    // draws differs between the two cases.
    d.header.separated = d.header.huffman || pick(2) == 0;
    d.header.mb_rows = rows;
    d.header.mb_cols = cols;
    d.header.filter_mode = pick(3);
    d.header.max_vector_code = pick(8);
    // Key frames up to version 7 take a multiple of 32, from 0 to 992; other frames take 0 to 31.
    d.header.variance_threshold = key && version <= 7 ? 32 * pick(32) : pick(32);
    d.header.filter_selection = pick(16);
    d.header.send_filter = pick(2) == 0;
    // Profile 0 keeps this at 0. The other profiles take 0 half of the time and otherwise 2 or 3.
    d.header.filtered_reference = profile == 0 || pick(2) != 0 ? 0 : 2 + pick(2);
    d.header.golden_refresh = !key && pick(2) == 0;
    // Probability updates in some frames.
    if (pick(2) == 0) {
      // Entries that are not drawn must be set to kNoUpdate explicitly. About a third of these get
      // a value from 0 to 127, against an eighth in the larger ac table below.
      for (auto& plane : d.coeffs.dc)
        for (int16_t& v : plane)
          v = pick(3) == 0 ? static_cast<int16_t>(pick(128)) : qdx::kNoUpdate;
      for (auto& ctx : d.coeffs.ac)
        for (auto& plane : ctx)
          for (auto& band : plane)
            for (int16_t& v : band)
              v = pick(8) == 0 ? static_cast<int16_t>(pick(128)) : qdx::kNoUpdate;
      for (auto& group : d.coeffs.run)
        for (int16_t& v : group)
          v = pick(4) == 0 ? static_cast<int16_t>(pick(128)) : qdx::kNoUpdate;
    }
    if (pick(3) == 0) {
      d.coeffs.send_scan = true;
      for (int16_t& g : d.coeffs.scan_groups)
        g = pick(4) == 0 ? static_cast<int16_t>(pick(16)) : -1;
    }
    if (!key) {
      static constexpr int16_t kDeltas[] = {0, 4, -4, 8, -8, 12, 16};
      for (int c = 0; c < 3; ++c) {
        if (pick(3) == 0) d.modes.preset[c] = pick(16);
        d.modes.send_deltas[c] = pick(3) == 0;
        for (auto& t : d.modes.delta[c])
          for (int16_t& v : t) v = kDeltas[pick(7)];
      }
      for (int c = 0; c < 2; ++c) {
        if (pick(2) == 0) d.vectors.long_form[c] = static_cast<int16_t>(pick(128));
        if (pick(2) == 0) d.vectors.sign[c] = static_cast<int16_t>(pick(128));
        for (int16_t& v : d.vectors.short_tree[c])
          v = pick(3) == 0 ? static_cast<int16_t>(pick(128)) : qdx::kNoUpdate;
        for (int16_t& v : d.vectors.long_bits[c])
          v = pick(3) == 0 ? static_cast<int16_t>(pick(128)) : qdx::kNoUpdate;
      }
    }
    d.macroblocks.resize(static_cast<size_t>(rows * cols));
    for (int32_t r = 0; r < rows; ++r) {
      for (int32_t c = 0; c < cols; ++c) {
        // Macroblocks are stored row by row. The reference stays valid because the vector got its
        // full size before the loops.
        qdx::MacroblockDesc& m = d.macroblocks[static_cast<size_t>(r * cols + c)];
        m.mode = pick(10);
        // Long vectors now and then; one that fails the bounds test ends the frame early.
        const int32_t span = pick(4) == 0 ? 201 : 41;
        // A span of 41 gives components from -20 to 20, and a span of 201 gives -100 to 100.
        m.mv = qdx::MotionVector{static_cast<int16_t>(pick(span) - span / 2),
                                 static_cast<int16_t>(pick(span) - span / 2)};
        // Frames 0 to 6 replace an out-of-bounds vector with zero. Frame 7 keeps it, and being the
        // last frame it has none after it that would build on a picture cut short. The -1 asks
        // about the whole macroblock; the block loop below passes a block number.
        if (f != 7 && !qdx::vp6enc_vector_in_bounds(rows, cols, r, c, -1, m.mv)) m.mv = {0, 0};
        static constexpr int32_t kBlockModes[4] = {0, 2, 3, 4};
        for (int b = 0; b < 4; ++b) {
          m.block_mode[b] = kBlockModes[pick(4)];
          m.block_mv[b] = qdx::MotionVector{static_cast<int16_t>(pick(17) - 8),
                                            static_cast<int16_t>(pick(17) - 8)};
          // Unlike the macroblock vector, block vectors are zeroed when out of bounds in frame 7
          // as well.
          if (!qdx::vp6enc_vector_in_bounds(rows, cols, r, c, b, m.block_mv[b]))
            m.block_mv[b] = {0, 0};
        }
        for (qdx::BlockDesc& b : m.blocks) {
          b.coeffs[0] = static_cast<int16_t>(pick(200) - 100);
          // Up to seven more coefficients land at positions 1 to 63 with values from -60 to 60. A
          // position drawn twice keeps the later value.
          for (int i = pick(8); i > 0; --i)
            b.coeffs[1 + pick(63)] = static_cast<int16_t>(pick(121) - 60);
        }
      }
    }
    Bytes bytes;
    // A refused frame is tried again with the same header and macroblocks but no updates. If that
    // fails too, it is left out of both lists, so packets and key flags stay aligned; main then
    // insists on at least two frames.
    if (qdx::vp6enc_write_frame(w, d, bytes) != qdx::kWriteOk) {
      // Without the updates the frame is plain syntax the writer always takes.
      d.coeffs = qdx::CoeffUpdates();
      d.modes = qdx::ModeUpdates();
      d.vectors = qdx::MvUpdates();
      if (qdx::vp6enc_write_frame(w, d, bytes) != qdx::kWriteOk) continue;
    }
    clip.colour.push_back(bytes);
    clip.key.push_back(key);
  }
  return clip;
}

// A sparse key frame and a mostly-still inter frame of rows x columns macroblocks, for runs
// at large sizes (the decoder target decodes them only with a raised size cap).
Clip sparse_clip(int32_t rows, int32_t cols) {
  qdx::Vp6Writer w;
  Clip clip;
  qdx::FrameDesc key;
  key.header.mb_rows = rows;
  key.header.mb_cols = cols;
  key.header.quantizer = 20;
  key.macroblocks.resize(static_cast<size_t>(rows * cols));
  // Steps of 97 visit 6 of the 510 macroblocks of a 2 x 255 frame. As 97 shares no factor with 6
  // or 5, block and position keep changing: macroblock 97 gets value 6 at position 2 of block 1.
  for (size_t i = 0; i < key.macroblocks.size(); i += 97)
    key.macroblocks[i].blocks[i % 6].coeffs[i % 5] = static_cast<int16_t>(i % 61 - 30);
  qdx::FrameDesc inter;
  inter.header.key = false;
  inter.header.mb_rows = rows;
  inter.header.mb_cols = cols;
  inter.macroblocks.resize(key.macroblocks.size());
  // Steps of 13 move the mode on by 3 modulo 10 (0, 3, 6, 9, 2, ...), so the first ten chosen
  // macroblocks take ten different modes.
  for (size_t i = 0; i < inter.macroblocks.size(); i += 13)
    inter.macroblocks[i].mode = static_cast<int32_t>(i % 10);
  for (const qdx::FrameDesc* d : {&key, &inter}) {
    Bytes bytes;
    if (qdx::vp6enc_write_frame(w, *d, bytes) != qdx::kWriteOk) throw std::runtime_error("sparse");
    clip.colour.push_back(bytes);
    clip.key.push_back(d == &key);
  }
  return clip;
}

// The length goes low byte first: 300 bytes give 0x2C 0x01. split_packets reads only 14 bits as
// length, takes the top two as flags, and gives 0x3FFE and 0x3FFF meanings of their own, so a
// plain packet has at most 0x3FFD bytes.
void put_packet(Bytes& out, const Bytes& p) {
  out.push_back(static_cast<uint8_t>(p.size()));
  out.push_back(static_cast<uint8_t>(p.size() >> 8));
  out.insert(out.end(), p.begin(), p.end());
}

// Decoder target input: flags, crop, clock step, then the packets (alpha before colour).
Bytes decoder_input(const Clip& c, uint8_t flags, uint8_t crop, uint8_t step) {
  // Bit 0 makes the decoder target run a pair of decoders, sending even-numbered packets to alpha
  // and odd ones to colour. It is therefore derived from the clip, whatever the caller passed.
  Bytes out{static_cast<uint8_t>(c.alpha.empty() ? flags & 0xFE : flags | 1), crop, step};
  for (size_t i = 0; i < c.colour.size(); ++i) {
    if (!c.alpha.empty()) put_packet(out, c.alpha[i]);
    put_packet(out, c.colour[i]);
  }
  return out;
}

// Width and height go only into the metadata and need not match the coded frames. The rate of 10
// there pairs with the timestamp step of 100 per frame below.
Bytes qdx_file(const Clip& c, int32_t width, int32_t height, bool audio, bool metadata) {
  qdx::mux::QdxWriter w;
  const double rate = 10;
  if (metadata) {
    w.script(0, qdx::mux::OnMetaData()
                    .width(width)
                    .height(height)
                    .duration(static_cast<double>(c.colour.size()) / rate)
                    .framerate(rate)
                    .payload());
  }
  std::vector<qdx::mux::Mp3TagData> tags;
  uint8_t sound = 0;
  if (audio) {
    qdx::ToneSpec tone;
    tone.sample_rate = 22050;
    tone.channels = 1;
    // The tone lasts as long as the video: 5 frames give 22050 x 5 / 10 = 11025 samples. A clip
    // without frames gets that same length.
    tone.frames = 22050 * static_cast<uint32_t>(c.colour.empty() ? 5 : c.colour.size()) / 10;
    const qdx::mux::Mp3Stream mp3 = qdx::mux::encode_mp3(qdx::make_tone(tone), 22050, 1, 32);
    tags = qdx::mux::mp3_tags(mp3, 2);
    sound = qdx::mux::mp3_sound_byte(22050, 1);
  }
  size_t a = 0;
  // Sound due at or before a frame's timestamp is written ahead of that frame. The loop runs on
  // after the last frame until the remaining tags are out, which is also how an audio-only file
  // gets written.
  for (size_t i = 0; i < c.colour.size() || a < tags.size(); ++i) {
    const uint32_t ts = static_cast<uint32_t>(i * 100);
    while (a < tags.size() && tags[a].timestamp <= ts) {
      w.audio(tags[a].timestamp, sound, tags[a].data);
      ++a;
    }
    if (i < c.colour.size()) {
      if (c.alpha.empty())
        w.video_vp6(ts, c.key[i], c.colour[i]);
      else
        w.video_vp6_alpha(ts, c.key[i], c.colour[i], c.alpha[i]);
    }
  }
  w.finish();
  return w.bytes();
}

// Plug-in target input: the request bytes, then the file.
Bytes plugin_input(const Bytes& requests, const Bytes& file) {
  // The target reads the count from the low four bits and an allocation limit from bits 4 to 6.
  // Fifteen requests is thus the most; a sixteenth would turn the byte into 0x10, meaning no
  // requests and a memory service that fails at once.
  Bytes out{static_cast<uint8_t>(requests.size())};
  out.insert(out.end(), requests.begin(), requests.end());
  out.insert(out.end(), file.begin(), file.end());
  return out;
}

void write(const fs::path& dir, const std::string& name, const Bytes& b) {
  fs::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  std::printf("%s/%s %zu bytes\n", dir.string().c_str(), name.c_str(), b.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
    return 2;
  }
  const fs::path root = argv[1];
  try {
    qdx::EncoderSettings base;
    base.width = 32;
    base.height = 32;
    base.keyint = 4;
    base.golden_interval = 2;

    struct Variant {
      const char* name;
      qdx::EncoderSettings s;
      bool alpha;
      uint8_t flags;  // decoder target flags
    };
    std::vector<Variant> variants;
    variants.push_back({"bool_p3_v8", base, false, 0x00});
    qdx::EncoderSettings s = base;
    s.huffman = true;
    // In 0x24, bit 5 asks for an output surface and bits 1 to 3 give postprocessing type 2. The
    // flags of the other variants add the scalar comparison (0x10), bottom-up rows (0x40) and the
    // table converter (0x80).
    variants.push_back({"huffman_p3_v8", s, false, 0x24});
    s = base;
    s.profile = 0;
    s.version = 6;
    variants.push_back({"bool_p0_v6", s, false, 0x32});
    s = base;
    s.version = 7;
    s.filtered_reference = true;
    variants.push_back({"filtered_v7", s, false, 0x6A});
    s = base;
    s.width = 48;
    s.height = 32;
    s.quantizer = 60;
    variants.push_back({"alpha_48x32", s, true, 0xA9});
    s = base;
    s.huffman = true;
    s.profile = 1;
    variants.push_back({"alpha_huffman", s, true, 0x2D});

    for (size_t i = 0; i < variants.size(); ++i) {
      const Variant& v = variants[i];
      const Clip c =
          encode(v.s, 6, v.alpha, v.alpha ? qdx::SynthScene::kShapes : qdx::SynthScene::kScroll);
      // Clock step 7, each surface shape, and the processor's converter once.
      const auto step = static_cast<uint8_t>(7 | (i % 4) << 5 | (i == 5 ? 0x80 : 0));
      // Crop 0x31 takes 1 off the width and 3 off the height, so 32 x 32 is requested as 31 x 29.
      // The sixth variant's step byte is 0xA7: automatic converter, padded rows, and a clock that
      // advances by 8, as the target adds 1 to the field.
      write(root / "vp6_decode", std::string("seed_") + v.name,
            decoder_input(c, v.flags, v.alpha ? 0x00 : 0x31, step));
      const Bytes file = qdx_file(c, v.s.width - 3, v.s.height - 1, !v.alpha, true);
      write(root / "container_scan", std::string("seed_") + v.name + ".qdx", file);
    }

    for (uint32_t seed = 1; seed <= 4; ++seed) {
      const Clip c = rich_clip(seed);
      if (c.colour.size() < 2) throw std::runtime_error("rich stream");
      // The seed becomes the postprocessing type, and 0x30 turns on the surface and the scalar
      // comparison. Seeds 1 to 4 take surface shapes 1, 2, 3, 0.
      write(root / "vp6_decode", "seed_syntax_" + std::to_string(seed),
            decoder_input(c, static_cast<uint8_t>(0x30 | seed << 1), 0x00,
                          static_cast<uint8_t>(3 | (seed % 4) << 5)));
      const Bytes file = qdx_file(c, 40, 40, false, seed % 2 == 0);
      write(root / "container_scan", "seed_syntax_" + std::to_string(seed) + ".qdx", file);
      // Every frame in turn, one far back, the file cut to half under the plug-in, then
      // frames again.
      write(root / "plugin", "seed_syntax_" + std::to_string(seed),
            plugin_input(Bytes{0x00, 0x20, 0x21, 0x22, 0x23, 0x25, 0x27, 0x21, 0xB2, 0x24, 0x26},
                         file));
    }

    write(root / "vp6_decode", "seed_wide_4080x32",
          decoder_input(sparse_clip(2, 255), 0x06, 0x00, 0x27));
    write(root / "vp6_decode", "seed_tall_32x4080",
          decoder_input(sparse_clip(255, 2), 0x36, 0x00, 0x47));

    const Clip plain = encode(base, 5, false);
    const Clip with_alpha = encode(base, 4, true);
    // Request bytes: see the plug-in target (info, frames, audio, quiet/reopen, sizes).
    const Bytes requests{0x00, 0x21, 0x23, 0x60, 0x42, 0x81, 0xA0, 0xC0, 0x22, 0xE0, 0x25};
    // Among these requests, 0x42 asks for a frame at the lowest int64 time, 0x81 for audio with a
    // count of -1, and 0xE0 closes and opens the file again. The last, 0x25, asks for frame 5 of a
    // clip whose frames end at 4.
    write(root / "plugin", "seed_video_audio",
          plugin_input(requests, qdx_file(plain, 32, 32, true, true)));
    // 0xD0 to 0xDB reach raw cases 0 to 11, and 0xDF reaches the default case with selector 115. A
    // normal frame request follows, and the list uses all 15 places.
    write(root / "plugin", "seed_raw_calls",
          plugin_input(Bytes{0x00, 0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA,
                             0xDB, 0xDF, 0x21},
                       qdx_file(plain, 32, 32, true, true)));
    write(root / "plugin", "seed_alpha",
          plugin_input(requests, qdx_file(with_alpha, 30, 30, false, true)));
    {
      // Alpha frames smaller, then larger, than the colour frames.
      qdx::EncoderSettings big = base;
      big.width = 48;
      Clip mixed = encode(big, 3, false);
      qdx::EncoderSettings small = base;
      small.luma_only = true;
      // The loop keeps the temporary Clip alive because it binds directly to a data member; an
      // accessor returning a reference would not do so.
      for (const Bytes& a : encode(small, 3, false).colour) mixed.alpha.push_back(a);
      write(root / "plugin", "seed_alpha_smaller",
            plugin_input(Bytes{0x00, 0x20, 0x21, 0x22}, qdx_file(mixed, 48, 32, false, true)));
      Clip swapped = encode(base, 3, false);
      // Set only now, because the colour frames of the mixed clip were encoded from these same
      // settings.
      big.luma_only = true;
      for (const Bytes& a : encode(big, 3, false).colour) swapped.alpha.push_back(a);
      write(root / "plugin", "seed_alpha_larger",
            plugin_input(Bytes{0x00, 0x20, 0x21, 0x22}, qdx_file(swapped, 32, 32, false, true)));
    }
    write(root / "plugin", "seed_no_metadata",
          plugin_input(requests, qdx_file(plain, 32, 32, false, false)));
    // 0x7F starts at 31 x 512 = 15872, beyond the tone's 11025 samples, and 0x40 asks for a frame
    // at time -1 in a file that has none.
    write(root / "plugin", "seed_audio_only",
          plugin_input(Bytes{0x00, 0x60, 0x63, 0x7F, 0x81, 0x40},
                       qdx_file(Clip{}, 0, 0, true, true)));
  } catch (const std::exception& e) {
    // Seeds written before the failure stay on disk; the exit code 1 is what marks the set as
    // incomplete.
    std::fprintf(stderr, "fuzz_make_seeds: %s\n", e.what());
    return 1;
  }
  return 0;
}
