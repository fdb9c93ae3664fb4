// The photograph clips: JPEG decoding, reduction to a working size, and per-frame sampling of
// a moving view window with fades, darkening and noise.
#include "testclips/photo_clip.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

namespace qdx {

namespace {

// Builds test frames from JPEG photographs in two phases. Opening a clip decodes each file to
// full-resolution video-level planes and shrinks them by a whole factor; that must succeed before
// frames are asked for. Each frame then maps its index to a position in the clip, picks one or two
// view windows from it, resamples them bilinearly, and applies fade, gain and noise in that order
// before rounding. Frames only read the clip and keep no state between calls, so they can be made
// in any order.
uint8_t clamp_level(double v) {
  return static_cast<uint8_t>(std::clamp(static_cast<int32_t>(std::lround(v)), 0, 255));
}

bool read_file(const std::string& path, std::vector<uint8_t>& out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char buf[65536];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.insert(out.end(), buf, buf + n);
  std::fclose(f);
  // An empty file counts as a failure, just like one that cannot be opened.
  return !out.empty();
}

// Box reduction by an integer factor.
Photo reduce(const Photo& p, int32_t factor) {
  if (factor <= 1) return p;
  Photo r;
  // The division drops leftover columns and rows at the right and bottom: 1000 samples by a factor
  // of 3 give 333, and the last source column is not used.
  r.width = p.width / factor;
  r.height = p.height / factor;
  const size_t n = static_cast<size_t>(r.width) * r.height;
  r.y.resize(n);
  r.u.resize(n);
  r.v.resize(n);
  const std::vector<uint8_t>* src[3] = {&p.y, &p.u, &p.v};
  std::vector<uint8_t>* dst[3] = {&r.y, &r.u, &r.v};
  for (int plane = 0; plane < 3; ++plane)
    for (int32_t y = 0; y < r.height; ++y)
      for (int32_t x = 0; x < r.width; ++x) {
        uint32_t sum = 0;
        for (int32_t dy = 0; dy < factor; ++dy)
          for (int32_t dx = 0; dx < factor; ++dx)
            sum += (*src[plane])[static_cast<size_t>(y * factor + dy) * p.width + x * factor + dx];
        // Adding half the area rounds to nearest: by a factor of 2, a sum of 10 gives (10 + 2) / 4
        // = 3.
        const uint32_t area = static_cast<uint32_t>(factor * factor);
        (*dst[plane])[static_cast<size_t>(y) * r.width + x] =
            static_cast<uint8_t>((sum + area / 2) / area);
      }
  return r;
}

// Bilinear sample of a plane at (x, y) in its own samples, clamped at the edges.
double sample(const std::vector<uint8_t>& plane, int32_t w, int32_t h, double x, double y) {
  x = std::clamp(x, 0.0, w - 1.0);
  y = std::clamp(y, 0.0, h - 1.0);
  // Stopping at w - 2 keeps the neighbour x0 + 1 inside the plane. At the right edge x is w - 1,
  // so fx becomes 1 and the last sample is taken whole. The plane must be at least two samples
  // wide and high.
  const int32_t x0 = std::min(static_cast<int32_t>(x), w - 2);
  const int32_t y0 = std::min(static_cast<int32_t>(y), h - 2);
  const double fx = x - x0, fy = y - y0;
  const auto at = [&](int32_t xx, int32_t yy) {
    return static_cast<double>(plane[static_cast<size_t>(yy) * w + xx]);
  };
  return (at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx) * (1 - fy) +
         (at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx) * fy;
}

// A view of one photograph: the window's centre and width as fractions of the photograph.
struct View {
  int32_t photo = 0;
  double cx = 0.5, cy = 0.5;
  double span = 0.7;  // window width over photograph width
};

// The three planes of a view, as doubles at the clip's size (luma) and half size (chroma).
struct Planes {
  std::vector<double> y, u, v;
};

void render(const PhotoClip& clip, const View& view, Planes& out) {
  const Photo& p = clip.photos[view.photo];
  const int32_t w = clip.width, h = clip.height;
  // The window keeps the clip's aspect and stays inside the photograph.
  double span_x = view.span * p.width;
  double span_y = span_x * h / w;
  // A window too tall for the photograph is cut to its height and narrowed to match. A 1000 x 400
  // photograph with a 320 x 240 clip and span 0.7 asks for 700 x 525 and gets about 533 x 400.
  if (span_y > p.height) {
    span_y = p.height;
    span_x = span_y * w / h;
  }
  // The centre is kept half a window from each edge. The limits are in order only while the span
  // is at most 1, so a new view must not exceed that.
  const double cx = std::clamp(view.cx * p.width, span_x / 2, p.width - span_x / 2);
  const double cy = std::clamp(view.cy * p.height, span_y / 2, p.height - span_y / 2);
  const double x0 = cx - span_x / 2, y0 = cy - span_y / 2;
  // Photograph samples per clip sample; one step serves both axes because the window has the
  // clip's aspect.
  const double step = span_x / w;
  out.y.resize(static_cast<size_t>(w) * h);
  out.u.resize(static_cast<size_t>(w / 2) * (h / 2));
  out.v.resize(out.u.size());
  for (int32_t r = 0; r < h; ++r)
    for (int32_t c = 0; c < w; ++c)
      out.y[static_cast<size_t>(r) * w + c] =
          sample(p.y, p.width, p.height, x0 + (c + 0.5) * step - 0.5, y0 + (r + 0.5) * step - 0.5);
  for (int32_t r = 0; r < h / 2; ++r)
    for (int32_t c = 0; c < w / 2; ++c) {
      // A chroma sample sits at the centre of its 2 x 2 luma block, hence 2 * c + 1 where luma
      // uses c + 0.5. The photograph's chroma planes are full size, so the coordinates need no
      // halving.
      const double sx = x0 + (2 * c + 1) * step - 0.5, sy = y0 + (2 * r + 1) * step - 0.5;
      out.u[static_cast<size_t>(r) * (w / 2) + c] = sample(p.u, p.width, p.height, sx, sy);
      out.v[static_cast<size_t>(r) * (w / 2) + c] = sample(p.v, p.width, p.height, sx, sy);
    }
}

// Deterministic noise in -1..1 with a roughly bell-shaped spread, from a sample's position.
double noise(uint32_t frame, uint32_t index) {
  uint32_t x = frame * 0x9E3779B9u ^ index * 0x85EBCA6Bu;
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  // The two 16-bit halves act as separate values in 0..1; their sum less 1 favours the middle and
  // stays within -1..1.
  const double a = (x & 0xFFFF) / 65535.0, b = (x >> 16) / 65535.0;
  return a + b - 1.0;
}

// Stretch boundaries as fractions of the clip.
constexpr double kZoomAt = 0.25, kFadeAt = 0.40, kPanAt = 0.50, kStillAt = 0.60, kDarkAt = 0.75,
                 kNoiseAt = 0.875;

}  // namespace

bool photo_load_jpeg(const std::string& path, Photo& out) {
  std::vector<uint8_t> data;
  if (!read_file(path, data)) return false;
  tjhandle tj = tjInitDecompress();
  if (!tj) return false;
  int w = 0, h = 0, subsamp = 0, colorspace = 0;
  // The size is checked before the RGB buffer is allocated from it, so a header cannot ask for
  // more than 16384 x 16384 pixels.
  bool ok = tjDecompressHeader3(tj, data.data(), static_cast<unsigned long>(data.size()), &w, &h,
                                &subsamp, &colorspace) == 0 &&
            w >= 16 && h >= 16 && w <= 16384 && h <= 16384;
  std::vector<uint8_t> rgb;
  if (ok) {
    rgb.resize(static_cast<size_t>(w) * h * 3);
    // Pitch 0 means rows packed without padding, which the 3 * i indexing below relies on.
    ok = tjDecompress2(tj, data.data(), static_cast<unsigned long>(data.size()), rgb.data(), w, 0,
                       h, TJPF_RGB, 0) == 0;
  }
  // The handle is released before the result is tested, so a failed decode frees it too; out is
  // still untouched then.
  tjDestroy(tj);
  if (!ok) return false;
  out.width = w;
  out.height = h;
  const size_t n = static_cast<size_t>(w) * h;
  out.y.resize(n);
  out.u.resize(n);
  out.v.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const double r = rgb[3 * i], g = rgb[3 * i + 1], b = rgb[3 * i + 2];
    const double y = 0.299 * r + 0.587 * g + 0.114 * b;
    // Black maps to 16 and white to 16 + 219 = 235.
    out.y[i] = clamp_level(16 + y * 219.0 / 255.0);
    // The factor 0.564 scales b - y to about half range: pure blue gives 128 + 112 = 240.
    out.u[i] = clamp_level(128 + (b - y) * 0.564 * 224.0 / 255.0);
    out.v[i] = clamp_level(128 + (r - y) * 0.713 * 224.0 / 255.0);
  }
  return true;
}

bool photo_clip_open(PhotoClip& clip, int32_t width, int32_t height, int32_t frames) {
  return photo_clip_open(clip, width, height, frames,
                         std::vector<std::string>(std::begin(kPhotoNames), std::end(kPhotoNames)));
}

bool photo_clip_open(PhotoClip& clip, int32_t width, int32_t height, int32_t frames,
                     const std::vector<std::string>& photos) {
  if (width < 16 || height < 16 || width % 2 || height % 2 || frames < 1) return false;
  if (photos.empty() || photos.size() > 3) return false;
  // These are set before the photographs load, so after a false return the clip may be partly
  // filled.
  clip.width = width;
  clip.height = height;
  clip.frames = frames;
  for (size_t i = 0; i < 3; ++i) {
    if (i >= photos.size()) {
      // The list is not empty, so i is at least 1 here and the previous place is already loaded.
      clip.photos[i] = clip.photos[i - 1];
      continue;
    }
    const std::string& name = photos[i];
    Photo full;
    if (!photo_load_jpeg(
            name.find('/') == std::string::npos ? std::string(kPhotoDir) + "/" + name : name,
            full))
      return false;
    // A 5000-wide photograph for a 640-wide clip is reduced by 5000 / 1280 = 3 to 1666; one
    // narrower than twice the clip gives 0, raised to 1, and keeps its size.
    clip.photos[i] = reduce(full, std::max(1, full.width / (2 * width)));
  }
  return true;
}

std::vector<ClipStretch> photo_clip_stretches(const PhotoClip& clip) {
  const auto at = [&](double f) { return static_cast<int32_t>(f * clip.frames); };
  // Dividing by kFadeAt undoes the scaling of t in photo_clip_frame: with 80 frames the zoom
  // starts at 50 here, but at 20 in the full clip.
  if (clip.pan_zoom_only) return {{0, "pan"}, {at(kZoomAt / kFadeAt), "zoom"}};
  return {{0, "pan"},
          {at(kZoomAt), "zoom"},
          {at(kFadeAt), "cross-fade"},
          {at(kPanAt), "pan"},
          {at(kStillAt), "cut, still"},
          {at(kDarkAt), "dark"},
          {at(kNoiseAt), "noisy"}};
}

void photo_clip_frame(const PhotoClip& clip, int32_t index, SynthPicture& out) {
  const int32_t w = clip.width, h = clip.height;
  // Position in the clip, 0..1 (in its pan and zoom alone, 0..kFadeAt).
  const double t = (index + 0.5) / clip.frames * (clip.pan_zoom_only ? kFadeAt : 1.0);
  // Progress through one stretch, 0 at its start and 1 at its end.
  const auto local = [&](double from, double to) {
    return std::clamp((t - from) / (to - from), 0.0, 1.0);
  };
  Planes a, b;
  double fade = 0;       // weight of the second view
  double gain = 1;       // brightness (the dark stretch)
  double noise_amp = 0;  // half-width of the added noise, in levels
  View va, vb;
  if (t < kZoomAt) {
    // A slow diagonal pan.
    const double s = local(0, kZoomAt);
    va = View{0, 0.25 + 0.5 * s, 0.45 + 0.1 * s, 0.6};
  } else if (t < kFadeAt) {
    const double s = local(kZoomAt, kFadeAt);
    // Starts from the pan's last view (0.75, 0.55, 0.6) and narrows to 0.35, so the motion joins
    // without a jump.
    va = View{0, 0.75, 0.55, 0.6 - 0.25 * s};
  } else if (t < kPanAt) {
    const double s = local(kFadeAt, kPanAt);
    va = View{0, 0.75, 0.55, 0.35};
    // The first view holds the zoom's end while this one drifts to 0.35, where the next pan picks
    // it up.
    vb = View{1, 0.3 + 0.05 * s, 0.5, 0.7};
    fade = s;
  } else if (t < kStillAt) {
    const double s = local(kPanAt, kStillAt);
    va = View{1, 0.35 + 0.25 * s, 0.5 - 0.05 * s, 0.7};
  } else if (t < kDarkAt) {
    va = View{2, 0.5, 0.5, 0.8};
  } else if (t < kNoiseAt) {
    const double s = local(kDarkAt, kNoiseAt);
    // Starts at the still's exact view, so only the brightness jumps.
    va = View{2, 0.5 - 0.1 * s, 0.5, 0.8 - 0.1 * s};
    gain = 0.15;
  } else {
    const double s = local(kNoiseAt, 1.0);
    va = View{1, 0.6 - 0.2 * s, 0.45, 0.65};
    noise_amp = 12;
  }
  render(clip, va, a);
  // Outside the cross-fade b stays empty, so the loops below must test fade before reading it.
  if (fade > 0) render(clip, vb, b);
  out.width = w;
  out.height = h;
  out.y.resize(a.y.size());
  out.u.resize(a.u.size());
  out.v.resize(a.v.size());
  out.alpha.assign(a.y.size(), 255);
  const uint32_t frame = static_cast<uint32_t>(index);
  for (size_t i = 0; i < a.y.size(); ++i) {
    double y = fade > 0 ? a.y[i] * (1 - fade) + b.y[i] * fade : a.y[i];
    // Gain works around black at 16: at 0.15 a level of 235 becomes about 49.
    y = 16 + (y - 16) * gain;
    if (noise_amp > 0) y += noise_amp * noise(frame, static_cast<uint32_t>(i));
    out.y[i] = clamp_level(y);
  }
  for (size_t i = 0; i < a.u.size(); ++i) {
    double u = fade > 0 ? a.u[i] * (1 - fade) + b.u[i] * fade : a.u[i];
    double v = fade > 0 ? a.v[i] * (1 - fade) + b.v[i] * fade : a.v[i];
    // Chroma shrinks towards 128, its neutral value, so greys stay grey in the dark stretch.
    u = 128 + (u - 128) * gain;
    v = 128 + (v - 128) * gain;
    if (noise_amp > 0) {
      // The frame offsets give U and V noise patterns different from each other and from this
      // frame's luma, at half the amplitude.
      u += 0.5 * noise_amp * noise(frame + 7919u, static_cast<uint32_t>(i));
      v += 0.5 * noise_amp * noise(frame + 104729u, static_cast<uint32_t>(i));
    }
    out.u[i] = clamp_level(u);
    out.v[i] = clamp_level(v);
  }
}

}  // namespace qdx
