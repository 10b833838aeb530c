// Choosing a picture by name, fitting it to the working image, and the flash.
#include "bitmap.h"

#include "blur.h"
#include "config.h"
#include "img.h"
#include "quenzel.h"

#include <cstring>

namespace quenzel {

int prevwidth, prevheight, bdx;
int xnum, xdenom, ynum, ydenom, xtrans, ytrans;

namespace {

// The working-pixel aspect the last fit was made for: a cached fit is only valid for it, and a
// surface of twice the width at "Medium CPU" has the same working size as one at "Fast CPU".
int prevfactor;

bool is_stencil_setting(const char* name)
{
    return name && (std::strcmp(name, "Random stencil") == 0 ||
                    std::strcmp(name, "Maybe stencil") == 0);
}

// Makes the cached fit that of picture index on the current working image. The picture is
// scaled to the largest size that fits with its proportions kept on the screen, and centred.
void fit(int index)
{
    const int w = img_width, h = img_height;
    // At "Medium CPU" a working pixel is two screen pixels wide. The speed the buffers were
    // built at decides it: a new cpu_speed setting waits for the next resize.
    const int f = speed == 'M' ? 2 : 1;
    if (w == prevwidth && h == prevheight && index == bdx && f == prevfactor)
        return;
    prevwidth = w;
    prevheight = h;
    bdx = index;
    prevfactor = f;
    const int bw = bitmaps[index].width, bh = bitmaps[index].height;
    if (unsigned(bh) * unsigned(w) * unsigned(f) < unsigned(bw) * unsigned(h)) {
        // Relatively wider than the image: it fills the width.
        xnum = bw;
        xdenom = w;
        xtrans = 0;
        ynum = bw;
        ydenom = f * w;
        ytrans = (h - (bh * f * w) / bw) / 2;
    } else {
        xnum = f * bh;
        xdenom = h;
        xtrans = (w - (bw * h) / (f * bh)) / 2;
        ynum = bh;
        ydenom = h;
        ytrans = 0;
    }
}

inline int bit(const Bitmap& b, int px, int py)
{
    return (b.bits[py * ((b.width + 7) / 8) + px / 8] >> (px % 8)) & 1;
}

} // namespace

int bitmap_index(const char* name)
{
    if (!name)
        return -1;
    if (std::strcmp(name, "Maybe stencil") == 0) {
        // A stencil about one time in five.
        const int r = int(quenzel_random() % 65u);
        return r <= 12 ? r : -1;
    }
    if (std::strncmp(name, "Random ", 7) == 0) {
        // A random flash shows the picture already in use as a random stencil.
        if (is_stencil_setting(config.blur_stencil) && blur_stencil >= 0 &&
            std::strcmp(name, "Random stencil") != 0)
            return blur_stencil;
        return int(quenzel_random() % unsigned(bitmap_count));
    }
    for (int i = 0; i < bitmap_count; ++i)
        if (std::strcmp(bitmaps[i].flash_name, name) == 0 ||
            std::strcmp(bitmaps[i].stencil_name, name) == 0)
            return i;
    return -1;
}

int bitmap_test(int index, int x, int y)
{
    if (index < 0 || index >= bitmap_count || img_width <= 0 || img_height <= 0)
        return 0;
    fit(index);
    const Bitmap& b = bitmaps[index];
    const int px = ((x - xtrans) * xnum) / xdenom;
    const int py = ((y - ytrans) * ynum) / ydenom;
    if (px < 0 || py < 0 || px >= b.width || py >= b.height)
        return 0;
    return bit(b, px, py);
}

void bitmap_flash(int index)
{
    if (index < 0 || index >= bitmap_count || img_height <= 0 || img_width <= 0)
        return;
    for (int y = 0; y < img_height; ++y) {
        unsigned char* row = img_buf + long(y) * img_bpl;
        for (int x = 0; x < img_width; ++x)
            if (bitmap_test(index, x, y))
                row[x] = 160;
    }
}

const char* bitmap_flash_name(int i)
{
    static const char* const extra[] = {"Random flash", "Full flash", "Invert flash"};
    if (i == 0)
        return "No flash";
    if (i >= 1 && i <= bitmap_count)
        return bitmaps[i - 1].flash_name;
    if (i > bitmap_count && i <= bitmap_count + 3)
        return extra[i - bitmap_count - 1];
    return nullptr;
}

const char* bitmap_stencil_name(int i)
{
    static const char* const extra[] = {"Random stencil", "Maybe stencil"};
    if (i == 0)
        return "No stencil";
    if (i >= 1 && i <= bitmap_count)
        return bitmaps[i - 1].stencil_name;
    if (i > bitmap_count && i <= bitmap_count + 2)
        return extra[i - bitmap_count - 1];
    return nullptr;
}

} // namespace quenzel
