// `qdx info FILE... [--json]`: what the plug-in reports about files, through the host emulator,
// with the clip's facts from its tags.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <numeric>
#include <string>
#include <vector>

#include "cli/cli_util.h"
#include "cli/clip_facts.h"
#include "cli/clip_survey.h"
#include "cli/command.h"
#include "cli/partial_output.h"
#include "hostemu/host_emulator.h"

namespace qdx::cli {
namespace {

// Inspects each file through the plug-in and reports the results as JSON or text. The record
// handed to the plug-in is first filled with this byte, so that written_fields can tell by
// comparison which fields were set. The resulting JSON record is the common source for what
// follows: clip_object joins it with facts read from the file's tags, and print_summary reads only
// the finished JSON. Fields that were not written are absent, so readers of the record must supply
// a default. One host emulator serves all the files in turn, and a failing file does not stop the
// later ones.
constexpr unsigned char kCanary = 0xA5;

// The record's fields that the plug-in wrote: those whose bytes differ from the canary.
nlohmann::ordered_json written_fields(const FileInfoRecord& rec) {
  // A second record with the same fill serves as the reference, so the fill here and the one in
  // inspect must use the same byte.
  FileInfoRecord canary;
  std::memset(&canary, kCanary, sizeof canary);
  const auto* now = reinterpret_cast<const unsigned char*>(&rec);
  const auto* was = reinterpret_cast<const unsigned char*>(&canary);
  // Compares raw bytes, whatever the field's type. A field counts as written as soon as one of its
  // bytes differs from the fill, so a plug-in that stores 0 is reported as having written 0.
  auto written = [&](size_t offset, size_t size) {
    return std::memcmp(now + offset, was + offset, size) != 0;
  };
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  // Fields are read by value: the record is packed, so no reference may bind to them.
#define QDX_FIELD(name, expr)                                      \
  if (written(offsetof(FileInfoRecord, name), sizeof(rec.name))) { \
    const auto value = (expr);                                     \
    out[#name] = value;                                            \
  }
  // int{...} and unary + both yield a temporary, which keeps references away from the packed
  // field. The braces also make the compiler refuse a type that would not fit an int.
  QDX_FIELD(has_video, int{rec.has_video});
  QDX_FIELD(has_audio, int{rec.has_audio});
  QDX_FIELD(width, +rec.width);
  QDX_FIELD(height, +rec.height);
  QDX_FIELD(depth, int{rec.depth});
  // Handled outside the macro because it is shown as four characters, highest byte first:
  // 0x41424344 gives "ABCD".
  if (written(offsetof(FileInfoRecord, subtype), sizeof(rec.subtype))) {
    const uint32_t subtype = rec.subtype;
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
      s.push_back(static_cast<char>((subtype >> shift) & 0xFF));
    }
    out["subtype"] = s;
  }
  QDX_FIELD(alpha_kind, int{rec.alpha_kind});
  QDX_FIELD(pixel_aspect_num, +rec.pixel_aspect_num);
  QDX_FIELD(pixel_aspect_den, +rec.pixel_aspect_den);
  QDX_FIELD(rate, +rec.rate);
  QDX_FIELD(scale, +rec.scale);
  QDX_FIELD(video_duration, +rec.video_duration);
  QDX_FIELD(audio_channels, +rec.audio_channels);
  QDX_FIELD(audio_sample_rate, +rec.audio_sample_rate);
  QDX_FIELD(audio_sample_kind, +rec.audio_sample_kind);
  if (written(offsetof(FileInfoRecord, audio_frames), sizeof(rec.audio_frames))) {
    const int64_t frames = rec.audio_frames;
    out["audio_frames"] = frames;
  }
#undef QDX_FIELD
  return out;
}

// "25/2" style text of a rate in lowest terms, and its value.
struct Rate {
  int64_t num = 0, den = 1;
  // A zero denominator gives 0 instead of a division by zero; reduced can return one when it is
  // handed 0/0.
  double value() const {
    return den != 0 ? static_cast<double>(num) / static_cast<double>(den) : 0;
  }
  std::string text() const {
    return den == 1 ? std::to_string(num) : std::to_string(num) + "/" + std::to_string(den);
  }
};
// Moves the sign to the numerator, then divides both parts by their greatest common divisor:
// 2500/100 becomes 25/1, which text() prints as "25", while 2997/100 stays as it is. The divisor
// is 0 only for 0/0, and that pair is returned unchanged.
Rate reduced(int64_t num, int64_t den) {
  if (den < 0) {
    num = -num;
    den = -den;
  }
  const int64_t g = std::gcd(num, den);
  return g > 0 ? Rate{num / g, den / g} : Rate{num, den};
}

// Keeps three decimals for display: 29.97003 becomes 29.97.
double round3(double v) { return std::round(v * 1000.0) / 1000.0; }
// Bytes to kbit/s with one decimal. Dividing by 100, rounding and dividing by 10 keeps that
// decimal: 100000 bytes in 8 s are 100000 bit/s, then 1000, then 100.0. A duration of zero gives
// 0.
double kbps(uint64_t bytes, double seconds) {
  return seconds > 0 ? std::round(static_cast<double>(bytes) * 8.0 / seconds / 100.0) / 10.0 : 0.0;
}

const char* codec_name(int32_t id) {
  switch (id) {
    case 4: return "VP6";
    case 5: return "VP6 with alpha";
    default: return "unsupported";
  }
}

// The named, plain-unit view of a clip: what the plug-in reports joined with what its tags hold.
nlohmann::ordered_json clip_object(const nlohmann::ordered_json& record, const ClipFacts& f) {
  nlohmann::ordered_json clip;
  // The flags count as set only when the plug-in wrote exactly 1; an absent field falls back to 0
  // and reads as "no such stream".
  const bool video = record.value("has_video", 0) == 1;
  const bool audio = record.value("has_audio", 0) == 1;
  const int64_t rate = record.value("rate", 0), scale = record.value("scale", 0);
  // The duration is counted in units of 1/rate second and a frame lasts scale units. With rate
  // 2997, scale 100 and duration 30000 that makes 300 frames, and 300 / 29.97 gives about 10.01 s.
  const int64_t frames =
      video && scale > 0 ? record.value("video_duration", int64_t{0}) / scale : 0;
  const Rate fps = reduced(rate, scale > 0 ? scale : 1);
  // The test on rate also protects the division, since fps.value() is 0 when rate is 0.
  const double video_s = video && rate > 0 ? static_cast<double>(frames) / fps.value() : 0.0;
  const double sample_rate = record.value("audio_sample_rate", 0.0);
  const int64_t audio_frames = record.value("audio_frames", int64_t{0});
  const double audio_s =
      audio && sample_rate > 0 ? static_cast<double>(audio_frames) / sample_rate : 0;
  // The longer stream sets the clip's length, and the overall bit rate spreads the whole file size
  // over it.
  const double duration = std::max(video_s, audio_s);
  bool meta_rate = false;
  for (const ScriptField& m : f.metadata) {
    // Only decides the label in fps_source. The rate shown is the plug-in's in either case; a
    // positive numeric "framerate" field makes the label "metadata".
    meta_rate |= m.name == "framerate" && m.kind == ScriptField::Kind::kNumber && m.number > 0;
  }
  clip["file_size"] = f.file_size;
  clip["complete"] = f.complete;
  clip["duration_s"] = round3(duration);
  clip["bitrate_kbps"] = kbps(f.file_size, duration);
  // A clip without video gets explicit nulls, so the keys are present for every clip.
  clip["codec"] = video ? nlohmann::ordered_json(codec_name(f.codec_id)) : nullptr;
  clip["codec_id"] = video ? nlohmann::ordered_json(f.codec_id) : nullptr;
  clip["alpha"] = video && record.value("alpha_kind", 0) == 2;
  if (video) {
    // These five keys are added together or not at all; print_summary tests for "version" alone to
    // know whether the others exist.
    if (f.have_key_header) {
      clip["version"] = f.key_header.version;
      clip["profile"] = f.key_header.profile;
      clip["tokens"] = f.key_header.huffman ? "huffman" : "boolean";
      clip["coded_width"] = f.key_header.coded_width;
      clip["coded_height"] = f.key_header.coded_height;
    }
    clip["width"] = record.value("width", 0);
    clip["height"] = record.value("height", 0);
    const Rate aspect =
        reduced(record.value("pixel_aspect_num", 1), record.value("pixel_aspect_den", 1));
    clip["pixel_aspect"] = std::to_string(aspect.num) + ":" + std::to_string(aspect.den);
    clip["fps"] = round3(fps.value());
    clip["fps_fraction"] = fps.text();
    clip["fps_source"] = meta_rate ? "metadata" : "measured";
    clip["frames"] = frames;
    clip["video_duration_s"] = round3(video_s);
    clip["keyframes"] = f.key_frames.size();
    int64_t longest = 0;
    // Each interval runs to the next key frame, and the last one to the end of the video tags. Key
    // frames at 0, 30 and 90 among 100 tags give 30, 60 and 10, so the longest is 60; the mean
    // below is 100 / 3 = 33.333.
    for (size_t i = 0; i < f.key_frames.size(); ++i) {
      const int64_t next = i + 1 < f.key_frames.size() ? f.key_frames[i + 1] : f.video_tags;
      longest = std::max(longest, next - f.key_frames[i]);
    }
    clip["keyframe_interval_mean"] =
        f.key_frames.empty()
            ? 0.0
            : round3(static_cast<double>(f.video_tags) / static_cast<double>(f.key_frames.size()));
    clip["keyframe_interval_max"] = longest;
    clip["video_bitrate_kbps"] = kbps(f.video_bytes, video_s);
  }
  if (audio) {
    nlohmann::ordered_json a;
    a["codec"] = f.sound_format == 2 ? "MP3" : "unsupported";
    a["codec_id"] = f.sound_format;
    a["sample_rate"] = sample_rate;
    a["channels"] = record.value("audio_channels", 0);
    a["duration_s"] = round3(audio_s);
    a["bitrate_kbps"] = kbps(f.audio_bytes, audio_s);
    clip["audio"] = a;
  } else {
    // Null keeps the key present; print_summary checks for an object before it reads any audio
    // value.
    clip["audio"] = nullptr;
  }
  nlohmann::ordered_json meta = nlohmann::ordered_json::object();
  // Assigning by name means that a repeated metadata name keeps only its last value.
  for (const ScriptField& m : f.metadata) {
    switch (m.kind) {
      case ScriptField::Kind::kNumber:
        // Whole numbers as integers, as a reader of the metadata writes them.
        if (std::isfinite(m.number) && std::trunc(m.number) == m.number &&
            std::fabs(m.number) < 9.0e15) {
          // The limit lies just under 2^53, about 9.007e15, up to which a double holds every
          // integer exactly, so the conversion neither overflows nor changes the value. 25.0 is
          // stored as 25.
          meta[m.name] = static_cast<int64_t>(m.number);
        } else {
          // Takes fractions such as 29.97, very large numbers and non-finite values; the JSON
          // library prints the last of these as null.
          meta[m.name] = m.number;
        }
        break;
      case ScriptField::Kind::kBoolean: meta[m.name] = m.number != 0; break;
      case ScriptField::Kind::kString: meta[m.name] = m.text; break;
      // The parentheses set a description of an unsupported kind apart from a real string value.
      case ScriptField::Kind::kOther: meta[m.name] = "(" + m.text + ")"; break;
    }
  }
  clip["metadata"] = meta;
  return clip;
}

class InfoCommand final : public Command {
 public:
  const char* name() const override { return "info"; }
  const char* description() const override {
    return "Show what the plug-in reports about QDX files, with what their tags hold";
  }
  void setup(Subcommand& sub) override {
    sub.add_option("FILE", paths_, "the QDX files")->required();
    sub.add_flag("--json", json_,
                 "print one JSON object per file (an array for several files) instead of a "
                 "summary");
    sub.footer(std::string(
                   "The JSON object holds the plug-in's open and information results, the "
                   "file-information\nrecord as the plug-in wrote it (\"record\"), the preferred "
                   "size, the host time base and\nthe alerts, and under \"clip\" the clip in plain "
                   "units: duration_s, frames, fps (and\nfps_fraction, fps_source), keyframes, "
                   "bitrates in kbit/s, codec, version, profile,\ncoded and display size, "
                   "pixel_aspect, alpha, audio, file_size and the metadata fields.\n\n") +
               kExitCodesHelp);
  }

  int run(const GlobalOptions& global) override {
    const std::string plugin = locate_plugin(global.plugin, global.argv0);
    if (plugin.empty()) return fail("", "cannot find ImporterQDX.so (use --plugin)", kExitNoPlugin);
    hostemu::HostEmulator host;
    std::string error;
    if (!host.load(plugin, &error)) {
      return fail(plugin, "cannot load the plug-in: " + error, kExitNoPlugin);
    }
    int status = kExitOk;
    nlohmann::ordered_json all = nlohmann::ordered_json::array();
    for (size_t i = 0; i < paths_.size(); ++i) {
      nlohmann::ordered_json out;
      const int code = inspect(host, paths_[i], out);
      // Keeps the status of the first file that failed; later files are still visited and cannot
      // overwrite it.
      if (code != kExitOk && status == kExitOk) status = code;
      if (json_) {
        // In JSON mode a failed file is listed too, with the results it got as far as producing.
        // The text mode prints successful files only, as inspect has already reported the failure.
        all.push_back(out);
      } else if (code == kExitOk) {
        if (i > 0) std::printf("\n");
        print_summary(paths_[i], out);
      }
    }
    host.unload();
    if (json_) {
      // One file gives a bare object, several give an array. Both branches are existing values, so
      // the reference binds without a copy.
      const auto& doc = paths_.size() == 1 ? all[0] : all;
      std::printf("%s\n", doc.dump(2).c_str());
    }
    if (!stdout_intact()) return fail("standard output", stdout_error(), kExitOutputError);
    return status;
  }

 private:
  // One file's visit: open, information, quiet, open again, close; the JSON object of it.
  int inspect(hostemu::HostEmulator& host, const std::string& path, nlohmann::ordered_json& out) {
    if (paths_.size() > 1) out["file"] = path;
    const int32_t open_result = host.open(path);
    out["open"] = open_result;
    // Placeholders go in before the calls, so a file that fails to open still has these keys.
    // ordered_json keeps the order of first insertion, and the later assignments replace the
    // values in place.
    out["info"] = nullptr;
    out["record"] = nlohmann::ordered_json::object();
    out["open_result"] = result_word(open_result);
    out["info_result"] = nullptr;
    // Stands for "never asked". The tests below compare it with kResultDone, so it must stay
    // different from that value.
    int32_t info_result = -1;
    FileInfoRecord rec;
    if (open_result == kResultDone) {
      // Has to happen right before host.info: without the fill, untouched fields would hold
      // indeterminate bytes and written_fields would report them as written.
      std::memset(&rec, kCanary, sizeof rec);
      info_result = host.info(&rec);
      out["info"] = info_result;
      out["info_result"] = result_word(info_result);
      out["record"] = written_fields(rec);
      if (out["record"].value("has_video", 0) == 1) {
        int32_t w = 0;
        int32_t h = 0;
        host.preferred_size(&w, &h);
        out["preferred_size"] = {w, h};
      }
      host.quiet();
      host.reopen();
    }
    // Asks for the object instead of the open result, so an object left behind by a failed open or
    // reopen is closed as well.
    if (host.object() != nullptr) host.close();
    out["ticks_per_second"] = hostemu::kTicksPerSecond;
    // Read after close, so the list can include alerts raised at any point of the visit.
    out["alerts"] = host.alerts();
    ClipFacts facts;
    std::string reason;
    // The tags are read only when the plug-in gave its information; otherwise "clip" is missing
    // and print_summary skips the parts that need it.
    if (info_result == kResultDone && read_clip_facts(path, facts, reason)) {
      out["clip"] = clip_object(out["record"], facts);
    }
    // Failures are reported only now, when the JSON object is filled, so run can still print what
    // was learned about the file.
    if (open_result != kResultDone) {
      return fail(path, describe_result(kSelOpen, open_result, path), kExitFileError);
    }
    if (info_result != kResultDone) {
      // A clip cut short: how much of it is whole, in place of the bare result.
      const std::string cut = cut_explanation(survey_clip(path));
      if (!cut.empty()) {
        return fail(path, "the plug-in reads no file information: " + cut, kExitFileError);
      }
      return fail(path, describe_result(kSelGetInfo, info_result, path), kExitFileError);
    }
    // An incomplete file that the plug-in could still describe is only a warning: the status stays
    // kExitOk, and the text goes to standard error so that it cannot mix with the JSON.
    if (!facts.complete) {
      const std::string cut = cut_explanation(survey_clip(path));
      std::fprintf(stderr, "qdx: %s: warning: %s\n", path.c_str(),
                   cut.empty() ? "the tag chain ends before the file does" : cut.c_str());
    }
    return kExitOk;
  }

  static void print_summary(const std::string& path, const nlohmann::ordered_json& out) {
    const auto& r = out["record"];
    std::printf("%s\n", path.c_str());
    // Null when the tags could not be read; each use below tests it, and the plug-in's own record
    // is printed regardless.
    const auto* clip = out.contains("clip") ? &out["clip"] : nullptr;
    if (clip != nullptr) {
      std::printf("  file: %llu bytes, %.3f s, %.1f kbit/s%s\n",
                  static_cast<unsigned long long>(clip->value("file_size", uint64_t{0})),
                  clip->value("duration_s", 0.0), clip->value("bitrate_kbps", 0.0),
                  clip->value("complete", true) ? "" : " (ends early)");
    }
    if (r.value("has_video", 0) == 1) {
      const int rate = r.value("rate", 0);
      const int scale = r.value("scale", 1);
      const int duration = r.value("video_duration", 0);
      const int frames = scale != 0 ? duration / scale : 0;
      std::printf("  video: %dx%d, %d-bit, %s, %d/%d fps (%.3f), %d frame%s\n", r.value("width", 0),
                  r.value("height", 0), r.value("depth", 0),
                  r.value("alpha_kind", 0) == 2 ? "with alpha" : "opaque", rate, scale,
                  scale != 0 ? static_cast<double>(rate) / scale : 0.0, frames,
                  frames == 1 ? "" : "s");
      if (clip != nullptr) {
        const auto& c = *clip;
        // value() throws when the key holds null instead of the expected type. The codec is null
        // only without video, and this branch is reached only when the record reports video.
        std::printf("    codec %s", c.value("codec", std::string("?")).c_str());
        if (c.contains("version")) {
          std::printf(" (version %d, profile %d, %s tokens), coded %dx%d", c.value("version", 0),
                      c.value("profile", 0), c.value("tokens", std::string("?")).c_str(),
                      c.value("coded_width", 0), c.value("coded_height", 0));
        }
        std::printf(", pixel aspect %s\n", c.value("pixel_aspect", std::string("1:1")).c_str());
        std::printf(
            "    %s fps (%s), %.3f s, %lld key frame%s (every %.1f frames, longest %lld), "
            "%.1f kbit/s\n",
            c.value("fps_fraction", std::string("?")).c_str(),
            c.value("fps_source", std::string("?")).c_str(), c.value("video_duration_s", 0.0),
            static_cast<long long>(c.value("keyframes", int64_t{0})),
            c.value("keyframes", int64_t{0}) == 1 ? "" : "s",
            c.value("keyframe_interval_mean", 0.0),
            static_cast<long long>(c.value("keyframe_interval_max", int64_t{0})),
            c.value("video_bitrate_kbps", 0.0));
      }
    } else {
      std::printf("  video: none\n");
    }
    if (r.value("has_audio", 0) == 1) {
      const int channels = r.value("audio_channels", 0);
      std::printf("  audio: %d channel%s, %.0f Hz, %lld sample frames", channels,
                  channels == 1 ? "" : "s", r.value("audio_sample_rate", 0.0),
                  static_cast<long long>(r.value("audio_frames", int64_t{0})));
      if (clip != nullptr && (*clip)["audio"].is_object()) {
        const auto& a = (*clip)["audio"];
        std::printf(", %s, %.3f s, %.1f kbit/s", a.value("codec", std::string("?")).c_str(),
                    a.value("duration_s", 0.0), a.value("bitrate_kbps", 0.0));
      }
      std::printf("\n");
    } else {
      std::printf("  audio: none\n");
    }
    if (clip != nullptr && !(*clip)["metadata"].empty()) {
      std::string line = "  metadata:";
      for (const auto& [key, value] : (*clip)["metadata"].items()) {
        // Strings are printed bare and other values as JSON text, so a string abc appears as
        // name=abc without quotes and a number as name=25.
        line += " " + key + "=" + (value.is_string() ? value.get<std::string>() : value.dump());
      }
      std::printf("%s\n", line.c_str());
    }
    for (const auto& a : out["alerts"]) std::printf("  alert: %s", a.get<std::string>().c_str());
  }

  std::vector<std::string> paths_;
  bool json_ = false;
};

QDX_REGISTER_COMMAND(InfoCommand);

}  // namespace
}  // namespace qdx::cli
