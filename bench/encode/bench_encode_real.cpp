// Encoder figures on realistic content: photograph clips (pans, zoom, cross-fade, cut, still,
// dark and noisy stretches) at 640x480 and 1280x720, five bitrates each, against the VP8
// command-line encoder at its slowest and a fast setting: bitrate ratio at equal luma PSNR and
// at equal SSIM over the overlapping quality range, and frames per second of one thread.
//
//   bench_encode_real [frames=N] [jobs=N] [sizes=640x480,1280x720] [speeds=0,...]
//                     [passes=1,2] [lookahead=N] [tunes=psnr,ssim] [peercache=DIR]
//                     [photos=Dune.jpg,Blinds.jpg,GreenMeadow.jpg] [panzoom]
//
// `photos` names the clip's one to three photographs (under the backgrounds folder unless a name
// holds a '/'); `panzoom` makes the clip of the first photograph's pan and zoom alone.
//
// Each curve is followed by its chroma PSNR at each target (the mean of the two planes'), which
// no ratio uses: it shows what a luma-only comparison does not. Each of our rows also gives the
// rate's mean deviation from its targets. Two passes analyse the whole clip before coding it (the
// analysis counts in the speed); one pass looks `lookahead` pictures ahead. `tunes` picks the rate
// control's aim: rows of the SSIM tuning end in "ss".
//
// `peercache=DIR` (or QDX_BENCH_PEER_CACHE) keeps each VP8 encode's figures in DIR, keyed by
// the clip's contents (so the photographs too), size, target and setting, so that repeated runs
// skip the peer encodes; its frames/s are then those of the run that filled the cache.
//
// Every encode runs on one thread; independent encodes run side by side (`jobs`) and each
// one's speed is its own CPU time. Every packet is also decoded by a separate decoder, which
// must rebuild the encoder's reconstruction exactly.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testclips/photo_clip.h"
#include "vp6/frame_buffer.h"
#include "vp6/records.h"
#include "vp6/vp6.h"
#include "vp6enc/enc_encoder.h"

// Measures the in-house VP6 encoder and the VP8 command-line tools over the same generated clip
// and prints rate and quality curves, average bitrate ratios and speeds. For each picture size,
// main builds the clip, fills fixed slots of results through a pool of worker threads, and starts
// printing the tables once the pool has been joined. Both encode paths return the same result
// record, measured with the same PSNR and SSIM functions, so the curve, ratio and speed helpers
// treat them alike. Peer results can come from a text cache instead, in which case neither the
// intermediate clip file nor the peer encodes are needed.
extern char** environ;

namespace {

// Turns byte counts into bitrates for both encoders. The Y4M header written for the VP8 encoder
// states 30:1 as text of its own, so the two must change together.
constexpr double kRate = 30.0;

struct Size {
  int32_t w, h;
  // Target bitrates. The index into this list is also the index of the matching point in every
  // curve, so ours and the peer's results at index k share a target.
  std::vector<int32_t> kbps;
};

// One encode of the whole clip at one target. The averages are meaningful only when ok is set: on
// an early return the sums may not have been divided by the picture count yet.
struct Point {
  double kbps = 0;
  double psnr = 0;      // luma, averaged over frames
  double psnr_uv = -1;  // mean of the two chroma planes' PSNR, averaged over frames (-1 unknown)
  double ssim = 0;      // luma, averaged over frames
  // For our encoder this covers analysis and encoding but not the check decode or the quality
  // measurement. For the peer it is the user and system time of the whole encoder process, reading
  // its input included.
  double cpu_s = 0;
  bool ok = false;
  int32_t mismatches = 0;  // frames the separate decoder rebuilt differently
  // One entry per picture, used for the figures by stretch. For the peer, sizes come from the
  // container and qualities from the decoded pictures, so the lengths can differ and readers check
  // both.
  std::vector<double> frame_bytes, frame_psnr, frame_ssim;
};

// Works on any 8-bit plane, and the callers use it for chroma too with halved dimensions. Strides
// are given separately because the encoder's planes may be padded while the clip's are packed.
double luma_psnr(const uint8_t* a, int32_t as, const uint8_t* b, int32_t bs, int32_t w, int32_t h) {
  double sse = 0;
  for (int32_t r = 0; r < h; ++r)
    for (int32_t c = 0; c < w; ++c) {
      const double d =
          a[static_cast<ptrdiff_t>(r) * as + c] - b[static_cast<ptrdiff_t>(r) * bs + c];
      sse += d * d;
    }
  const double mse = sse / (static_cast<double>(w) * h);
  // Identical planes have no error and would give an infinite result, which would spoil the clip
  // average, so they count as 100 dB. An error of one in every sample gives a mean square of 1 and
  // about 48.13 dB.
  return mse <= 1e-10 ? 100.0 : 10 * std::log10(65025.0 / mse);
}

// Mean SSIM over 8x8 windows on a 4-sample grid.
double luma_ssim(const uint8_t* a, int32_t as, const uint8_t* b, int32_t bs, int32_t w, int32_t h) {
  constexpr double c1 = 6.5025, c2 = 58.5225;  // (0.01 x 255)^2, (0.03 x 255)^2
  double sum = 0;
  int64_t n = 0;
  // Windows overlap by half and must lie wholly inside the plane. A width of 640 gives starts from
  // 0 to 632, which is 159 per row, and a height of 480 gives 119 rows.
  for (int32_t y = 0; y + 8 <= h; y += 4)
    for (int32_t x = 0; x + 8 <= w; x += 4) {
      double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
      for (int32_t r = 0; r < 8; ++r)
        for (int32_t c = 0; c < 8; ++c) {
          const double p = a[static_cast<ptrdiff_t>(y + r) * as + x + c];
          const double q = b[static_cast<ptrdiff_t>(y + r) * bs + x + c];
          sa += p;
          sb += q;
          saa += p * p;
          sbb += q * q;
          sab += p * q;
        }
      const double ma = sa / 64, mb = sb / 64;
      // Variance and covariance come from the running sums as the mean of the products minus the
      // product of the means, so one pass over the window is enough.
      const double va = saa / 64 - ma * ma, vb = sbb / 64 - mb * mb, cov = sab / 64 - ma * mb;
      sum += (2 * ma * mb + c1) * (2 * cov + c2) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
      ++n;
    }
  // A plane smaller than 8 samples either way has no window and answers 1.0 rather than dividing
  // by zero.
  return n ? sum / static_cast<double>(n) : 1.0;
}

// Counts only the calling thread's CPU time, so other jobs running in the pool do not inflate it.
// Two readings may be subtracted only when both were taken on the same thread.
double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Encodes the clip at one target and, picture by picture, decodes each packet and compares the
// result with the encoder's reconstruction. Quality is measured on that reconstruction, so it
// describes the decoder's output only while mismatches stays zero.
Point encode_ours(const std::vector<qdx::SynthPicture>& clip, int32_t w, int32_t h, int32_t kbps,
                  int32_t speed, int32_t passes, int32_t lookahead, int32_t tune) {
  Point p;
  qdx::EncoderSettings s;
  s.speed = speed;
  s.tune = tune;
  s.width = w;
  s.height = h;
  s.bitrate_kbps = kbps;
  s.frame_rate = kRate;
  s.passes = passes;
  qdx::Vp6Encoder enc;
  if (enc.init(s) != qdx::kEncOk) return p;
  const auto view = [&](size_t i) {
    const qdx::SynthPicture& pic = clip[i];
    return qdx::EncPicture{pic.y.data(), pic.u.data(), pic.v.data(), w, w / 2};
  };
  // Two passes set the distance to the whole clip, so the first turn of the loop analyses every
  // picture before anything is encoded, and the lookahead argument has no effect.
  const size_t ahead = passes == 2 ? clip.size() : static_cast<size_t>(lookahead);
  size_t analysed = 0;
  qdx::Vp6Instance* dec = qdx::vp6_create();
  if (!dec) return p;
  std::vector<uint8_t> packet;
  double bytes = 0, uv = 0;
  for (size_t i = 0; i < clip.size(); ++i) {
    const qdx::SynthPicture& pic = clip[i];
    const double t0 = thread_cpu_seconds();
    // Keeps the analysis the chosen distance ahead of the encode, giving each picture once and in
    // order. With a lookahead of 5, the first turn analyses pictures 0 to 5 and each later turn
    // adds one until the clip ends. A lookahead of 0 makes no analysis calls.
    for (; ahead > 0 && analysed < clip.size() && analysed <= i + ahead; ++analysed)
      enc.look_ahead(view(analysed));
    const int32_t rc = enc.encode(view(i), packet);
    p.cpu_s += thread_cpu_seconds() - t0;
    // The decoder is released by hand here because it is a raw pointer. The point goes back with
    // ok unset, which main counts as a failure and which keeps this row out of the ratios.
    if (rc != qdx::kEncOk) {
      qdx::vp6_destroy(dec);
      return p;
    }
    bytes += static_cast<double>(packet.size());
    p.frame_bytes.push_back(static_cast<double>(packet.size()));
    const qdx::PlanarFrame& f = *enc.reconstruction();
    // A packet the decoder refuses counts as one mismatched frame and the loop goes on, so the
    // total tells how many frames were affected.
    if (qdx::vp6_decode(dec, packet.data(), static_cast<uint32_t>(packet.size())) != qdx::kVp6Ok)
      ++p.mismatches;
    else {
      const qdx::PlanarFrame& g = *dec->core->previous;
      bool same = true;
      // Rows are compared one at a time over the visible width, because the two frames may have
      // different strides and bytes outside the picture do not matter. The first difference ends
      // the comparison.
      for (int32_t r = 0; r < h && same; ++r)
        same =
            std::memcmp(f.y + static_cast<ptrdiff_t>(r) * f.y_stride,
                        g.y + static_cast<ptrdiff_t>(r) * g.y_stride, static_cast<size_t>(w)) == 0;
      for (int32_t r = 0; r < h / 2 && same; ++r)
        same = std::memcmp(f.u + static_cast<ptrdiff_t>(r) * f.uv_stride,
                           g.u + static_cast<ptrdiff_t>(r) * g.uv_stride,
                           static_cast<size_t>(w / 2)) == 0 &&
               std::memcmp(f.v + static_cast<ptrdiff_t>(r) * f.uv_stride,
                           g.v + static_cast<ptrdiff_t>(r) * g.uv_stride,
                           static_cast<size_t>(w / 2)) == 0;
      if (!same) ++p.mismatches;
    }
    p.frame_psnr.push_back(luma_psnr(f.y, f.y_stride, pic.y.data(), w, w, h));
    p.psnr += p.frame_psnr.back();
    uv += (luma_psnr(f.u, f.uv_stride, pic.u.data(), w / 2, w / 2, h / 2) +
           luma_psnr(f.v, f.uv_stride, pic.v.data(), w / 2, w / 2, h / 2)) /
          2;
    p.frame_ssim.push_back(luma_ssim(f.y, f.y_stride, pic.y.data(), w, w, h));
    p.ssim += p.frame_ssim.back();
  }
  qdx::vp6_destroy(dec);
  const double n = static_cast<double>(clip.size());
  p.psnr /= n;
  p.psnr_uv = uv / n;
  p.ssim /= n;
  // Bytes to bits, divided by the clip's duration. At 30 frames per second 240 pictures last 8
  // seconds, so 1,200,000 bytes come to 1200 kbps.
  p.kbps = bytes * 8 * kRate / n / 1000.0;
  p.ok = true;
  return p;
}

// Runs a command line (no shell) and answers its exit status and the CPU time it used.
bool run(const std::vector<std::string>& args, double& cpu_s) {
  // The pointers refer into the strings of args, which must stay alive and unchanged until the
  // spawn call returns. The list has to end with a null pointer.
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The child's input and output go to the null device, so its messages cannot break up the
  // printed tables.
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int e = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (e != 0) return false;
  int status = 0;
  rusage ru{};
  // wait4 reports the resources of this one child, so peer encodes running side by side each get
  // their own CPU time. A total taken over all children would mix them.
  if (wait4(pid, &status, 0, &ru) != pid) return false;
  cpu_s = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
          static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// 64-bit FNV-1a over every plane of every picture.
uint64_t clip_hash(const std::vector<qdx::SynthPicture>& clip) {
  uint64_t h = 14695981039346656037ULL;
  const auto mix = [&](const std::vector<uint8_t>& v) {
    // The product wraps modulo 2^64, which the hash relies on and which is well defined for
    // unsigned values. Plane boundaries are not mixed in; the cache file name carries the
    // dimensions and picture count separately.
    for (const uint8_t b : v) h = (h ^ b) * 1099511628211ULL;
  };
  for (const qdx::SynthPicture& pic : clip) {
    mix(pic.y);
    mix(pic.u);
    mix(pic.v);
  }
  return h;
}

// Everything that tells one peer encode from another must be in this name. The other encoder
// options are not part of it, so files made before a change to those options would still be found
// afterwards.
std::string peer_cache_path(const std::string& dir, uint64_t hash, int32_t w, int32_t h,
                            size_t frames, int32_t kbps, int32_t cpu_used) {
  char name[160];
  std::snprintf(name, sizeof name, "/vp8_%016llx_%dx%d_%zu_%d_%d.txt",
                static_cast<unsigned long long>(hash), w, h, frames, kbps, cpu_used);
  return dir + name;
}

bool load_point(const std::string& path, size_t frames, Point& p) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return false;
  std::string text;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  std::fclose(f);
  const char* at = text.c_str();
  bool ok = true;
  // Reads the next number and moves past it. When no number is left, strtod leaves the end at the
  // start, which clears ok, and ok stays cleared for all later reads.
  const auto next = [&] {
    char* end = nullptr;
    const double v = std::strtod(at, &end);
    ok = ok && end != at;
    at = end;
    return v;
  };
  Point q;
  q.kbps = next();
  q.psnr = next();
  q.ssim = next();
  q.cpu_s = next();
  // A file whose picture count differs from the clip's is rejected before the per-picture lines
  // are read.
  ok = ok && next() == static_cast<double>(frames);
  for (size_t i = 0; ok && i < frames; ++i) {
    q.frame_bytes.push_back(next());
    q.frame_psnr.push_back(next());
    q.frame_ssim.push_back(next());
  }
  if (!ok) return false;
  // The chroma figure came later: files without it give it as unknown.
  q.psnr_uv = next();
  // By now ok has done its work for the required fields, so a failure here concerns the chroma
  // figure alone and the point is still accepted.
  if (!ok) q.psnr_uv = -1;
  q.ok = true;
  // The caller's point is replaced only after a complete read, so a missing or damaged file leaves
  // it untouched.
  p = std::move(q);
  return true;
}

void save_point(const std::string& path, const Point& p) {
  // The figures go to a temporary file that is renamed once closed, so another run reading the
  // cache does not meet a half-written file. The process id keeps two runs from writing to the
  // same temporary name.
  const std::string tmp = path + ".tmp" + std::to_string(getpid());
  FILE* f = std::fopen(tmp.c_str(), "w");
  if (!f) return;
  // Seventeen significant digits bring a double back exactly, so cached figures give the same
  // ratios as fresh ones. The order of the fields must match the reads in load_point.
  std::fprintf(f, "%.17g %.17g %.17g %.17g %zu\n", p.kbps, p.psnr, p.ssim, p.cpu_s,
               p.frame_psnr.size());
  for (size_t i = 0; i < p.frame_psnr.size(); ++i)
    std::fprintf(f, "%.17g %.17g %.17g\n", i < p.frame_bytes.size() ? p.frame_bytes[i] : 0.0,
                 p.frame_psnr[i], p.frame_ssim[i]);
  std::fprintf(f, "%.17g\n", p.psnr_uv);
  if (std::fclose(f) == 0)
    std::rename(tmp.c_str(), path.c_str());
  else
    std::remove(tmp.c_str());
}

// Runs the peer's encoder and decoder as child processes and measures the decoded file. Only the
// encoder's CPU time is kept. May run on several threads at once, since the clip and the Y4M file
// are only read.
Point encode_vp8(const std::vector<qdx::SynthPicture>& clip, const std::string& y4m, int32_t w,
                 int32_t h, int32_t kbps, int32_t cpu_used) {
  Point p;
  // The target and speed setting in the name keep peer jobs that run at the same time from
  // overwriting each other's files.
  const std::string base = y4m + "." + std::to_string(kbps) + "." + std::to_string(cpu_used);
  const std::string ivf = base + ".ivf", yuv = base + ".yuv";
  double cpu = 0, ignored = 0;
  if (!run({"vpxenc", "--codec=vp8", "--good", "--threads=1", "--passes=1",
            "--cpu-used=" + std::to_string(cpu_used), "--end-usage=vbr",
            "--target-bitrate=" + std::to_string(kbps), "--kf-max-dist=120", "--ivf", "-q", "-o",
            ivf, y4m},
           cpu))
    return p;
  if (!run({"vpxdec", "--i420", "--rawvideo", "-o", yuv, ivf}, ignored)) return p;
  FILE* f = std::fopen(ivf.c_str(), "rb");
  if (!f) return p;
  std::fseek(f, 0, SEEK_END);
  const long ivf_size = std::ftell(f);
  // Frame sizes from the container: a 32-byte file header, then a 12-byte header per frame
  // whose first four bytes (little-endian) give the frame's size.
  std::fseek(f, 32, SEEK_SET);
  for (uint8_t hdr[12]; std::fread(hdr, 1, 12, f) == 12;) {
    // The top byte is widened to unsigned before the shift, because shifting a value of 128 or
    // more by 24 as a signed int would reach the sign bit.
    const uint32_t n = hdr[0] | hdr[1] << 8 | hdr[2] << 16 | static_cast<uint32_t>(hdr[3]) << 24;
    p.frame_bytes.push_back(n);
    if (std::fseek(f, n, SEEK_CUR) != 0) break;
  }
  std::fclose(f);
  const double n = static_cast<double>(clip.size());
  // The container spends a 32-byte file header and 12 bytes per frame.
  p.kbps = (static_cast<double>(ivf_size) - 32 - 12 * n) * 8 * kRate / n / 1000.0;
  FILE* d = std::fopen(yuv.c_str(), "rb");
  if (!d) return p;
  std::vector<uint8_t> frame(static_cast<size_t>(w) * h * 3 / 2);
  size_t got = 0;
  double uv = 0;
  for (const qdx::SynthPicture& pic : clip) {
    if (std::fread(frame.data(), 1, frame.size(), d) != frame.size()) break;
    p.frame_psnr.push_back(luma_psnr(frame.data(), w, pic.y.data(), w, w, h));
    p.psnr += p.frame_psnr.back();
    // The raw file holds the planes packed one after another: luma, then U, then V at a quarter of
    // the luma size each. A 640x480 picture takes 460,800 bytes.
    const uint8_t* u = frame.data() + static_cast<ptrdiff_t>(w) * h;
    const uint8_t* v = u + static_cast<ptrdiff_t>(w / 2) * (h / 2);
    uv += (luma_psnr(u, w / 2, pic.u.data(), w / 2, w / 2, h / 2) +
           luma_psnr(v, w / 2, pic.v.data(), w / 2, w / 2, h / 2)) /
          2;
    p.frame_ssim.push_back(luma_ssim(frame.data(), w, pic.y.data(), w, w, h));
    p.ssim += p.frame_ssim.back();
    ++got;
  }
  std::fclose(d);
  std::remove(ivf.c_str());
  std::remove(yuv.c_str());
  // Fewer decoded pictures than the clip holds would make the averages cover different content, so
  // such a point is not marked ok.
  if (got != clip.size()) return p;
  p.psnr /= n;
  p.psnr_uv = uv / n;
  p.ssim /= n;
  p.cpu_s = cpu;
  p.ok = true;
  return p;
}

bool write_y4m(const std::string& path, const std::vector<qdx::SynthPicture>& clip, int32_t w,
               int32_t h) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::fprintf(f, "YUV4MPEG2 W%d H%d F30:1 Ip A1:1 C420jpeg\n", w, h);
  for (const qdx::SynthPicture& pic : clip) {
    std::fputs("FRAME\n", f);
    std::fwrite(pic.y.data(), 1, pic.y.size(), f);
    std::fwrite(pic.u.data(), 1, pic.u.size(), f);
    std::fwrite(pic.v.data(), 1, pic.v.size(), f);
  }
  return std::fclose(f) == 0;
}

// Quality as a number that grows evenly with rate: PSNR as is, SSIM as -10 log10(1 - SSIM).
double quality(const Point& p, bool ssim) {
  // An SSIM of 0.9 becomes 10 and 0.99 becomes 20. The floor of 1e-9 keeps the logarithm finite
  // for a perfect score and caps the result at 90.
  return ssim ? -10 * std::log10(std::max(1e-9, 1 - p.ssim)) : p.psnr;
}

// log(rate) at quality `x`, by linear interpolation along a curve; false outside it.
bool log_rate_at(std::vector<Point> c, bool ssim, double x, double& out) {
  std::sort(c.begin(), c.end(),
            [&](const Point& a, const Point& b) { return quality(a, ssim) < quality(b, ssim); });
  for (size_t i = 1; i < c.size(); ++i) {
    const double q0 = quality(c[i - 1], ssim), q1 = quality(c[i], ssim);
    // Requiring q1 above q0 skips pairs of equal quality, which would divide by zero below.
    if (q0 <= x && x <= q1 && q1 > q0) {
      const double t = (x - q0) / (q1 - q0);
      out = std::log(c[i - 1].kbps) + t * (std::log(c[i].kbps) - std::log(c[i - 1].kbps));
      return true;
    }
  }
  return false;
}

// Mean bitrate ratio (ours over theirs) across the overlapping quality range; 0 without one.
double rate_ratio(const std::vector<Point>& ours, const std::vector<Point>& theirs, bool ssim) {
  double lo = -1e9, hi = 1e9;
  for (const auto* c : {&ours, &theirs}) {
    double cmin = 1e9, cmax = -1e9;
    for (const Point& p : *c) {
      cmin = std::min(cmin, quality(p, ssim));
      cmax = std::max(cmax, quality(p, ssim));
    }
    // The shared range runs from the higher of the two minimums to the lower of the two maximums:
    // curves over 30 to 40 dB and 33 to 43 dB are compared over 33 to 40 dB.
    lo = std::max(lo, cmin);
    hi = std::min(hi, cmax);
  }
  if (!(hi > lo)) return 0;
  double sum = 0;
  int n = 0;
  for (int i = 0; i <= 64; ++i) {
    const double x = lo + (hi - lo) * i / 64.0;
    double a = 0, b = 0;
    // Rounding at the ends of the range can put a sample just outside a curve, so only samples
    // found on both curves enter the mean.
    if (log_rate_at(ours, ssim, x, a) && log_rate_at(theirs, ssim, x, b)) {
      sum += a - b;
      ++n;
    }
  }
  // Averaging differences of logarithms gives a geometric mean, so 2.0 at one quality and 0.5 at
  // another balance to 1.0. A result below 1 means ours needs fewer bits.
  return n ? std::exp(sum / n) : 0;
}

// A ratio as printed: "none" where the curves share no quality range (a zero would read as
// the best result there is).
std::string ratio_text(double r) {
  if (r <= 0) return "  none";
  char text[16];
  std::snprintf(text, sizeof text, "%5.2fx", r);
  return text;
}

double fps(const std::vector<Point>& c, size_t frames) {
  double cpu = 0;
  for (const Point& p : c) cpu += p.cpu_s;
  // Total pictures over total CPU time across all targets: five encodes of 240 pictures in 40 CPU
  // seconds give 30 frames per second.
  return cpu > 0 ? static_cast<double>(frames * c.size()) / cpu : 0;
}

// Each worker takes the next unclaimed index until the list runs out, so long and short jobs
// balance themselves. The list must not change meanwhile, and threads must be at least 1 or
// nothing runs. Joining before returning keeps whatever the jobs refer to alive.
void run_jobs(std::vector<std::function<void()>>& jobs, int32_t threads) {
  std::atomic<size_t> next{0};
  std::vector<std::thread> pool;
  pool.reserve(static_cast<size_t>(threads));
  for (int32_t t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      for (size_t i; (i = next++) < jobs.size();) jobs[i]();
    });
  for (std::thread& t : pool) t.join();
}

std::vector<int32_t> parse_list(const std::string& s) {
  std::vector<int32_t> out;
  for (size_t at = 0; at < s.size();) {
    const size_t comma = s.find(',', at);
    // For the last item comma is npos, and the huge count that results is cut by substr to the
    // rest of the string. An empty item between commas reads as 0.
    out.push_back(static_cast<int32_t>(std::strtol(s.substr(at, comma - at).c_str(), nullptr, 10)));
    at = comma == std::string::npos ? s.size() : comma + 1;
  }
  return out;
}

// Rate and quality of each stretch of the clip at one target.
void print_stretches(const qdx::PhotoClip& pc, const char* name, const Point& p) {
  const std::vector<qdx::ClipStretch> st = qdx::photo_clip_stretches(pc);
  std::printf("  %-14s", name);
  for (size_t i = 0; i < st.size(); ++i) {
    const size_t a = static_cast<size_t>(st[i].first);
    // A stretch ends where the next one starts, and the last one runs to the end of the measured
    // pictures.
    const size_t b = i + 1 < st.size() ? static_cast<size_t>(st[i + 1].first) : p.frame_psnr.size();
    double bytes = 0, psnr = 0, ssim = 0;
    for (size_t k = a; k < b && k < p.frame_psnr.size() && k < p.frame_bytes.size(); ++k) {
      bytes += p.frame_bytes[k];
      psnr += p.frame_psnr[k];
      ssim += p.frame_ssim[k];
    }
    const double n = b > a ? static_cast<double>(b - a) : 1;
    std::printf(" %5.0f/%5.2f/%.3f", bytes * 8 * kRate / n / 1000, psnr / n, ssim / n);
  }
  std::printf("\n");
}

void print_curve(const char* name, const std::vector<Point>& c) {
  std::printf("  %-14s", name);
  for (const Point& p : c) std::printf(" %7.0f/%5.2f/%.4f", p.kbps, p.psnr, p.ssim);
  std::printf("\n  %-14s", "  chroma PSNR");
  for (const Point& p : c)
    if (p.psnr_uv >= 0)
      std::printf(" %20.2f", p.psnr_uv);
    else
      std::printf(" %20s", "-");
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  // Line buffering lets results appear as they are finished even when the output goes to a pipe or
  // a file.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  int32_t frames = 240, jobs = 4;
  std::string sizes = "640x480,1280x720";
  std::vector<int32_t> speeds = {0};
  std::vector<int32_t> passes = {1, 2};
  int32_t lookahead = 0;
  std::vector<int32_t> tunes = {qdx::EncoderSettings{}.tune};
  std::string peer_cache;
  std::vector<std::string> photos(std::begin(qdx::kPhotoNames), std::end(qdx::kPhotoNames));
  bool pan_zoom_only = false;
  // Read before the arguments, so that peercache= on the command line overrides the environment.
  if (const char* e = std::getenv("QDX_BENCH_PEER_CACHE")) peer_cache = e;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("photos=", 0) == 0) {
      photos.clear();
      for (size_t at = 7; at < a.size();) {
        // Turning npos into the string's length lets the last name take the same path as the
        // others, and the next start then lies past the end and stops the loop. Empty names are
        // dropped.
        const size_t comma = std::min(a.find(',', at), a.size());
        if (comma > at) photos.push_back(a.substr(at, comma - at));
        at = comma + 1;
      }
    }
    if (a == "panzoom") pan_zoom_only = true;
    if (a.rfind("frames=", 0) == 0)
      frames = std::max(8, static_cast<int32_t>(std::strtol(a.c_str() + 7, nullptr, 10)));
    if (a.rfind("jobs=", 0) == 0)
      jobs = std::max(1, static_cast<int32_t>(std::strtol(a.c_str() + 5, nullptr, 10)));
    if (a.rfind("sizes=", 0) == 0) sizes = a.substr(6);
    if (a.rfind("speeds=", 0) == 0) speeds = parse_list(a.substr(7));
    if (a.rfind("passes=", 0) == 0) passes = parse_list(a.substr(7));
    if (a.rfind("tunes=", 0) == 0) {
      tunes.clear();
      if (a.find("psnr") != std::string::npos) tunes.push_back(qdx::kTunePsnr);
      if (a.find("ssim") != std::string::npos) tunes.push_back(qdx::kTuneSsim);
    }
    if (a.rfind("peercache=", 0) == 0) peer_cache = a.substr(10);
    if (a.rfind("lookahead=", 0) == 0)
      lookahead = std::max(0, static_cast<int32_t>(std::strtol(a.c_str() + 10, nullptr, 10)));
  }
  // Our rows: every speed in every number of passes.
  struct Variant {
    int32_t speed, passes, tune;
    std::string name;
  };
  std::vector<Variant> variants;
  for (int32_t tn : tunes)
    for (int32_t sp : speeds)
      for (int32_t ps : passes)
        variants.push_back(Variant{sp, ps == 2 ? 2 : 1, tn,
                                   "qdx speed " + std::to_string(sp) + (ps == 2 ? " 2p" : "") +
                                       (tn == qdx::kTuneSsim ? " ss" : "")});
  const bool have_vp8 = std::system(
                            "command -v vpxenc > /dev/null 2>&1 && command -v vpxdec > "
                            "/dev/null 2>&1") == 0;
  if (!have_vp8)
    std::printf("vpxenc/vpxdec not found: the VP8 columns are skipped (install vpx-tools).\n");
  std::printf("Photograph clip%s of", pan_zoom_only ? " (pan and zoom only)" : "");
  for (const std::string& p : photos) std::printf(" %s", p.c_str());
  std::printf(", %d frames at 30 fps; points are kbps/PSNR-Y dB/SSIM-Y.\n", frames);
  // Only these two sizes exist, each with its own targets. The argument is searched for their
  // text, so any other size in it is ignored.
  for (const std::string& sz : {std::string("640x480"), std::string("1280x720")}) {
    if (sizes.find(sz) == std::string::npos) continue;
    Size size = sz == "640x480" ? Size{640, 480, {500, 800, 1200, 1700, 2200}}
                                : Size{1280, 720, {1200, 2000, 3000, 4000, 5000}};
    qdx::PhotoClip pc;
    if (!qdx::photo_clip_open(pc, size.w, size.h, frames, photos)) {
      std::printf("photographs not found under %s (install mate-backgrounds), or not 1 to 3\n",
                  qdx::kPhotoDir);
      return 1;
    }
    pc.pan_zoom_only = pan_zoom_only;
    std::vector<qdx::SynthPicture> clip(static_cast<size_t>(frames));
    for (int32_t i = 0; i < frames; ++i) qdx::photo_clip_frame(pc, i, clip[static_cast<size_t>(i)]);
    const std::string y4m =
        "/tmp/bench_encode_real_" + std::to_string(getpid()) + "_" + sz + ".y4m";
    const size_t nk = size.kbps.size();
    std::vector<std::vector<Point>> ours(variants.size(), std::vector<Point>(nk));
    std::vector<Point> vp0(nk), vp4(nk);
    const uint64_t hash = peer_cache.empty() ? 0 : clip_hash(clip);
    const auto cached = [&](int32_t kbps, int32_t cpu_used, Point& p) {
      return !peer_cache.empty() && load_point(peer_cache_path(peer_cache, hash, size.w, size.h,
                                                               clip.size(), kbps, cpu_used),
                                               clip.size(), p);
    };
    // The cache is used for a size only when all its peer points load. One miss sends every peer
    // encode of that size to the pool again, overwriting the points already loaded.
    bool all_cached = have_vp8;
    for (size_t k = 0; k < nk && all_cached; ++k)
      all_cached = cached(size.kbps[k], 0, vp0[k]) && cached(size.kbps[k], 4, vp4[k]);
    // True also when everything came from the cache and no file was written, so code that touches
    // the file must check all_cached as well.
    const bool y4m_ok = have_vp8 && (all_cached || write_y4m(y4m, clip, size.w, size.h));
    std::vector<std::function<void()>> work;
    const auto peer = [&](int32_t kbps, int32_t cpu_used) {
      Point p = encode_vp8(clip, y4m, size.w, size.h, kbps, cpu_used);
      // Failed encodes are not stored, so the next run tries them again.
      if (p.ok && !peer_cache.empty())
        save_point(peer_cache_path(peer_cache, hash, size.w, size.h, clip.size(), kbps, cpu_used),
                   p);
      return p;
    };
    for (size_t k = 0; k < nk; ++k) {
      const int32_t kbps = size.kbps[k];
      if (y4m_ok && !all_cached) {
        // The loop values are copied because the job runs after the loop has moved on. Results are
        // held by reference, and each job writes only its own slot of a vector already at full
        // size, so no lock is needed.
        work.emplace_back([&, k, kbps] { vp0[k] = peer(kbps, 0); });
        work.emplace_back([&, k, kbps] { vp4[k] = peer(kbps, 4); });
      }
      for (size_t s = 0; s < variants.size(); ++s)
        work.emplace_back([&, k, s, kbps] {
          ours[s][k] = encode_ours(clip, size.w, size.h, kbps, variants[s].speed,
                                   variants[s].passes, lookahead, variants[s].tune);
        });
    }
    run_jobs(work, jobs);
    // The peer jobs read this file, so it can go only after the pool has finished.
    if (y4m_ok && !all_cached) std::remove(y4m.c_str());
    if (all_cached) std::printf("\n(VP8 figures from %s)", peer_cache.c_str());
    std::printf("\n%s, targets", sz.c_str());
    for (int32_t k : size.kbps) std::printf(" %d", k);
    std::printf(" kbps\n");
    const auto all_ok = [](const std::vector<Point>& c) {
      return std::all_of(c.begin(), c.end(), [](const Point& p) { return p.ok; });
    };
    for (size_t s = 0; s < variants.size(); ++s) {
      const std::string& name = variants[s].name;
      print_curve(name.c_str(), ours[s]);
      double off = 0, worst = 0;
      for (size_t k = 0; k < nk; ++k) {
        // The deviation is signed, but the mean uses its size so that misses either way do not
        // cancel: 525 kbps for a target of 500 is +5%. The worst one keeps its sign to show its
        // direction.
        const double d = ours[s][k].kbps / size.kbps[k] - 1;
        off += std::fabs(d) / static_cast<double>(nk);
        if (std::fabs(d) > std::fabs(worst)) worst = d;
      }
      std::printf("  %-14s rate off its target by %.1f%% on average, at worst %+.1f%%\n", "",
                  100 * off, 100 * worst);
      int32_t bad = 0;
      for (const Point& p : ours[s]) bad += p.mismatches + (p.ok ? 0 : 1);
      if (bad) std::printf("  ROUND TRIP FAILED: %d frames or encodes\n", bad);
    }
    if (y4m_ok && all_ok(vp0)) print_curve("vp8 cpu-used=0", vp0);
    if (y4m_ok && all_ok(vp4)) print_curve("vp8 cpu-used=4", vp4);
    std::printf("  %-14s %-22s %-22s %s\n", "", "vs cpu-used=0 PSNR/SSIM",
                "vs cpu-used=4 PSNR/SSIM", "frames/s (one thread)");
    for (size_t s = 0; s < variants.size(); ++s) {
      const std::string& name = variants[s].name;
      // Ratios are printed only when every point of all three curves is good, since a failed point
      // would distort the interpolation. Otherwise blanks of the same width keep the speed column
      // aligned.
      if (y4m_ok && all_ok(vp0) && all_ok(vp4) && all_ok(ours[s]))
        std::printf("  %-14s %s / %s        %s / %s        %.1f\n", name.c_str(),
                    ratio_text(rate_ratio(ours[s], vp0, false)).c_str(),
                    ratio_text(rate_ratio(ours[s], vp0, true)).c_str(),
                    ratio_text(rate_ratio(ours[s], vp4, false)).c_str(),
                    ratio_text(rate_ratio(ours[s], vp4, true)).c_str(), fps(ours[s], clip.size()));
      else
        std::printf("  %-14s %-46s %.1f\n", name.c_str(), "", fps(ours[s], clip.size()));
    }
    if (y4m_ok)
      std::printf("  %-14s %-46s %.1f / %.1f\n", "vp8 0 / 4", "", fps(vp0, clip.size()),
                  fps(vp4, clip.size()));
    // Where the bits go at the middle target, stretch by stretch (kbps/PSNR-Y/SSIM-Y).
    const size_t mid = nk / 2;
    std::printf("  at %d kbps:   ", size.kbps[mid]);
    for (const qdx::ClipStretch& c : qdx::photo_clip_stretches(pc)) std::printf(" %18s", c.name);
    std::printf("\n");
    for (size_t s = 0; s < variants.size(); ++s)
      if (ours[s][mid].ok) print_stretches(pc, variants[s].name.c_str(), ours[s][mid]);
    if (y4m_ok && vp0[mid].ok) print_stretches(pc, "vp8 cpu-used=0", vp0[mid]);
    if (y4m_ok && vp4[mid].ok) print_stretches(pc, "vp8 cpu-used=4", vp4[mid]);
  }
  return 0;
}
