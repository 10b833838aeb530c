// Working-image buffers and the overall effects.
//
// Each block has two margin rows above the image and at least two below it, so the blur
// kernels may read one row beyond any source pixel and every loop may run whole groups of 8
// pixels past the last row without bound tests.
#include "img.h"

#include "actor_quenzel.h"
#include "config.h"
#include "loop.h"

#include <kaleon/kaleon.h>
#include <kaleon/large_table.hpp>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace quenzel {

int img_physwidth, img_physheight;
char speed;
int img_width, img_height;
int img_bpl;
int img_chunks;
unsigned char* img_buf;
unsigned char* img_tmp;
unsigned char** img_source;
uint8_t img_rippleshift;

namespace {

unsigned char* pixel_block;
unsigned char* scratch_block;
unsigned char** pointer_block;

// Running colour offset of the anti-fade effect; never reset.
uint8_t shift;

// A surface smaller than this would leave no room for the margins the kernels rely on; the
// host negotiates at least 32 × 32, so only a stray resize event gets here.
constexpr int min_size = 32;

int expansion_factor(char letter) { return letter == 'F' ? 1 : letter == 'M' ? 2 : 4; }

// Speed 'S': rows of the horizontally doubled picture (stride 2B in img_tmp) each become two
// output rows, bottom first, so no row is overwritten before it is read.
void double_rows()
{
    const long stride = 2L * img_bpl;
    for (int r = img_height - 1; r >= 0; --r) {
        const unsigned char* src = img_tmp + r * stride;
        long out = img_physheight - 1 - 2L * (img_height - 1 - r);
        std::memmove(img_tmp + out * stride, src, size_t(img_physwidth));
        if (out >= 1)
            std::memmove(img_tmp + (out - 1) * stride, src, size_t(img_physwidth));
    }
}

// Full-size result of a per-pixel map from the working image: in place of it at 'F', every
// value written twice at the other speeds, and rows doubled at 'S'.
template <typename Map>
unsigned char* expand_mapped(Map map, int* width, int* height, int* bpl)
{
    const long n = 8L * img_chunks;
    if (speed == 'F') {
        for (long k = 0; k < n; ++k)
            img_tmp[k] = map(img_buf[k]);
        *width = img_width;
        *height = img_height;
        *bpl = img_bpl;
        return img_tmp;
    }
    for (long k = 0; k < n; ++k)
        img_tmp[2 * k] = img_tmp[2 * k + 1] = map(img_buf[k]);
    if (speed != 'M')
        double_rows();
    *width = img_physwidth;
    *height = img_physheight;
    *bpl = 2 * img_bpl;
    return img_tmp;
}

} // namespace

void img_resize(QuenzelPrivate* priv, int width, int height)
{
    const char letter = config.cpu_speed[0];
    width = width < min_size ? min_size : width;
    height = height < min_size ? min_size : height;
    if (width == img_physwidth && height == img_physheight && letter == speed && pixel_block)
        return;
    img_cleanup();

    img_physwidth = width;
    img_physheight = height;
    speed = letter;
    img_width = letter == 'F' ? width : (width + 1) / 2;
    img_height = letter == 'F' || letter == 'M' ? height : (height + 1) / 2;
    img_bpl = img_width;
    img_chunks = (img_width * img_height + 7) / 8;

    const int factor = expansion_factor(letter);
    const size_t size = (size_t(img_width) * size_t(img_height + 4) + 7) & ~size_t(7);
    const size_t margin = (2 * size_t(img_bpl) + 7) & ~size_t(7);
    pixel_block = static_cast<unsigned char*>(kal_mem_malloc0(size));
    scratch_block = static_cast<unsigned char*>(kal_mem_malloc0(size * factor));
    // Every frame's blur walks this table; without room for it kal_mem_malloc tries once more
    // and ends the process with its message.
    void* pointers = KN::alloc_large_table(size * sizeof(unsigned char*));
    pointer_block = static_cast<unsigned char**>(
        pointers ? pointers : kal_mem_malloc(size * sizeof(unsigned char*)));
    for (size_t i = 0; i < size; ++i)
        pointer_block[i] = pixel_block + i;

    img_buf = pixel_block + margin;
    img_tmp = scratch_block + factor * margin;
    img_source = pointer_block + margin;
    priv->image = img_buf;
    priv->image_width = img_width;
    priv->image_height = img_height;
    priv->image_bpl = img_bpl;
}

void img_cleanup()
{
    kal_mem_free(pixel_block);
    kal_mem_free(scratch_block);
    kal_mem_free(pointer_block);
    pixel_block = scratch_block = nullptr;
    pointer_block = nullptr;
    img_buf = img_tmp = nullptr;
    img_source = nullptr;
}

void img_copyback()
{
    for (int y = 0; y < img_height; ++y)
        std::memcpy(img_buf + long(y) * img_bpl, img_tmp + long(y) * img_bpl, size_t(img_width));
}

void img_invert()
{
    for (int y = 0; y < img_height; ++y) {
        unsigned char* row = img_buf + long(y) * img_bpl;
        for (int x = 0; x < img_width; ++x)
            row[x] = uint8_t(254 - row[x]);
    }
}

unsigned char* img_expand(int* width, int* height, int* bpl)
{
    if (speed == 'F') {
        *width = img_width;
        *height = img_height;
        *bpl = img_bpl;
        return img_buf;
    }
    loopinterp();
    if (speed != 'M')
        double_rows();
    *width = img_physwidth;
    *height = img_physheight;
    *bpl = 2 * img_bpl;
    return img_tmp;
}

unsigned char* img_bump(int* width, int* height, int* bpl)
{
    // Emboss lit from the upper left: each pixel against the one three rows up, two left.
    const long d = 3L * img_bpl + 2;
    const long end = long(img_height) * img_bpl;
    const bool white = config.signal_color[0] == 'W';
    auto emboss = [&](long k) -> uint8_t {
        if (white && img_buf[k] == 255)
            return 255;
        return uint8_t((img_buf[k] - img_buf[k - d] + 256) >> 1);
    };
    if (speed == 'F') {
        std::memset(img_tmp, 128, size_t(d));
        for (long k = d; k < end; ++k)
            img_tmp[k] = emboss(k);
        *width = img_width;
        *height = img_height;
        *bpl = img_bpl;
        return img_tmp;
    }
    std::memset(img_tmp, 128, size_t(2 * d));
    for (long k = d; k < end; ++k)
        img_tmp[2 * k] = img_tmp[2 * k + 1] = emboss(k);
    if (speed != 'M')
        double_rows();
    *width = img_physwidth;
    *height = img_physheight;
    *bpl = 2 * img_bpl;
    return img_tmp;
}

unsigned char* img_travel(int* width, int* height, int* bpl)
{
    // The offset grows as fast as the fade darkens, so the shown colours hold still.
    const char fade = config.fade_speed[0];
    const int step = fade == 'M' ? 3 : fade == 'N' ? 0 : fade == 'S' ? 1 : 9;
    shift = uint8_t(shift + step);
    const uint8_t offset = shift;
    const bool white = config.signal_color[0] == 'W';
    return expand_mapped(
        [offset, white](uint8_t v) -> uint8_t {
            if (v <= 2)
                return v;
            if (white) {
                if (v == 255)
                    return 255;
                const uint8_t r = uint8_t(v + offset);
                return r == 255 ? 254 : r;
            }
            return uint8_t(v + offset);
        },
        width, height, bpl);
}

unsigned char* img_ripple(int* width, int* height, int* bpl)
{
    uint8_t table[256];
    for (int n = 255; n >= 0; --n) {
        const int a = (128 - std::abs(n - 128)) >> 1;
        table[n] = uint8_t(n + int(a * std::sin((img_rippleshift + n) / 10.0)));
    }
    return expand_mapped([&table](uint8_t v) { return table[v]; }, width, height, bpl);
}

} // namespace quenzel
