// A 5 × 7 pixel font for labels and the player's help: digits, lower-case letters and a few
// signs. Characters without a glyph leave a space.
#ifndef KALEON_TOOLS_FONT_HPP
#define KALEON_TOOLS_FONT_HPP

#include <functional>
#include <string>

namespace kaleon_cli {

inline constexpr int kGlyphWidth = 5;
inline constexpr int kGlyphHeight = 7;
inline constexpr int kGlyphAdvance = kGlyphWidth + 1;

// Calls plot(x, y) for every inked pixel of text set from (0, 0), each pixel a scale × scale
// block; upper-case letters are shown as lower-case ones.
void text_pixels(const std::string& text, int scale, const std::function<void(int, int)>& plot);

} // namespace kaleon_cli

#endif
