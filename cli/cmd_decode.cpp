// `qdx decode`: the decoder's direct path, every video tag through vp6_decode / vp6_get_frame.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <numeric>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/cli_util.h"
#include "cli/command.h"
#include "cli/md5.h"
#include "cli/partial_output.h"
#include "container/scan_state.h"
#include "container/script_data.h"
#include "container/tag_chain.h"
#include "container/video_payload.h"
#include "output/output.h"
#include "output/surface.h"
#include "vp6/vp6.h"
#include "common/utf8_file.h"

namespace qdx::cli {

namespace {

// The payload is a borrowed pointer handed out by the tag chain over the file's bytes, so the
// buffer that holds the file must stay alive and unchanged for as long as the tags are used.
struct VideoTag {
  uint32_t timestamp;
  const uint8_t* payload;
  uint32_t size;
};

// What the script-data tags say about the clip: the size BGRA pictures are cropped to, and the
// rate of the Y4M header.
struct ClipMetadata {
  ScanState state;
  StreamMetadata meta;
};

// The video tags and the script data of the container's tag chain. Answers false when the
// file header is not a QDX header.
bool read_video_tags(const std::vector<uint8_t>& file, std::vector<VideoTag>& tags,
                     ClipMetadata& metadata) {
  TagChain chain;
  if (!tag_chain_begin(file.data(), file.size(), chain)) return false;
  // Tags are kept in file order, and empty video tags are kept too, so code that looks at the
  // first payload byte has to test the size first.
  for (Tag t{}; tag_chain_next(chain, t);) {
    if (t.header.type == kTagVideo)
      tags.push_back(VideoTag{t.header.timestamp, t.payload, t.header.size});
    if (t.header.type == kTagScript)
      read_script_data(metadata.state, metadata.meta, t.payload, t.header.size);
  }
  return true;
}

using DecoderPtr = std::unique_ptr<Vp6Instance, decltype(&vp6_destroy)>;

// The result is null when no decoder could be created; run tests for that before using it.
DecoderPtr make_decoder() { return DecoderPtr(vp6_create(), &vp6_destroy); }

// The whole file, or false with the reason.
bool read_file(const std::string& path, std::vector<uint8_t>& bytes, std::string& reason) {
  std::error_code ec;
  // On Linux a directory can be opened for reading and fails only at the first read, so it is
  // caught here to give a clear reason.
  if (std::filesystem::is_directory(utf8_path(path), ec)) {
    reason = "is a directory";
    return false;
  }
  std::FILE* f = open_utf8(path, "rb");
  if (f == nullptr) {
    reason = "cannot be opened: " + std::generic_category().message(errno);
    return false;
  }
  uint8_t buf[1 << 16];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) {
    bytes.insert(bytes.end(), buf, buf + n);
  }
  // fread answers 0 both at the end of the file and on an error. Only ferror tells them apart, and
  // it has to be asked before the stream is closed.
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) reason = "cannot be read";
  return !failed;
}

// The Y4M frame-rate field: the metadata's rate when it has one, else the rate of the tag
// timestamps, else 30.
std::string y4m_rate(double metadata_rate, const std::vector<VideoTag>& tags, size_t first) {
  double fps = metadata_rate;
  // The test is a negation so that a NaN rate falls through to the timestamps as well. The tags
  // from the first key frame on give intervals over span: 31 tags across 1000 ms make 30 x 1000 /
  // 1000 = 30 frames per second.
  if (!(fps > 0 && fps < 1.0e6) && tags.size() - first >= 2) {
    const uint32_t span = tags.back().timestamp - tags[first].timestamp;
    if (span > 0) fps = static_cast<double>(tags.size() - first - 1) * 1000.0 / span;
  }
  if (!(fps > 0 && fps < 1.0e6)) return "30:1";
  // Whole rates are tried first, then rates over 1001. 29.97 is too far from 30, but 29.97 x 1001
  // rounds to 30000, which gives 30000:1001. Steps of 1/1001 are so fine that almost any rate
  // would match one within 0.001, so the numerator must also be a multiple of 1000.
  for (const int64_t den : {int64_t{1}, int64_t{1001}}) {
    const auto num = static_cast<int64_t>(std::llround(fps * static_cast<double>(den)));
    if (num > 0 && std::abs(static_cast<double>(num) / static_cast<double>(den) - fps) < 1e-3 &&
        (den == 1 || num % 1000 == 0)) {
      return std::to_string(num) + ":" + std::to_string(den);
    }
  }
  // Other rates are rounded to thousandths and reduced: 12.5 becomes 12500 over 1000, and dividing
  // both by 500 gives 25:2. The lower bound of 1 keeps a very small rate from producing a zero
  // numerator.
  const auto num = std::max<int64_t>(1, std::llround(fps * 1000.0));
  const int64_t g = std::gcd(num, int64_t{1000});
  return std::to_string(num / g) + ":" + std::to_string(1000 / g);
}

// Rows are written one at a time because the stride may differ from the width. The offset is
// computed as a signed value, so a negative stride works too.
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
    return "Decode every video tag with the VP6 decoder directly; write YUV4MPEG2, BGRA and/or "
           "a JSON report";
  }
  void setup(Subcommand& sub) override {
    sub.add_option("FILE", path_, "the QDX file")->required();
    sub.add_option("--postproc", level_, "postprocessing level 0..4 (default 0)")
        ->check(Range(0, 4));
    sub.add_option("-o,--output,--y4m", y4m_,
                   "write the colour frames as YUV4MPEG2 C420 (- for stdout)");
    sub.add_option("--alpha-y4m", alpha_y4m_,
                   "write the alpha frames as YUV4MPEG2 Cmono (- for stdout)");
    sub.add_option("--bgra", bgra_,
                   "convert each handed-out frame into 32-bit B,G,R,A rows, top-down (- for "
                   "stdout)");
    sub.add_option("--converter", converter_, "picture converter: auto, table or simd")
        ->check(IsMember({"auto", "table", "simd"}))
        ->type_name("KIND");
    sub.add_flag("--json", json_,
                 "print a JSON report of every video tag with its MD5s (on standard error when "
                 "a picture stream goes to standard output)");
    sub.add_flag("--coded-size", coded_size_,
                 "write the Y4M planes, MD5s and report sizes at the size probed from the first "
                 "key frame (the decoder's planes, whole macroblocks) instead of the clip's size");
    sub.add_flag("--md5", md5_,
                 "print the MD5 of each decoded frame's planes, one line a frame (on standard "
                 "error when a picture stream goes to standard output)");
    sub.footer(
        std::string(
            "The Y4M outputs, the report's sizes and MD5s and the BGRA pictures are at the clip's\n"
            "size: the size probed from the first key frame, cropped to the onMetaData width and\n"
            "height where those are smaller, as the plug-in crops (a frame smaller than it "
            "fails).\n"
            "With --coded-size the Y4M outputs, sizes and MD5s keep the probed size instead.\n"
            "With no output option, --json or --md5 it only decodes and prints one summary line:\n"
            "frames decoded, seconds and frames per second.\n\n") +
        kExitCodesHelp);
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
  bool md5_ = false;
  bool coded_size_ = false;
};

int DecodeCommand::run(const GlobalOptions& global) {
  // The command line is checked in full before the input is read or an output is opened, so a
  // usage error leaves no files behind.
  for (const std::string* out : {&y4m_, &alpha_y4m_, &bgra_}) {
    if (is_input_file(*out, path_)) return fail(*out, kOutputIsInput, kExitUsage);
    if (binary_to_terminal(*out)) return fail("standard output", kTerminalOutput, kExitUsage);
  }
  // Each comparison counts as 0 or 1, so two outputs set to - add up to 2. Two streams mixed on
  // one standard output could not be told apart again.
  if ((y4m_ == "-") + (alpha_y4m_ == "-") + (bgra_ == "-") > 1) {
    return fail("", "only one of --y4m, --alpha-y4m and --bgra can go to standard output",
                kExitUsage);
  }
  warn_extension(y4m_, ".y4m", "YUV4MPEG2 video");
  warn_extension(alpha_y4m_, ".y4m", "YUV4MPEG2 video");
  if (converter_ != "auto" && bgra_.empty()) warn("--converter has no effect without --bgra");
  std::vector<uint8_t> file;
  if (std::string reason; !read_file(path_, file, reason)) {
    return fail(path_, reason, kExitFileError);
  }
  std::vector<VideoTag> tags;
  ClipMetadata metadata;
  if (!read_video_tags(file, tags, metadata)) return fail(path_, "not a QDX file", kExitFileError);

  // The stream starts at its first key frame, as the scanner indexes it.
  size_t first = 0;
  while (first < tags.size() && !(tags[first].size > 0 && (tags[first].payload[0] & 16))) ++first;
  // Tags before the first key frame are dropped, and the frame index, the progress count and the
  // measured rate all start from this tag.
  if (first == tags.size()) return fail(path_, "no video key frame", kExitFileError);
  const VideoTag& key = tags[first];
  // The codec of the first key frame holds for the whole stream: the loop splits every later
  // payload by it and does not look at the codec bits of those tags.
  const int codec = key.payload[0] & 15;
  if (codec != 4 && codec != 5) return fail(path_, "unsupported video codec", kExitFileError);

  DecoderPtr alpha(nullptr, &vp6_destroy);
  // The alpha decoder is declared before the colour decoder and so is destroyed after it. The
  // colour decoder is linked to the alpha decoder in the loop, and this order keeps the link valid
  // until the colour decoder is gone.
  if (codec == 5) alpha = make_decoder();
  DecoderPtr colour = make_decoder();
  if (!colour || (codec == 5 && !alpha)) return fail(path_, "no decoder", kExitFileError);

  // Size probe on the colour decoder, on the frame the scanner probes.
  VideoFrames key_frames;
  if (!split_video_payload(static_cast<uint8_t>(codec), key.payload, key.size, &key_frames)) {
    return fail(
        path_, codec == 5 && key.size < 5 ? "alpha offset past the payload" : "key frame too short",
        kExitFileError);
  }
  // For a clip with alpha the size is probed from the alpha part of the payload, although the
  // probe itself runs on the colour decoder.
  const uint8_t* probed = codec == 5 ? key_frames.alpha : key_frames.colour;
  const uint32_t probed_size = codec == 5 ? key_frames.alpha_size : key_frames.colour_size;
  int32_t width = 0, height = 0;
  if (vp6_probe_size(colour.get(), probed, probed_size, 0, &width, &height) != 0)
    return fail(path_, "size probe refused the first key frame", kExitFileError);
  // Y4M and the report keep the probed size; BGRA pictures are cropped to the metadata size
  // where that is smaller, converted at that size by the frame's one get-frame.
  int32_t bgra_width = width, bgra_height = height;
  // Each side is cropped on its own, and only when the metadata gives a smaller value that is not
  // zero. A probed 640 x 368 with metadata 640 x 360 becomes 640 x 360, while metadata larger than
  // the probed size changes nothing.
  if (metadata.state.width > 0 && metadata.state.width < uint32_t(width))
    bgra_width = static_cast<int32_t>(metadata.state.width);
  if (metadata.state.height > 0 && metadata.state.height < uint32_t(height))
    bgra_height = static_cast<int32_t>(metadata.state.height);
  // The planes' size in the Y4M outputs, MD5s and report.
  const int32_t out_width = coded_size_ ? width : bgra_width;
  const int32_t out_height = coded_size_ ? height : bgra_height;
  // Chroma planes have half the size, rounded up so that an odd last column or row keeps its
  // chroma: a width of 853 gives 427.
  const int32_t chroma_width = (out_width + 1) / 2, chroma_height = (out_height + 1) / 2;

  // The decoder's type is one above the option's level, so levels 0 to 4 are passed as 1 to 5.
  const int32_t type = level_ + 1;
  vp6_set_postproc(colour.get(), type, 0);
  if (alpha) vp6_set_postproc(alpha.get(), type, 0);

  // JSON goes to standard error when a picture stream takes standard output.
  const bool json_to_stderr = y4m_ == "-" || alpha_y4m_ == "-" || bgra_ == "-";
  // The choice is made before the first get-frame, which does the conversion. With auto neither
  // call is made and the converter's own choice stands.
  if (converter_ == "table") output_set_converter(ConverterChoice::table);
  if (converter_ == "simd") output_set_converter(ConverterChoice::simd);
  std::unique_ptr<Output> y4m, ay4m, bgra;
  if (!bgra_.empty()) {
    bgra = std::make_unique<Output>(bgra_);
    if (!bgra->ok()) return fail(output_name(bgra_), bgra->error(), kExitOutputError);
  }
  // With --bgra the single get-frame of each colour frame converts into this surface.
  std::vector<uint8_t> pixels(
      bgra ? static_cast<size_t>(bgra_width) * static_cast<size_t>(bgra_height) * 4 : 0);
  // The surface keeps a raw pointer into pixels, so that vector must not be resized from here on.
  // It holds a single picture which each get-frame overwrites, so a picture has to be written out
  // before the next tag is decoded.
  OutputSurface surface{kOutputFormatBgra32, bgra_width,   bgra_height, 0,
                        4 * bgra_width,      pixels.data()};
  // With no target the get-frame converts nothing, and the planes are read afterwards through
  // vp6_query.
  OutputSurface* target = bgra ? &surface : nullptr;
  const int32_t get_width = bgra ? bgra_width : out_width;
  const int32_t get_height = bgra ? bgra_height : out_height;
  if (!y4m_.empty()) {
    y4m = std::make_unique<Output>(y4m_);
    if (!y4m->ok()) return fail(output_name(y4m_), y4m->error(), kExitOutputError);
  }
  if (!alpha_y4m_.empty()) {
    ay4m = std::make_unique<Output>(alpha_y4m_);
    if (!ay4m->ok()) {
      return fail(output_name(alpha_y4m_), ay4m->error(), kExitOutputError);
    }
  }
  // Each output keeps writing after a failure is noted (Output stays failed); the first one
  // that failed is named at the end.
  bool y4m_ok = true, ay4m_ok = true, bgra_ok = true;
  // Both Y4M streams share this part of the header, so colour and alpha always state the same size
  // and rate. Ip marks progressive frames and A1:1 square pixels.
  const std::string dims = " W" + std::to_string(out_width) + " H" + std::to_string(out_height) +
                           " F" + y4m_rate(metadata.meta.frame_rate, tags, first) + " Ip A1:1 ";
  if (y4m) {
    const std::string h = "YUV4MPEG2" + dims + "C420\n";
    y4m_ok &= y4m->write(h.data(), h.size());
  }
  if (ay4m) {
    const std::string h = "YUV4MPEG2" + dims + "Cmono\n";
    ay4m_ok &= ay4m->write(h.data(), h.size());
  }
  Progress progress("decode", global.quiet ? 0 : static_cast<int64_t>(tags.size() - first));
  // MD5s cost a fifth of a plain decode: only computed when they are printed.
  const bool want_md5 = json_ || md5_;
  FILE* const text_out = json_to_stderr ? stderr : stdout;
  int64_t decoded = 0;
  const auto started = std::chrono::steady_clock::now();

  nlohmann::json report = nlohmann::json::array();
  // A tag that fails does not stop the loop: it gets its report entry and decoding goes on with
  // the next tag.
  for (size_t i = first; i < tags.size(); ++i) {
    const VideoTag& t = tags[i];
    nlohmann::json entry;
    entry["index"] = i - first;
    entry["timestamp"] = t.timestamp;
    entry["key"] = t.size > 0 && (t.payload[0] & 16) != 0;
    // The value -1 stays in place for a step that was not reached, so the report shows which call
    // in the chain was the last to run.
    int32_t alpha_dec = -1, alpha_get = -1, dec = -1, get = -1;
    VideoFrames frames;
    const bool split = split_video_payload(static_cast<uint8_t>(codec), t.payload, t.size, &frames);
    if (codec == 4) {
      if (split)
        dec = vp6_decode(colour.get(), frames.colour, frames.colour_size);
      else
        dec = kVp6Refused;
      if (dec == 0) get = vp6_get_frame(colour.get(), target, get_width, get_height, 0, nullptr);
    } else {
      if (!split) {
        alpha_dec = kVp6Refused;
      } else {
        // The steps depend on each other: alpha decode, alpha get-frame, link, colour decode,
        // colour get-frame. When an alpha step fails, the colour decoder is not given this tag at
        // all, and its results stay at -1.
        alpha_dec = vp6_decode(alpha.get(), frames.alpha, frames.alpha_size);
        if (alpha_dec == 0)
          alpha_get = vp6_get_frame(alpha.get(), nullptr, out_width, out_height, 0, nullptr);
        if (alpha_get == 0) {
          // The link is set again for every tag, after the alpha frame is ready and before the
          // colour frame is decoded.
          vp6_link_alpha(colour.get(), alpha.get());
          dec = vp6_decode(colour.get(), frames.colour, frames.colour_size);
          if (dec == 0) {
            get = vp6_get_frame(colour.get(), target, get_width, get_height, 0, nullptr);
          }
        }
      }
      entry["alpha_decode"] = alpha_dec;
      entry["alpha_get_frame"] = alpha_get;
    }
    // The planes at their output size: with --coded-size a get-frame made at the smaller BGRA
    // size passes frames smaller than the probed size, which the Y4M outputs and the report
    // count as failed.
    int32_t planes_get = get;
    int32_t coded_width = 0, coded_height = 0;
    vp6_frame_size(colour.get(), &coded_width, &coded_height);
    // For example, with --coded-size, a probed size of 640 x 368 and pictures cropped to 640 x
    // 360, a later 640 x 360 frame passes the get-frame, but its planes are 8 rows short and count
    // as refused.
    if (bgra && get == 0 && (coded_width < out_width || coded_height < out_height)) {
      planes_get = kVp6Refused;
    }
    entry["decode"] = dec;
    entry["get_frame"] = planes_get;
    if (bgra) entry["bgra_get_frame"] = get;
    entry["width"] = out_width;
    entry["height"] = out_height;
    // This depends on the get-frame alone, so a frame whose planes are refused still adds a BGRA
    // picture. The BGRA and Y4M streams can then hold different numbers of frames.
    if (bgra && get == 0) bgra_ok &= bgra->write(pixels.data(), pixels.size());
    if (planes_get == 0) {
      PlanePointers p{};
      int32_t ys = 0, cs = 0, as = 0;
      // The colour decoder hands out all the planes, including alpha, each with its stride. They
      // are used before the next tag is decoded.
      vp6_query(colour.get(), &p, &ys, &cs, &as);
      ++decoded;
      if (want_md5) {
        nlohmann::json md5;
        md5["y"] = md5_plane(p.y, out_width, out_height, ys);
        md5["u"] = md5_plane(p.u, chroma_width, chroma_height, cs);
        md5["v"] = md5_plane(p.v, chroma_width, chroma_height, cs);
        if (codec == 5) md5["alpha"] = md5_plane(p.alpha, out_width, out_height, as);
        if (md5_) {
          std::string line = std::to_string(i - first) + " " + std::to_string(t.timestamp) + " y " +
                             md5["y"].get<std::string>() + " u " + md5["u"].get<std::string>() +
                             " v " + md5["v"].get<std::string>();
          if (codec == 5) line += " alpha " + md5["alpha"].get<std::string>();
          // The line carries the index counted from the first key frame and the tag's timestamp,
          // then the sums. A refused frame prints no line, so the indices can have gaps.
          std::fprintf(text_out, "%s\n", line.c_str());
        }
        entry["md5"] = md5;
      }
      if (y4m) {
        y4m_ok &= y4m->write("FRAME\n", 6);
        y4m_ok &= write_plane(*y4m, p.y, out_width, out_height, ys);
        y4m_ok &= write_plane(*y4m, p.u, chroma_width, chroma_height, cs);
        y4m_ok &= write_plane(*y4m, p.v, chroma_width, chroma_height, cs);
      }
      // When the query gives no alpha plane, nothing is added for that frame, not even the FRAME
      // marker.
      if (ay4m && p.alpha) {
        ay4m_ok &= ay4m->write("FRAME\n", 6);
        ay4m_ok &= write_plane(*ay4m, p.alpha, out_width, out_height, as);
      }
    }
    report.push_back(entry);
    progress.update(static_cast<int64_t>(i - first + 1));
  }
  progress.finish();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // The summary appears only when no output, report or MD5 was asked for, so the measured time
  // holds no file writing or hashing.
  if (!json_ && !md5_ && !y4m && !ay4m && !bgra) {
    std::printf("%lld frames decoded in %.3f s, %.1f frames/s\n", static_cast<long long>(decoded),
                seconds, seconds > 0 ? static_cast<double>(decoded) / seconds : 0.0);
  }
  // finish is called on every output even when an earlier write failed, because &= always
  // evaluates its right side. One failed output therefore does not keep the others from being put
  // in place.
  if (y4m) y4m_ok &= y4m->finish();
  if (ay4m) ay4m_ok &= ay4m->finish();
  if (bgra) bgra_ok &= bgra->finish();
  // The report is printed before the output errors are returned, so it is available even when a
  // picture file could not be written.
  if (json_) {
    const std::string text = report.dump(1) + "\n";
    std::fputs(text.c_str(), json_to_stderr ? stderr : stdout);
  }
  if (!y4m_ok) return fail(output_name(y4m_), y4m->error(), kExitOutputError);
  if (!ay4m_ok) return fail(output_name(alpha_y4m_), ay4m->error(), kExitOutputError);
  if (!bgra_ok) return fail(output_name(bgra_), bgra->error(), kExitOutputError);
  // Standard output is checked only when it carried text: the report, the MD5 lines or the
  // summary. A picture stream sent there has already been checked by its own finish.
  if ((json_ || md5_ || (!y4m && !ay4m && !bgra)) && !json_to_stderr && !stdout_intact()) {
    return fail("standard output", stdout_error(), kExitOutputError);
  }
  // Tags that failed to decode do not change the exit status; they show up in the report and in
  // the count of decoded frames.
  return kExitOk;
}

}  // namespace

QDX_REGISTER_COMMAND(DecodeCommand);

}  // namespace qdx::cli
