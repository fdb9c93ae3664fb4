// Frames through the plug-in at host times: export to files and the contact sheet.
#include "cli/frame_export.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "cli/cli_util.h"
#include "cli/font5x7.h"
#include "cli/partial_output.h"
#include "hostemu/host_emulator.h"
#include "host/host_records.h"

namespace qdx::cli {
namespace fs = std::filesystem;

double ClipVideo::seconds(int64_t index) const {
  return rate > 0 ? static_cast<double>(index) * scale / rate : 0.0;
}

int64_t ClipVideo::ticks(int64_t index) const {
  if (rate <= 0) return 0;
  // index x ticks per second x scale overflows 64 bits from about 3800 frames at scale 1001.
  const __int128 t = static_cast<__int128>(index) * hostemu::kTicksPerSecond * scale / rate;
  return static_cast<int64_t>(t);
}

ClipReader::ClipReader() : host_(std::make_unique<hostemu::HostEmulator>()) {}

ClipReader::~ClipReader() {
  if (host_->loaded()) host_->unload();
}

int ClipReader::open(const std::string& plugin, const std::string& path) {
  path_ = path;
  if (plugin.empty()) return fail("", "cannot find ImporterQDX.so (use --plugin)", kExitNoPlugin);
  std::string error;
  if (!host_->load(plugin, &error)) {
    return fail(plugin, "cannot load the plug-in: " + error, kExitNoPlugin);
  }
  const int32_t opened = host_->open(path);
  if (opened != kResultDone) {
    return fail(path, describe_result(kSelOpen, opened, path), kExitFileError);
  }
  FileInfoRecord record{};
  const int32_t info = host_->info(&record);
  if (info != kResultDone) {
    return fail(path, describe_result(kSelGetInfo, info, path), kExitFileError);
  }
  if (record.has_video == 0) return fail(path, "no video", kExitFileError);
  video_.width = record.width;
  video_.height = record.height;
  video_.rate = record.rate;
  video_.scale = record.scale;
  video_.alpha = record.alpha_kind == 2;
  video_.frames = record.scale > 0 ? record.video_duration / record.scale : 0;
  constexpr int32_t kMaxSide = 16384;
  if (video_.width <= 0 || video_.height <= 0 || video_.width > kMaxSide ||
      video_.height > kMaxSide || video_.rate <= 0 || video_.scale <= 0 || video_.frames <= 0) {
    return fail(path, "the reported video format is unusable", kExitFileError);
  }
  return kExitOk;
}

int32_t ClipReader::picture(int64_t ticks, std::vector<uint8_t>& bgra) {
  const VtPixFrame* frame = nullptr;
  const int32_t r = host_->frame(ticks, &frame);
  if (r != kResultDone) return r;
  if (frame == nullptr || frame->width != video_.width || frame->height != video_.height ||
      frame->pixel_format != kPixelFormatBgra32) {
    return kResultNoObject;
  }
  const size_t row_bytes = static_cast<size_t>(frame->width) * 4;
  bgra.resize(row_bytes * static_cast<size_t>(frame->height));
  for (int32_t y = 0; y < frame->height; ++y) {
    std::memcpy(bgra.data() + row_bytes * static_cast<size_t>(y), frame->row(y), row_bytes);
  }
  return kResultDone;
}

std::string check_seconds(const std::string& text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  const double v = std::strtod(begin, &end);
  if (text.empty() || end != begin + text.size() || !std::isfinite(v) || v < 0 || v > 1.0e9) {
    return "Value " + text + " is not a time from 0 to 1e9 seconds";
  }
  return {};
}

std::string format_time(double seconds) {
  if (!(seconds >= 0)) seconds = 0;
  const auto centis = static_cast<int64_t>(std::llround(seconds * 100));
  const int64_t cs = centis % 100, s = centis / 100 % 60, m = centis / 6000 % 60,
                h = centis / 360000;
  char text[48];
  if (h > 0) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%02lld", static_cast<long long>(h),
                  static_cast<long long>(m), static_cast<long long>(s), static_cast<long long>(cs));
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld.%02lld", static_cast<long long>(m),
                  static_cast<long long>(s), static_cast<long long>(cs));
  }
  return text;
}

RgbaImage bgra_to_image(const std::vector<uint8_t>& bgra, int32_t width, int32_t height,
                        bool alpha) {
  RgbaImage image(width, height);
  const size_t n = std::min(bgra.size(), image.pixels.size());
  for (size_t i = 0; i + 3 < n; i += 4) {
    image.pixels[i] = bgra[i + 2];
    image.pixels[i + 1] = bgra[i + 1];
    image.pixels[i + 2] = bgra[i];
    image.pixels[i + 3] = alpha ? bgra[i + 3] : 255;
  }
  return image;
}

std::vector<int64_t> select_frames(const ClipVideo& video, double start, int64_t count,
                                   int64_t every) {
  std::vector<int64_t> picked;
  if (video.frames <= 0 || video.rate <= 0 || video.scale <= 0 || every < 1 || !(start >= 0)) {
    return picked;
  }
  // The first frame that starts at or after `start`; the small allowance keeps a start typed
  // as a frame's printed time on that frame.
  const double first = std::ceil(start * video.rate / video.scale - 1e-6);
  if (first >= static_cast<double>(video.frames)) return picked;
  for (auto k = static_cast<int64_t>(first); k < video.frames; k += every) {
    if (count > 0 && static_cast<int64_t>(picked.size()) >= count) break;
    picked.push_back(k);
  }
  return picked;
}

namespace {

std::string frame_reason(const ClipReader& clip, int64_t index, int32_t result) {
  return "frame " + std::to_string(index) + " at " + format_time(clip.video().seconds(index)) +
         " was not delivered (" + describe_result(kSelGetFrame, result, clip.path()) + ")";
}

bool write_raw(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = std::fclose(f) == 0 && ok;
  if (!ok) remove_partial_output(path);
  return ok;
}

}  // namespace

int export_frames(ClipReader& clip, const ExportOptions& options,
                  std::vector<WrittenFrame>& written) {
  const ClipVideo& video = clip.video();
  const std::vector<int64_t> picked =
      select_frames(video, options.start, options.count, options.every);
  if (picked.empty()) {
    return fail(clip.path(),
                "no frame starts at or after " + format_time(options.start) + " (the clip has " +
                    std::to_string(video.frames) + " frames, " + format_time(video.duration()) +
                    ")",
                kExitUsage);
  }
  std::error_code ec;
  fs::create_directories(options.dir, ec);
  if (ec)
    return fail(options.dir, "cannot create the directory: " + ec.message(), kExitOutputError);

  const bool png = options.format == PictureFormat::png;
  Progress progress("frames", options.progress ? static_cast<int64_t>(picked.size()) : 0);
  std::vector<uint8_t> bgra;
  for (size_t i = 0; i < picked.size(); ++i) {
    const int64_t index = picked[i];
    WrittenFrame f;
    f.index = index;
    f.time = video.seconds(index);
    f.ticks = video.ticks(index);
    const int32_t r = clip.picture(f.ticks, bgra);
    if (r != kResultDone) {
      progress.finish();
      return fail(clip.path(), frame_reason(clip, index, r), kExitFileError);
    }
    if (options.on_frame) options.on_frame(index, bgra);
    char name[40];
    std::snprintf(name, sizeof name, "frame_%06lld.%s", static_cast<long long>(index),
                  png ? "png" : "bgra");
    f.path = (fs::path(options.dir) / name).string();
    std::string error = "cannot be written";
    const bool ok =
        png ? png_write(f.path, bgra_to_image(bgra, video.width, video.height, video.alpha), true,
                        &error)
            : write_raw(f.path, bgra);
    if (!ok) {
      progress.finish();
      return fail(f.path, error, kExitOutputError);
    }
    written.push_back(std::move(f));
    progress.update(static_cast<int64_t>(i + 1));
  }
  progress.finish();
  return kExitOk;
}

std::vector<int64_t> sheet_frames(int64_t frames, int32_t tiles) {
  std::vector<int64_t> picked;
  if (frames <= 0 || tiles <= 0) return picked;
  const int64_t n = std::min<int64_t>(frames, tiles);
  for (int64_t i = 0; i < n; ++i) {
    // Rounded share of the span from the first to the last frame.
    picked.push_back(n == 1 ? 0 : (i * (frames - 1) * 2 + (n - 1)) / (2 * (n - 1)));
  }
  return picked;
}

RgbaImage resample_premultiplied(const RgbaImage& src, int32_t width, int32_t height) {
  struct Tap {
    int32_t index;
    float weight;
  };
  // Taps of every output position along one axis, normalised.
  const auto axis = [](int32_t from, int32_t to) {
    std::vector<std::vector<Tap>> taps(static_cast<size_t>(to));
    const double step = static_cast<double>(from) / to;
    const double radius = std::max(1.0, step);
    for (int32_t o = 0; o < to; ++o) {
      const double centre = (o + 0.5) * step - 0.5;
      double sum = 0;
      auto& list = taps[static_cast<size_t>(o)];
      for (auto i = static_cast<int32_t>(std::ceil(centre - radius));
           i <= static_cast<int32_t>(std::floor(centre + radius)); ++i) {
        const double w = 1.0 - std::abs(i - centre) / radius;
        if (w <= 0) continue;
        list.push_back({std::clamp(i, 0, from - 1), static_cast<float>(w)});
        sum += w;
      }
      if (list.empty())
        list.push_back({std::clamp(static_cast<int32_t>(std::lround(centre)), 0, from - 1), 1.0f});
      else
        for (Tap& t : list) t.weight = static_cast<float>(static_cast<double>(t.weight) / sum);
    }
    return taps;
  };
  RgbaImage out(width, height);
  if (src.width <= 0 || src.height <= 0 || width <= 0 || height <= 0) return out;
  const auto xt = axis(src.width, width);
  const auto yt = axis(src.height, height);
  // Horizontal pass over premultiplied values into floats, then the vertical pass.
  std::vector<float> mid(static_cast<size_t>(width) * static_cast<size_t>(src.height) * 4);
  for (int32_t y = 0; y < src.height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      float acc[4] = {0, 0, 0, 0};
      for (const Tap& t : xt[static_cast<size_t>(x)]) {
        const uint8_t* p = src.at(t.index, y);
        const float a = p[3] * t.weight;
        acc[0] += p[0] * a / 255.0f;
        acc[1] += p[1] * a / 255.0f;
        acc[2] += p[2] * a / 255.0f;
        acc[3] += a;
      }
      std::copy(acc, acc + 4, &mid[(static_cast<size_t>(y) * size_t(width) + size_t(x)) * 4]);
    }
  }
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      float acc[4] = {0, 0, 0, 0};
      for (const Tap& t : yt[static_cast<size_t>(y)]) {
        const float* p = &mid[(static_cast<size_t>(t.index) * size_t(width) + size_t(x)) * 4];
        for (int c = 0; c < 4; ++c) acc[c] += p[c] * t.weight;
      }
      uint8_t* o = out.at(x, y);
      for (int c = 0; c < 4; ++c) {
        o[c] = static_cast<uint8_t>(std::clamp(std::lround(acc[c]), 0L, 255L));
      }
    }
  }
  return out;
}

namespace {

// Sheet colours, 0xRRGGBBAA.
constexpr uint32_t kBackground = 0x1E1F22FF;
constexpr uint32_t kBorder = 0x45474DFF;
constexpr uint32_t kText = 0xE8E8E8FF;
constexpr uint32_t kDimText = 0x8E9096FF;
constexpr uint8_t kCheckLight = 0xCC;
constexpr uint8_t kCheckDark = 0x99;

void fill_rect(RgbaImage& img, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rgba) {
  for (int32_t r = std::max(0, y); r < std::min(img.height, y + h); ++r) {
    for (int32_t c = std::max(0, x); c < std::min(img.width, x + w); ++c) {
      uint8_t* p = img.at(c, r);
      p[0] = uint8_t(rgba >> 24);
      p[1] = uint8_t(rgba >> 16);
      p[2] = uint8_t(rgba >> 8);
      p[3] = 255;
    }
  }
}

std::string rate_text(const ClipVideo& v) {
  char text[32];
  if (v.scale > 0 && v.rate % v.scale == 0) {
    std::snprintf(text, sizeof text, "%d fps", v.rate / v.scale);
  } else {
    std::snprintf(text, sizeof text, "%.3f", v.frame_rate());
    std::string s = text;
    while (!s.empty() && s.back() == '0') s.pop_back();
    return s + " fps";
  }
  return text;
}

// Cuts text to fit `width` pixels at `scale`, ending it with "..." when cut.
std::string fit_text(std::string text, int32_t width, int32_t scale) {
  if (text_width(text, scale) <= width) return text;
  // Characters that fit with the three dots: n x advance - 1 <= width / scale.
  const int32_t fit = (width / scale + 1) / kGlyphAdvance - 3;
  if (fit <= 0) return {};
  text.resize(static_cast<size_t>(fit));
  text.append("...");
  return text;
}

struct SheetLayout {
  int32_t unit = 1;  // font scale of the captions
  int32_t margin = 0, gap = 0;
  int32_t cols = 0, rows = 0;
  int32_t tile_w = 0, tile_h = 0;
  int32_t caption_h = 0;
  int32_t grid_top = 0;
  int32_t width = 0;
  int64_t height = 0;
  std::string problem;  // empty when the sheet can be made
};

constexpr int32_t kMinTileWidth = 16;
constexpr int64_t kMaxSheetHeight = 32768;

SheetLayout layout_sheet(const ClipVideo& video, size_t tiles, const SheetOptions& options) {
  SheetLayout l;
  if (video.width <= 0 || video.height <= 0) {
    l.problem = "no picture size";
    return l;
  }
  const auto n = static_cast<int32_t>(std::clamp<size_t>(tiles, 1, 1 << 20));
  l.cols = std::clamp(options.cols, 1, n);
  l.rows = (n + l.cols - 1) / l.cols;
  int32_t width = options.width;
  if (width <= 0) {
    // Tiles at the picture's own width up to 320 pixels, never under 160.
    const int32_t tile = std::clamp(video.width, 160, 320);
    const int32_t unit = tile * l.cols >= 900 ? 2 : 1;
    width = 2 * 12 * unit + l.cols * tile + (l.cols - 1) * 8 * unit;
  }
  l.unit = width >= 900 ? 2 : 1;
  l.margin = 12 * l.unit;
  l.gap = 8 * l.unit;
  l.width = width;
  l.tile_w = (width - 2 * l.margin - (l.cols - 1) * l.gap) / l.cols;
  if (l.tile_w < kMinTileWidth) {
    l.problem = "a sheet " + std::to_string(width) + " pixels wide has no room for " +
                std::to_string(l.cols) + " columns (at least " +
                std::to_string(2 * l.margin + l.cols * kMinTileWidth + (l.cols - 1) * l.gap) +
                " pixels)";
    return l;
  }
  l.tile_h = std::max<int32_t>(
      1, static_cast<int32_t>(std::min<double>(
             kMaxSheetHeight, std::round(double(l.tile_w) * video.height / video.width))));
  l.caption_h = (4 + kGlyphHeight + 4) * l.unit;
  const int32_t title_scale = l.unit + 1;
  l.grid_top =
      l.margin + kGlyphHeight * title_scale + 5 * l.unit + kGlyphHeight * l.unit + 8 * l.unit;
  l.height = l.grid_top + int64_t{l.rows} * (l.tile_h + l.caption_h) + int64_t{l.rows - 1} * l.gap +
             l.margin;
  if (l.height > kMaxSheetHeight) {
    l.problem = "the sheet would be " + std::to_string(l.height) +
                " pixels high; use fewer rows or a smaller width";
  }
  return l;
}

// A sheet being filled: the title at once, each tile when its picture arrives.
class SheetCanvas {
 public:
  SheetCanvas(const ClipVideo& video, const std::string& title, size_t tiles,
              const SheetOptions& options)
      : l_(layout_sheet(video, tiles, options)) {
    if (!l_.problem.empty()) return;
    sheet_ = RgbaImage(l_.width, static_cast<int32_t>(l_.height), kBackground);
    const int32_t inner = l_.width - 2 * l_.margin;
    const int32_t title_scale = l_.unit + 1;
    draw_text(sheet_, l_.margin, l_.margin, fit_text(printable_ascii(title), inner, title_scale),
              title_scale, kText);
    std::string facts = std::to_string(video.width) + "x" + std::to_string(video.height) + "  " +
                        rate_text(video) + "  " + format_time(video.duration()) + "  " +
                        std::to_string(video.frames) + " frames";
    if (video.alpha) facts += "  alpha";
    draw_text(sheet_, l_.margin, l_.margin + kGlyphHeight * title_scale + 5 * l_.unit,
              fit_text(facts, inner, l_.unit), l_.unit, kDimText);
  }

  const std::string& problem() const { return l_.problem; }

  // Tile i: the picture scaled to the tile over the checkerboard, its time and number under it.
  void place(size_t i, const RgbaImage& picture, const SheetTile& tile) {
    if (!l_.problem.empty() || i >= size_t(l_.cols) * size_t(l_.rows)) return;
    const auto col = static_cast<int32_t>(i) % l_.cols, row = static_cast<int32_t>(i) / l_.cols;
    const int32_t x0 = l_.margin + col * (l_.tile_w + l_.gap);
    const int32_t y0 = l_.grid_top + row * (l_.tile_h + l_.caption_h + l_.gap);
    fill_rect(sheet_, x0 - 1, y0 - 1, l_.tile_w + 2, l_.tile_h + 2, kBorder);
    const RgbaImage small = resample_premultiplied(picture, l_.tile_w, l_.tile_h);
    const int32_t square = 8 * l_.unit;
    for (int32_t y = 0; y < l_.tile_h && y0 + y < sheet_.height; ++y) {
      for (int32_t x = 0; x < l_.tile_w && x0 + x < sheet_.width; ++x) {
        const uint8_t* s = small.at(x, y);
        const int32_t bg = ((x / square + y / square) & 1) != 0 ? kCheckDark : kCheckLight;
        uint8_t* o = sheet_.at(x0 + x, y0 + y);
        for (int c = 0; c < 3; ++c) {
          o[c] = static_cast<uint8_t>(std::min(255, s[c] + (bg * (255 - s[3]) + 127) / 255));
        }
        o[3] = 255;
      }
    }
    const int32_t ty = y0 + l_.tile_h + 4 * l_.unit;
    // Narrow tiles get the time in plain seconds, or none, rather than run into the next one.
    std::string when = format_time(tile.time);
    if (text_width(when, l_.unit) > l_.tile_w) {
      char seconds[32];
      std::snprintf(seconds, sizeof seconds, "%.2f", tile.time);
      when = text_width(seconds, l_.unit) <= l_.tile_w ? seconds : "";
    }
    draw_text(sheet_, x0, ty, when, l_.unit, kText);
    std::string number = std::to_string(tile.index);
    number.insert(number.begin(), '#');
    const int32_t nw = text_width(number, l_.unit);
    if (text_width(when, l_.unit) + 3 * kGlyphAdvance * l_.unit + nw <= l_.tile_w) {
      draw_text(sheet_, x0 + l_.tile_w - nw, ty, number, l_.unit, kDimText);
    }
  }

  RgbaImage take() { return std::move(sheet_); }

 private:
  SheetLayout l_;
  RgbaImage sheet_;
};

}  // namespace

std::string sheet_problem(const ClipVideo& video, size_t tiles, const SheetOptions& options) {
  return layout_sheet(video, tiles, options).problem;
}

RgbaImage compose_sheet(const ClipVideo& video, const std::string& title,
                        const std::vector<RgbaImage>& pictures, const std::vector<SheetTile>& tiles,
                        const SheetOptions& options) {
  SheetCanvas canvas(video, title, tiles.size(), options);
  for (size_t i = 0; i < tiles.size() && i < pictures.size(); ++i) {
    canvas.place(i, pictures[i], tiles[i]);
  }
  return canvas.take();
}

int make_contact_sheet(ClipReader& clip, const SheetOptions& options, RgbaImage& sheet,
                       std::vector<SheetTile>& tiles) {
  const ClipVideo& video = clip.video();
  const std::vector<int64_t> picked = sheet_frames(video.frames, options.cols * options.rows);
  SheetCanvas canvas(video, fs::path(clip.path()).filename().string(), picked.size(), options);
  if (!canvas.problem().empty()) return fail(clip.path(), canvas.problem(), kExitUsage);
  tiles.clear();
  Progress progress("thumbs", options.progress ? static_cast<int64_t>(picked.size()) : 0);
  std::vector<uint8_t> bgra;
  for (size_t i = 0; i < picked.size(); ++i) {
    const int64_t index = picked[i];
    const int32_t r = clip.picture(video.ticks(index), bgra);
    if (r != kResultDone) {
      progress.finish();
      return fail(clip.path(), frame_reason(clip, index, r), kExitFileError);
    }
    tiles.push_back({index, video.seconds(index)});
    canvas.place(i, bgra_to_image(bgra, video.width, video.height, video.alpha), tiles.back());
    progress.update(static_cast<int64_t>(i + 1));
  }
  progress.finish();
  sheet = canvas.take();
  return kExitOk;
}

}  // namespace qdx::cli
