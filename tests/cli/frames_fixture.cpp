// Test clips made with the project's encoder and QDX writer, and their direct decodes.
#include "tests/cli/frames_fixture.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "mux/qdx_writer.h"
#include "mux/script_value.h"
#include "output/surface.h"
#include "vp6/vp6.h"
#include "vp6enc/enc_encoder.h"
#include "synth/picture.h"

namespace qdx::test {
namespace fs = std::filesystem;

namespace {

// One coded frame. The alpha bytes stay empty for an opaque clip, and the one key flag holds for
// both streams.
struct Packet {
  std::vector<uint8_t> colour, alpha;
  bool key = false;
};

struct DecoderDeleter {
  void operator()(Vp6Instance* p) const { vp6_destroy(p); }
};
using Decoder = std::unique_ptr<Vp6Instance, DecoderDeleter>;

}  // namespace

std::string read_all(const fs::path& p) {
  std::string text;
  if (std::FILE* f = std::fopen(p.string().c_str(), "rb")) {
    char buf[65536];
    // Appends by length, so zero bytes in a PNG caught from standard output survive. The loop ends
    // at the end of the file and also on a read error, which then gives the part read so far.
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    std::fclose(f);
  }
  return text;
}

TestClip make_test_clip(const fs::path& path, const ClipShape& shape) {
  // Coded at the next multiples of 16; the metadata gives the picture size, which the
  // plug-in reports and delivers.
  const int32_t w = shape.width, h = shape.height;
  // Rounds up to a multiple of 16: 56 becomes 71 & ~15 = 64, 40 becomes 48, and 64 stays 64.
  const int32_t cw = (w + 15) & ~15, ch = (h + 15) & ~15;
  EncoderSettings cs;
  cs.width = cw;
  cs.height = ch;
  cs.keyint = shape.keyint;
  cs.frame_rate = double(shape.rate_num) / shape.rate_den;
  Vp6Encoder colour, alpha;
  EXPECT_EQ(colour.init(cs), kEncOk);
  EncoderSettings as = cs;
  as.luma_only = true;
  if (shape.alpha) {
    EXPECT_EQ(alpha.init(as), kEncOk);
  }

  std::vector<Packet> packets;
  SynthPicture pic;
  for (int32_t i = 0; i < shape.frames; ++i) {
    // Drawn at the coded size, so the columns and rows beyond the picture size hold real content
    // and would show up if they were delivered.
    synth_picture(SynthScene::kShapes, cw, ch, i, pic);
    Packet p;
    EncFrameInfo info;
    EXPECT_EQ(
        colour.encode({pic.y.data(), pic.u.data(), pic.v.data(), cw, cw / 2}, p.colour, &info),
        kEncOk);
    // Colour is coded first because its key decision is handed to the alpha encoder below; the tag
    // carries a single key flag for the pair.
    p.key = info.key;
    if (shape.alpha) {
      EXPECT_EQ(alpha.encode({pic.alpha.data(), nullptr, nullptr, cw, 0}, p.alpha, nullptr, p.key),
                kEncOk);
    }
    packets.push_back(std::move(p));
  }

  mux::QdxWriter writer;
  writer.script(0, mux::OnMetaData()
                       .framerate(double(shape.rate_num) / shape.rate_den)
                       .width(w)
                       .height(h)
                       .payload());
  for (size_t i = 0; i < packets.size(); ++i) {
    // Rounded from the frame number each time, so errors do not add up: at 30000/1001 frames 1, 2
    // and 3 lie at 33.37, 66.73 and 100.1 ms and get 33, 67 and 100.
    const auto ts =
        static_cast<uint32_t>(std::llround(double(i) * 1000.0 * shape.rate_den / shape.rate_num));
    // The default of -1 matches no frame. The broken tag keeps its place and timestamp, so the
    // clip still counts all its frames; its one byte holds just the frame type and codec.
    if (int32_t(i) == shape.broken_frame) {
      const uint8_t one_byte[1] = {static_cast<uint8_t>(
          mux::kVideoInterFrame | (shape.alpha ? mux::kCodecVp6Alpha : mux::kCodecVp6))};
      writer.tag(mux::kTagVideo, ts, one_byte);
    } else if (shape.alpha) {
      writer.video_vp6_alpha(ts, packets[i].key, packets[i].colour, packets[i].alpha);
    } else {
      writer.video_vp6(ts, packets[i].key, packets[i].colour);
    }
  }
  writer.finish();
  writer.write_file(path.string());

  TestClip clip;
  clip.path = path.string();
  clip.shape = shape;
  // Straight through from frame 0 at postprocessing level 0 (type 1).
  Decoder cd(vp6_create()), ad(vp6_create());
  vp6_set_postproc(cd.get(), 1, 0);
  vp6_set_postproc(ad.get(), 1, 0);
  // Every packet is decoded in order, since inter frames build on the ones before. The intact
  // packets are used, so a broken frame still has its reference picture.
  for (const Packet& p : packets) {
    Bgra picture(size_t(w) * size_t(h) * 4);
    OutputSurface surface{kOutputFormatBgra32, w, h, 0, 4 * w, picture.data()};
    if (shape.alpha) {
      // Alpha goes first: its frame has to be decoded and fetched, here without a surface, before
      // it is linked to the colour decoder that writes the finished picture.
      EXPECT_EQ(vp6_decode(ad.get(), p.alpha.data(), uint32_t(p.alpha.size())), 0);
      EXPECT_EQ(vp6_get_frame(ad.get(), nullptr, w, h, 0, nullptr), 0);
      vp6_link_alpha(cd.get(), ad.get());
      std::vector<uint8_t> rest = p.colour;  // the colour decoder gets the alpha frame too
      rest.insert(rest.end(), p.alpha.begin(), p.alpha.end());
      EXPECT_EQ(vp6_decode(cd.get(), rest.data(), uint32_t(rest.size())), 0);
    } else {
      EXPECT_EQ(vp6_decode(cd.get(), p.colour.data(), uint32_t(p.colour.size())), 0);
    }
    EXPECT_EQ(vp6_get_frame(cd.get(), &surface, w, h, 0, nullptr), 0);
    clip.pictures.push_back(std::move(picture));
  }
  return clip;
}

double mean_error(const Bgra& a, const Bgra& b) {
  // Far above kMaxMeanError, so a picture of the wrong size never passes as a match; it also keeps
  // the division below from dividing by zero.
  if (a.size() != b.size() || a.empty()) return 1e9;
  uint64_t sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += uint64_t(std::abs(int(a[i]) - int(b[i])));
  return double(sum) / double(a.size());
}

Nearest nearest_picture(const TestClip& clip, const Bgra& picture) {
  // Starts above the 1e9 that mean_error gives for differing sizes. On a tie the earlier frame
  // wins.
  Nearest best{0, 1e30};
  for (size_t k = 0; k < clip.pictures.size(); ++k) {
    const double e = mean_error(picture, clip.pictures[k]);
    if (e < best.error) best = {k, e};
  }
  return best;
}

// The arguments go to the shell unquoted so that it splits them into words; paths in them must
// therefore hold no spaces or other characters special to the shell.
ToolRun run_tool(const std::string& args, const std::string& plugin) {
  TempDir dir;
  // A fresh directory for each run, so no output of an earlier run can be read by mistake.
  const fs::path out = dir / "stdout", err = dir / "stderr";
  const std::string cmd = std::string(QDX_TOOL) + " --plugin '" +
                          (plugin.empty() ? plugin_path() : plugin) + "' " + args + " > " +
                          out.string() + " 2> " + err.string() + " < /dev/null";
  const int raw = std::system(cmd.c_str());
  ToolRun r;
  // Stays -1, which no test expects, when the shell could not be started or did not exit normally.
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = read_all(out);
  r.err = read_all(err);
  return r;
}

}  // namespace qdx::test
