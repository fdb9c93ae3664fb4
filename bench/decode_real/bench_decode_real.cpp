// Decoding speed on photograph clips, side by side with the VP8 decoder in one run: frames/s at
// postprocessing levels 0 and 4 for each processor level (scalar table, SSE2, best), the VP8
// decoder on a VP8 encoding of the same source at the same bitrate, and instructions per pixel
// counted by callgrind (repeatable on a loaded machine, unlike times).
//
//   bench_decode_real [--frames N] [--runs R] [--no-callgrind] [--keep DIR]
//                     [--photos Dune.jpg,Blinds.jpg,GreenMeadow.jpg] [--pan-zoom]
//
// --photos names the clip's one to three photographs (under the backgrounds folder unless a name
// holds a '/'); --pan-zoom makes the clip of the first photograph's pan and zoom alone.
// --keep DIR leaves each size's clips in DIR (WxH.qdx, WxH.ivf) for profiling one decoder alone.
//
// Every decoder runs as its own process on a file, single-threaded; each time is the best of R
// runs of the decoder's own timing (qdx decode's summary line, vpxdec --summary). The frames/s
// ratio against the VP8 decoder is also taken from R runs of the two alternating, as the median
// of each pair's ratio (with the lowest and highest): on a shared machine the load changes
// between the two decoders' blocks of runs, much less between the two runs of one pair.
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <stdexcept>
#include <vector>

#include "testclips/photo_clip.h"

namespace {

namespace fs = std::filesystem;

struct Size {
  int32_t w, h, kbps;
};

// Runs a shell command and returns its standard output and error; status in `status`.
std::string run(const std::string& cmd, int* status = nullptr) {
  std::string out;
  FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  const int st = ::pclose(p);
  if (status != nullptr) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

bool have(const char* tool) {
  int st = 0;
  run(std::string("command -v ") + tool + " >/dev/null", &st);
  return st == 0;
}

bool write_y4m(const qdx::PhotoClip& clip, const fs::path& path) {
  FILE* f = std::fopen(path.string().c_str(), "wb");
  if (f == nullptr) return false;
  std::fprintf(f, "YUV4MPEG2 W%d H%d F30:1 Ip A1:1 C420jpeg\n", clip.width, clip.height);
  qdx::SynthPicture pic;
  for (int32_t i = 0; i < clip.frames; ++i) {
    qdx::photo_clip_frame(clip, i, pic);
    std::fputs("FRAME\n", f);
    const size_t luma = size_t(clip.width) * size_t(clip.height);
    std::fwrite(pic.y.data(), 1, luma, f);
    std::fwrite(pic.u.data(), 1, luma / 4, f);
    std::fwrite(pic.v.data(), 1, luma / 4, f);
  }
  return std::fclose(f) == 0;
}

// The number that ends just before `suffix` in `out` (as in "812.5 frames/s"), or 0.
double number_before(const std::string& out, const std::string& suffix) {
  const size_t end = out.find(suffix);
  if (end == std::string::npos) return 0.0;
  size_t begin = end;
  while (begin > 0 && (std::isdigit(static_cast<unsigned char>(out[begin - 1])) != 0 ||
                       out[begin - 1] == '.'))
    --begin;
  return begin < end ? std::strtod(out.substr(begin, end - begin).c_str(), nullptr) : 0.0;
}

// A decoder's own rate in its output: qdx decode's "N frames/s", vpxdec's "(N fps)".
double qdx_rate(const std::string& out) { return number_before(out, " frames/s"); }
double vpx_rate(const std::string& out) { return number_before(out, " fps)"); }

// Best frames/s of `runs` runs of a command whose output carries its own rate.
double best_fps(const std::string& cmd, double (*rate)(const std::string&), int runs) {
  double best = 0;
  for (int r = 0; r < runs; ++r) best = std::max(best, rate(run(cmd)));
  return best;
}

// Instructions counted by callgrind for one run of `cmd`, or 0.
double instructions(const std::string& cmd, const fs::path& dir) {
  const std::string out = run(
      "valgrind --tool=callgrind --callgrind-out-file=" + (dir / "cg.out").string() + " " + cmd);
  const std::string key = "Collected : ";
  const size_t at = out.find(key);
  return at == std::string::npos ? 0.0 : std::strtod(out.c_str() + at + key.size(), nullptr);
}

}  // namespace

namespace {

int run_bench(int argc, char** argv) {
  int32_t frames = 240;
  int runs = 3;
  bool callgrind = true;
  fs::path keep;
  std::vector<Size> sizes = {{640, 480, 1000}, {1280, 720, 2500}};
  std::vector<std::string> photos(std::begin(qdx::kPhotoNames), std::end(qdx::kPhotoNames));
  bool pan_zoom_only = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--photos" && i + 1 < argc) {
      photos.clear();
      const std::string list = argv[++i];
      for (size_t at = 0; at < list.size();) {
        const size_t comma = std::min(list.find(',', at), list.size());
        if (comma > at) photos.push_back(list.substr(at, comma - at));
        at = comma + 1;
      }
    }
    if (a == "--pan-zoom") pan_zoom_only = true;
    if (a == "--frames" && i + 1 < argc)
      frames = static_cast<int32_t>(std::strtol(argv[++i], nullptr, 10));
    if (a == "--runs" && i + 1 < argc) runs = static_cast<int>(std::strtol(argv[++i], nullptr, 10));
    if (a == "--no-callgrind") callgrind = false;
    if (a == "--keep" && i + 1 < argc) keep = argv[++i];
  }
  const fs::path dir =
      fs::temp_directory_path() / ("qdx_bench_decode_real_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string qdx = QDX_TOOL;
  const bool vpx = have("vpxenc") && have("vpxdec");
  callgrind = callgrind && have("valgrind");
  if (!vpx) std::printf("vpx-tools not installed: the VP8 lines are skipped\n");

  for (const Size& s : sizes) {
    qdx::PhotoClip clip;
    if (!qdx::photo_clip_open(clip, s.w, s.h, frames, photos)) {
      std::printf("photographs not found under %s (install mate-backgrounds), or not 1 to 3\n",
                  qdx::kPhotoDir);
      return 1;
    }
    clip.pan_zoom_only = pan_zoom_only;
    const fs::path y4m = dir / "source.y4m", file = dir / "clip.qdx", ivf = dir / "clip.ivf";
    if (!write_y4m(clip, y4m)) return 1;
    int st = 0;
    run(qdx + " encode " + y4m.string() + " -o " + file.string() + " --bitrate " +
            std::to_string(s.kbps) + " --quiet",
        &st);
    if (st != 0) {
      std::printf("qdx encode failed\n");
      return 1;
    }
    const double seconds = frames / 30.0;
    const double qdx_kbps = double(fs::file_size(file)) * 8 / 1000 / seconds;
    std::printf("\n%dx%d, %d frames, photograph %s clip of", s.w, s.h, frames,
                pan_zoom_only ? "pan/zoom" : "pan/zoom/fade/cut");
    for (const std::string& p : photos) std::printf(" %s", p.c_str());
    std::printf("; qdx %.0f kbit/s", qdx_kbps);
    double vp8_kbps = 0;
    if (vpx) {
      // The VP8 encoder misses its target on this content (often by a fifth or more): its target
      // is scaled by the rate it reached until the two files' rates agree within 5%.
      double target = qdx_kbps;
      for (int attempt = 0; attempt < 4; ++attempt) {
        run("vpxenc --codec=vp8 --good --threads=1 --passes=1 --target-bitrate=" +
                std::to_string(std::lround(target)) + " -o " + ivf.string() + " " + y4m.string(),
            &st);
        vp8_kbps = st == 0 ? double(fs::file_size(ivf)) * 8 / 1000 / seconds : 0;
        if (vp8_kbps <= 0 || std::fabs(vp8_kbps / qdx_kbps - 1) < 0.05) break;
        target *= qdx_kbps / vp8_kbps;
      }
      std::printf(", VP8 %.0f kbit/s", vp8_kbps);
    }
    std::printf("\n");
    std::printf("  %-28s %10s %10s\n", "decoder", "level 0", "level 4");
    double qdx_best0 = 0;
    for (const auto& [label, mask] : {std::pair<const char*, const char*>{"qdx, scalar table", "0"},
                                      {"qdx, SSE2", "1"},
                                      {"qdx, best for this CPU", ""}}) {
      const std::string env = *mask != '\0' ? std::string("QDX_CPU_MASK=") + mask + " " : "";
      const double l0 =
          best_fps(env + qdx + " decode " + file.string() + " --postproc 0", qdx_rate, runs);
      const double l4 =
          best_fps(env + qdx + " decode " + file.string() + " --postproc 4", qdx_rate, runs);
      if (*mask == '\0') qdx_best0 = l0;
      std::printf("  %-28s %8.1f/s %8.1f/s   (level 4 / level 0 time: %.2f)\n", label, l0, l4,
                  l4 > 0 ? l0 / l4 : 0.0);
    }
    double vp8_fps = 0;
    if (vpx) {
      vp8_fps = best_fps("vpxdec -t 1 --noblit --summary " + ivf.string(), vpx_rate, runs);
      std::printf("  %-28s %8.1f/s\n", "VP8 (vpxdec -t 1 --noblit)", vp8_fps);
      std::printf("  frames/s ratio qdx level 0 / VP8: %.2f (target at least 1)\n",
                  vp8_fps > 0 ? qdx_best0 / vp8_fps : 0.0);
      std::vector<double> pairs;
      for (int r = 0; r < runs; ++r) {
        const double a = qdx_rate(run(qdx + " decode " + file.string() + " --postproc 0"));
        const double b = vpx_rate(run("vpxdec -t 1 --noblit --summary " + ivf.string()));
        if (a > 0 && b > 0) pairs.push_back(a / b);
      }
      if (!pairs.empty()) {
        std::sort(pairs.begin(), pairs.end());
        std::printf("  the same, %zu alternating pairs: median %.2f (lowest %.2f, highest %.2f)\n",
                    pairs.size(), pairs[pairs.size() / 2], pairs.front(), pairs.back());
      }
    }
    if (callgrind) {
      const double pixels = double(s.w) * s.h * frames;
      const double q0 = instructions(qdx + " decode " + file.string() + " --postproc 0", dir);
      const double q4 = instructions(qdx + " decode " + file.string() + " --postproc 4", dir);
      std::printf(
          "  instructions/pixel: qdx level 0 %.1f, level 4 %.1f (ratio %.2f, target at "
          "most 1.3)",
          q0 / pixels, q4 / pixels, q0 > 0 ? q4 / q0 : 0.0);
      if (vpx) {
        const double v = instructions("vpxdec -t 1 --noblit " + ivf.string(), dir);
        std::printf(", VP8 %.1f (qdx / VP8: %.2f, target at most 1)", v / pixels,
                    v > 0 ? q0 / v : 0.0);
      }
      std::printf("\n");
    }
    if (!keep.empty()) {
      fs::create_directories(keep);
      const std::string name = std::to_string(s.w) + "x" + std::to_string(s.h);
      fs::copy_file(file, keep / (name + ".qdx"), fs::copy_options::overwrite_existing);
      if (vpx) fs::copy_file(ivf, keep / (name + ".ivf"), fs::copy_options::overwrite_existing);
    }
  }
  fs::remove_all(dir);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run_bench(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_decode_real: %s\n", e.what());
    return 1;
  }
}
