// A built-in 5 x 7 bitmap font for printable ASCII, drawn into RGBA pictures at whole-number
// scales.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cli/png_out.h"

namespace qdx::cli {

inline constexpr int32_t kGlyphWidth = 5;
inline constexpr int32_t kGlyphHeight = 7;
inline constexpr int32_t kGlyphAdvance = 6;  // glyph plus one column of space

// Seven rows of the glyph, top first, bit 4 the leftmost column. Characters outside printable
// ASCII get the glyph of '?'.
const uint8_t* glyph_rows(char c);

// The text with every character outside printable ASCII made one '?': a UTF-8 sequence (a lead
// byte and its continuation bytes) becomes a single '?', so that one character takes one glyph
// and texts can be measured and cut by bytes.
std::string printable_ascii(std::string_view utf8);

// Width in pixels of `text` drawn at `scale` (no trailing space column).
int32_t text_width(std::string_view text, int32_t scale);

// Draws `text` with its top-left corner at (x, y) in the colour 0xRRGGBBAA blended by its
// alpha; whatever falls outside the picture is clipped.
void draw_text(RgbaImage& image, int32_t x, int32_t y, std::string_view text, int32_t scale,
               uint32_t rgba);

}  // namespace qdx::cli
