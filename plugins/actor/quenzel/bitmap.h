// Flash and stencil pictures: a flash is stamped into the working image on a beat; a stencil
// is the area of the working image the blur motion leaves in place. Each of the thirteen
// monochrome pictures serves as both, under two names ("Tux flash", "Tux stencil").
#pragma once

#include <cstdint>

namespace quenzel {

/** One picture: rows top to bottom, (width + 7) / 8 bytes each, pixel x in bit x % 8. */
struct Bitmap {
    const char* flash_name;
    const char* stencil_name;
    int width;
    int height;
    const uint8_t* bits;
};

constexpr int bitmap_count = 13;
// Drawn at build time from the descriptions in pictures/draw_pictures.cpp.
extern const Bitmap bitmaps[bitmap_count];

// The picture a flash or stencil setting names, 0..12, or -1 for none. "Maybe stencil" and
// names beginning "Random " draw at random.
int bitmap_index(const char* name);
// Whether working pixel (x, y) lies inside picture index fitted to the working image.
int bitmap_test(int index, int x, int y);
// Stamps picture index into the working image at level 160, which "Melt" leaves in place.
void bitmap_flash(int index);

// 0 "No flash", 1..13 the pictures, 14 "Random flash", 15 "Full flash", 16 "Invert flash".
const char* bitmap_flash_name(int i);
// 0 "No stencil", 1..13 the pictures, 14 "Random stencil", 15 "Maybe stencil".
const char* bitmap_stencil_name(int i);

// The last fit: working size, picture, and the scale and offset that map a working pixel to a
// picture pixel, px = ((x - xtrans) * xnum) / xdenom and likewise for y.
extern int prevwidth, prevheight, bdx;
extern int xnum, xdenom, ynum, ydenom, xtrans, ytrans;

} // namespace quenzel
