// Text targets: a string rasterised with FreeType, each lit pixel receiving targets in
// proportion to its brightness.
#pragma once

#include <kaleon/kaleon.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>

namespace swarmel {

extern FT_Library ftLibrary;
extern FT_Face ftFace;

// Loads font.pfb from the data folder at 25 pixels; false (logged) when it cannot.
bool initFontRasterizer();
void destroyFontRasterizer();
// The first min(length, ptsNum / 50) characters of text as targets; nothing changes when the
// font is not loaded or no character fits.
void loadString(const char* text);
// An 8-bit bitmap of text (grey levels), or null when nothing could be drawn.
KalVideo* rasteriseText(FT_Face face, const std::string& text);
// Targets from the bitmap's lit pixels; false (targets unchanged) when none is lit.
bool generateTextParticles(KalVideo* bitmap);

} // namespace swarmel
