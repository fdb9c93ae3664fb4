// `qdx decode`: the decoder's direct path, every video tag through vp6_decode / vp6_get_frame.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/cli_util.h"
#include "cli/command.h"
#include "cli/md5.h"
#include "output/output.h"
#include "output/surface.h"
#include "vp6/records.h"
#include "vp6/vp6.h"

namespace qdx::cli {

namespace {

struct VideoTag {
  uint32_t timestamp;
  const uint8_t* payload;
  uint32_t size;
};

uint32_t be(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

// Walks the tag chain with bounded reads; stops at the first tag that does not fit or has an
// unknown type. Answers false when the file header is not a QDX header.
bool read_video_tags(const std::vector<uint8_t>& file, std::vector<VideoTag>& tags) {
  if (file.size() < 9 || file[0] != 'Q' || file[1] != 'D' || file[2] != 'X') return false;
  size_t pos = be(file.data() + 5, 4);
  const size_t end = file.size();
  while (pos <= end && end - pos >= 4 + 11) {
    const uint8_t* h = file.data() + pos + 4;
    const uint32_t type = h[0];
    const uint32_t n = be(h + 1, 3);
    const uint32_t ts = be(h + 4, 3) | (uint32_t{h[7]} << 24);
    const size_t payload = pos + 4 + 11;
    if (type != 8 && type != 9 && type != 18 && type != 20) break;
    if (n > end - payload) break;
    if (type == 9) tags.push_back(VideoTag{ts, file.data() + payload, n});
    pos = payload + n;
  }
  return true;
}

using DecoderPtr = std::unique_ptr<Vp6Instance, decltype(&vp6_destroy)>;

DecoderPtr make_decoder() { return DecoderPtr(vp6_create(), &vp6_destroy); }

bool write_plane(Output& out, const uint8_t* first, int32_t w, int32_t h, int32_t stride) {
  for (int32_t r = 0; r < h; ++r)
    if (!out.write(first + static_cast<ptrdiff_t>(r) * stride, static_cast<size_t>(w)))
      return false;
  return true;
}

class DecodeCommand : public Command {
 public:
  const char* name() const override { return "decode"; }
  const char* description() const override {
    return "Decode every video tag with the VP6 decoder; write YUV4MPEG2 and/or a JSON report";
  }
  void setup(CLI::App& sub) override {
    sub.add_option("file", path_, "QDX file")->required();
    sub.add_option("--postproc", level_, "postprocessing level 0..4 (default 0)")
        ->check(CLI::Range(0, 4));
    sub.add_option("--y4m", y4m_, "write the colour frames as YUV4MPEG2 C420 (- for stdout)");
    sub.add_option("--alpha-y4m", alpha_y4m_,
                   "write the alpha frames as YUV4MPEG2 Cmono (- for stdout)");
    sub.add_option("--bgra", bgra_,
                   "convert each handed-out frame into 32-bit B,G,R,A rows, top-down (- for "
                   "stdout)");
    sub.add_option("--converter", converter_, "picture converter: auto, table or simd")
        ->check(CLI::IsMember({"auto", "table", "simd"}));
    sub.add_flag("--json", json_, "print a JSON report of every video tag");
  }
  int run(const GlobalOptions&) override;

 private:
  std::string path_;
  int level_ = 0;
  std::string y4m_;
  std::string alpha_y4m_;
  std::string bgra_;
  std::string converter_ = "auto";
  bool json_ = false;
};

int DecodeCommand::run(const GlobalOptions&) {
  std::ifstream in(path_, std::ios::binary);
  if (!in) return fail(path_, "cannot open", kExitFileError);
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  std::vector<VideoTag> tags;
  if (!read_video_tags(file, tags)) return fail(path_, "not a QDX file", kExitFileError);

  // The stream starts at its first key frame, as the scanner indexes it.
  size_t first = 0;
  while (first < tags.size() && !(tags[first].size > 0 && (tags[first].payload[0] & 16))) ++first;
  if (first == tags.size()) return fail(path_, "no video key frame", kExitFileError);
  const VideoTag& key = tags[first];
  const int codec = key.payload[0] & 15;
  if (codec != 4 && codec != 5) return fail(path_, "unsupported video codec", kExitFileError);

  DecoderPtr alpha(nullptr, &vp6_destroy);
  if (codec == 5) alpha = make_decoder();
  DecoderPtr colour = make_decoder();
  if (!colour || (codec == 5 && !alpha)) return fail(path_, "no decoder", kExitFileError);

  // Size probe on the colour decoder, on the frame the scanner probes.
  uint32_t probe_at = 2;
  if (codec == 5) {
    if (key.size < 5) return fail(path_, "alpha offset past the payload", kExitFileError);
    probe_at = 5 + be(key.payload + 2, 3);
  }
  if (probe_at > key.size) return fail(path_, "key frame too short", kExitFileError);
  int32_t width = 0, height = 0;
  if (vp6_probe_size(colour.get(), key.payload + probe_at, key.size - probe_at, 0, &width,
                     &height) != 0)
    return fail(path_, "size probe refused the first key frame", kExitFileError);

  const int32_t type = level_ + 1;
  vp6_set_postproc(colour.get(), type, 0);
  if (alpha) vp6_set_postproc(alpha.get(), type, 0);

  // JSON goes to standard error when a picture stream takes standard output.
  const bool json_to_stderr = y4m_ == "-" || alpha_y4m_ == "-" || bgra_ == "-";
  if (converter_ == "table") output_set_converter(ConverterChoice::table);
  if (converter_ == "simd") output_set_converter(ConverterChoice::simd);
  std::unique_ptr<Output> y4m, ay4m, bgra;
  if (!bgra_.empty()) {
    bgra = std::make_unique<Output>(bgra_);
    if (!bgra->ok()) return fail(bgra_, "cannot write", kExitOutputError);
  }
  // With --bgra the single get-frame of each colour frame converts into this surface.
  std::vector<uint8_t> pixels(bgra ? static_cast<size_t>(width) * static_cast<size_t>(height) * 4
                                   : 0);
  OutputSurface surface{kOutputFormatBgra32, width, height, 0, 4 * width, pixels.data()};
  OutputSurface* target = bgra ? &surface : nullptr;
  if (!y4m_.empty()) {
    y4m = std::make_unique<Output>(y4m_);
    if (!y4m->ok()) return fail(y4m_, "cannot write", kExitOutputError);
  }
  if (!alpha_y4m_.empty()) {
    ay4m = std::make_unique<Output>(alpha_y4m_);
    if (!ay4m->ok()) return fail(alpha_y4m_, "cannot write", kExitOutputError);
  }
  bool out_ok = true;
  const std::string dims = " W" + std::to_string(width) + " H" + std::to_string(height) +
                           " F30:1 Ip A1:1 ";
  if (y4m) {
    const std::string h = "YUV4MPEG2" + dims + "C420\n";
    out_ok &= y4m->write(h.data(), h.size());
  }
  if (ay4m) {
    const std::string h = "YUV4MPEG2" + dims + "Cmono\n";
    out_ok &= ay4m->write(h.data(), h.size());
  }

  nlohmann::json report = nlohmann::json::array();
  for (size_t i = first; i < tags.size(); ++i) {
    const VideoTag& t = tags[i];
    nlohmann::json entry;
    entry["index"] = i - first;
    entry["timestamp"] = t.timestamp;
    entry["key"] = t.size > 0 && (t.payload[0] & 16) != 0;
    int32_t alpha_dec = -1, alpha_get = -1, dec = -1, get = -1;
    if (codec == 4) {
      if (t.size >= 2) dec = vp6_decode(colour.get(), t.payload + 2, t.size - 2);
      else dec = kVp6Refused;
      if (dec == 0) get = vp6_get_frame(colour.get(), target, width, height, 0, nullptr);
    } else {
      const uint32_t a = t.size >= 5 ? 5 + be(t.payload + 2, 3) : UINT32_MAX;
      if (a > t.size) {
        alpha_dec = kVp6Refused;
      } else {
        alpha_dec = vp6_decode(alpha.get(), t.payload + a, t.size - a);
        if (alpha_dec == 0)
          alpha_get = vp6_get_frame(alpha.get(), nullptr, width, height, 0, nullptr);
        if (alpha_get == 0) {
          vp6_link_alpha(colour.get(), alpha.get());
          dec = vp6_decode(colour.get(), t.payload + 5, t.size - 5);
          if (dec == 0) get = vp6_get_frame(colour.get(), target, width, height, 0, nullptr);
        }
      }
      entry["alpha_decode"] = alpha_dec;
      entry["alpha_get_frame"] = alpha_get;
    }
    entry["decode"] = dec;
    entry["get_frame"] = get;
    entry["width"] = width;
    entry["height"] = height;
    const bool ok = get == 0;
    if (ok) {
      PlanePointers p{};
      int32_t ys = 0, cs = 0, as = 0;
      vp6_query(colour.get(), &p, &ys, &cs, &as);
      nlohmann::json md5;
      md5["y"] = md5_plane(p.y, width, height, ys);
      md5["u"] = md5_plane(p.u, width / 2, height / 2, cs);
      md5["v"] = md5_plane(p.v, width / 2, height / 2, cs);
      if (codec == 5) md5["alpha"] = md5_plane(p.alpha, width, height, as);
      entry["md5"] = md5;
      if (y4m) {
        out_ok &= y4m->write("FRAME\n", 6);
        out_ok &= write_plane(*y4m, p.y, width, height, ys);
        out_ok &= write_plane(*y4m, p.u, width / 2, height / 2, cs);
        out_ok &= write_plane(*y4m, p.v, width / 2, height / 2, cs);
      }
      if (bgra) out_ok &= bgra->write(pixels.data(), pixels.size());
      if (ay4m && p.alpha) {
        out_ok &= ay4m->write("FRAME\n", 6);
        out_ok &= write_plane(*ay4m, p.alpha, width, height, as);
      }
    }
    report.push_back(entry);
  }
  if (y4m) out_ok &= y4m->finish();
  if (ay4m) out_ok &= ay4m->finish();
  if (bgra) out_ok &= bgra->finish();
  if (json_) {
    const std::string text = report.dump(1) + "\n";
    std::fputs(text.c_str(), json_to_stderr ? stderr : stdout);
  }
  if (!out_ok) return fail(path_, "an output could not be written", kExitOutputError);
  return kExitOk;
}

}  // namespace

QDX_REGISTER_COMMAND(DecodeCommand);

}  // namespace qdx::cli
