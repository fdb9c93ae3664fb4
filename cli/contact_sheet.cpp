// Contact sheet layout, tiles and captions, and the requests for its frames.
#include "cli/contact_sheet.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "cli/cli_util.h"
#include "cli/font5x7.h"
#include "cli/picture_ops.h"
#include "cli/time_text.h"
#include "host/host_records.h"
#include "common/utf8_file.h"

namespace qdx::cli {

// Picks frames spread over a clip, computes a pixel layout for them and paints title, pictures and
// captions into one image. layout_sheet() does all the arithmetic and reports an impossible sheet
// as text; SheetCanvas keeps that layout beside the image and paints from it. make_contact_sheet()
// requests and places one frame at a time, so it holds a single full-size picture, while
// compose_sheet() takes pictures already in memory. A canvas is used in the order constructor,
// problem(), place() per tile, take().
std::vector<int64_t> sheet_frames(int64_t frames, int32_t tiles) {
  std::vector<int64_t> picked;
  if (frames <= 0 || tiles <= 0) return picked;
  const int64_t n = std::min<int64_t>(frames, tiles);
  // Adding half the divisor before dividing rounds to the nearest frame: 11 frames on 4 tiles give
  // 0, 3, 7 and 10. As n is at most `frames`, the step is at least one frame and no frame repeats.
  // A single tile is handled apart because n - 1 would divide by zero.
  for (int64_t i = 0; i < n; ++i) {
    // Rounded share of the span from the first to the last frame.
    picked.push_back(n == 1 ? 0 : (i * (frames - 1) * 2 + (n - 1)) / (2 * (n - 1)));
  }
  return picked;
}

namespace {

// Sheet colours, 0xRRGGBBAA.
constexpr uint32_t kBackground = 0x1E1F22FF;
constexpr uint32_t kBorder = 0x45474DFF;
constexpr uint32_t kText = 0xE8E8E8FF;
constexpr uint32_t kDimText = 0x8E9096FF;
constexpr uint8_t kCheckLight = 0xCC;
constexpr uint8_t kCheckDark = 0x99;

// Clamps the loops to the image, so a rectangle may hang over any edge. The low byte of the colour
// is ignored: pixels are written opaque.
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
  // The scale test must come first, since it guards the remainder against division by zero. Rates
  // that are not whole get three decimals less their trailing zeros, so "29.970" becomes "29.97
  // fps".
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
  // Example: 100 pixels at scale 2 hold (50 + 1) / 6 = 8 characters, so 5 letters and the dots, 94
  // pixels wide. With no room for a letter before the dots the text is dropped. Text that reaches
  // this point is longer than `fit`, so resize() only shortens it.
  if (fit <= 0) return {};
  text.resize(static_cast<size_t>(fit));
  text.append("...");
  return text;
}

// Pixel measures of a sheet. Tiles repeat every tile_w + gap across and every tile_h + caption_h +
// gap down, starting at (margin, grid_top). Check `problem` before using the rest: an early return
// leaves sizes at zero.
struct SheetLayout {
  int32_t unit = 1;  // font scale of the captions
  int32_t margin = 0, gap = 0;
  int32_t cols = 0, rows = 0;
  int32_t tile_w = 0, tile_h = 0;
  int32_t caption_h = 0;
  int32_t grid_top = 0;
  int32_t width = 0;
  // 64 bits wide, so that an oversized sheet can be measured and named in the message before
  // anything is narrowed to 32 bits.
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
  // At least 1, which keeps the clamp of the columns valid and lays out one cell even for no
  // tiles.
  const auto n = static_cast<int32_t>(std::clamp<size_t>(tiles, 1, 1 << 20));
  // A short clip narrows the grid: 3 frames with 4 columns asked for give 3 columns. Rows follow
  // from the tile count, rounded up, and options.rows plays no part here.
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
  // Also catches a negative width, when margins and gaps alone exceed the sheet. For 32 columns at
  // unit 1 the message asks for 24 + 512 + 248 = 784 pixels.
  if (l.tile_w < kMinTileWidth) {
    l.problem = "a sheet " + std::to_string(width) + " pixels wide has no room for " +
                std::to_string(l.cols) + " columns (at least " +
                std::to_string(2 * l.margin + l.cols * kMinTileWidth + (l.cols - 1) * l.gap) +
                " pixels)";
    return l;
  }
  // A tile as high as the picture at the tile's width, but at most twice its width: a very
  // tall picture (1x144, say) is shown narrower inside its tile instead.
  l.tile_h = std::max<int32_t>(
      1, static_cast<int32_t>(std::min<double>(
             2.0 * l.tile_w, std::round(double(l.tile_w) * video.height / video.width))));
  l.caption_h = (4 + kGlyphHeight + 4) * l.unit;
  const int32_t title_scale = l.unit + 1;
  l.grid_top =
      l.margin + kGlyphHeight * title_scale + 5 * l.unit + kGlyphHeight * l.unit + 8 * l.unit;
  // Sixteen tiles of a 1920x1080 clip in 4 columns at the automatic width: the sheet is 1376 wide,
  // tiles are 320x180, captions 30 and grid_top 85, so the height is 85 + 4 * 210 + 3 * 16 + 24 =
  // 997.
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
    // Leaves sheet_ empty for a refused layout. Past this point the height is at most
    // kMaxSheetHeight, so the cast below loses nothing.
    if (!l_.problem.empty()) return;
    sheet_ = RgbaImage(l_.width, static_cast<int32_t>(l_.height), kBackground);
    const int32_t inner = l_.width - 2 * l_.margin;
    const int32_t title_scale = l_.unit + 1;
    // Made ASCII before it is cut, because fit_text() cuts by bytes and could otherwise split a
    // UTF-8 sequence.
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
    // One pixel larger than the tile on each side. It is filled, not outlined, so a picture
    // narrower than its tile has this colour beside it.
    fill_rect(sheet_, x0 - 1, y0 - 1, l_.tile_w + 2, l_.tile_h + 2, kBorder);
    // The picture fills the tile's width, or its height when it is taller than the tile, and
    // is centred across it.
    int32_t fit_w = l_.tile_w;
    // The half pixel allows for tile_h having been rounded, so an ordinary picture keeps the full
    // width. A 1x144 picture in a 160x320 tile would need 23040 rows, so it is drawn lround(320 /
    // 144) = 2 pixels wide.
    if (picture.width > 0 && picture.height > 0 &&
        double(l_.tile_w) * picture.height / picture.width > l_.tile_h + 0.5) {
      fit_w = std::clamp(
          static_cast<int32_t>(std::lround(double(l_.tile_h) * picture.width / picture.height)), 1,
          l_.tile_w);
    }
    const int32_t px = x0 + (l_.tile_w - fit_w) / 2;
    const RgbaImage small = resample_premultiplied(picture, fit_w, l_.tile_h);
    const int32_t square = 8 * l_.unit;
    for (int32_t y = 0; y < l_.tile_h && y0 + y < sheet_.height; ++y) {
      for (int32_t x = 0; x < fit_w && px + x < sheet_.width; ++x) {
        const uint8_t* s = small.at(x, y);
        const int32_t bg = ((x / square + y / square) & 1) != 0 ? kCheckDark : kCheckLight;
        uint8_t* o = sheet_.at(px + x, y0 + y);
        for (int c = 0; c < 3; ++c) {
          // The colour is already multiplied by its alpha, so only the background is weighted,
          // with 127 added for rounding. Colour 100 at alpha 128 over 204 gives 100 + 102 = 202.
          // The cap stops a sum above 255 from wrapping in the byte.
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
    // The number is right-aligned and left out unless three character cells separate it from the
    // time. At unit 1 in a 160 pixel tile, "#1234" takes 29, which leaves 113 for the time.
    if (text_width(when, l_.unit) + 3 * kGlyphAdvance * l_.unit + nw <= l_.tile_w) {
      draw_text(sheet_, x0 + l_.tile_w - nw, ty, number, l_.unit, kDimText);
    }
  }

  // Moves the pixels out, so it must be the last call on a canvas.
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
  // Stops at the shorter list. The grid is sized by `tiles`, so a tile without a picture stays
  // plain background.
  for (size_t i = 0; i < tiles.size() && i < pictures.size(); ++i) {
    canvas.place(i, pictures[i], tiles[i]);
  }
  return canvas.take();
}

int make_contact_sheet(ClipReader& clip, const SheetOptions& options, RgbaImage& sheet,
                       std::vector<SheetTile>& tiles) {
  const ClipVideo& video = clip.video();
  const std::vector<int64_t> picked = sheet_frames(video.frames, options.cols * options.rows);
  SheetCanvas canvas(video, utf8_name(utf8_path(clip.path()).filename()), picked.size(), options);
  // Tested before the first request, so an impossible sheet costs no decoding.
  if (!canvas.problem().empty()) return fail(clip.path(), canvas.problem(), kExitUsage);
  tiles.clear();
  Progress progress("thumbs", options.progress ? static_cast<int64_t>(picked.size()) : 0);
  std::vector<uint8_t> bgra;
  for (size_t i = 0; i < picked.size(); ++i) {
    const int64_t index = picked[i];
    const int32_t r = clip.picture(video.ticks(index), bgra);
    if (r != kResultDone) {
      // Ends the progress display before the error line is printed. `sheet` is still untouched
      // here, while `tiles` holds the frames placed so far.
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
