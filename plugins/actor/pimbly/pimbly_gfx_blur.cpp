/* pimbly_gfx_blur.cpp — the fade, middle and mid-strange blurs. All three work in place, and
 * the order in which the two blurs visit the pixels is part of their look: each pixel averages
 * itself with three neighbours one row away, some of which the same pass has already blurred.
 *
 * The passes run in blocks of BLOCK pixels computed together. That gives the same bytes as
 * one pixel at a time whenever a row is wider than a block, because then no pixel reads a
 * neighbour inside its own block; narrower pictures take the pixel-by-pixel path. */
#include "pimbly.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int BLOCK = 16;

inline uint8_t average(const uint8_t* p, int i, int row)
{
    return static_cast<uint8_t>((p[i + row] + p[i] + p[i + row + 1] + p[i + row - 1]) >> 2);
}

/* Pixels first .. first + BLOCK − 1 at once; the fixed length lets the compiler vectorise. */
inline void average_block(uint8_t* p, int first, int row)
{
    uint8_t out[BLOCK];
    for (int k = 0; k < BLOCK; k++)
        out[k] = average(p, first + k, row);
    std::memcpy(p + first, out, BLOCK);
}

/* Blurs pixels from .. to (both included, from ≤ to) in increasing order. */
void pass_up(uint8_t* p, int from, int to, int row, bool blocks)
{
    int i = from;
    if (blocks)
        for (; i + BLOCK - 1 <= to; i += BLOCK)
            average_block(p, i, row);
    for (; i <= to; i++)
        p[i] = average(p, i, row);
}

/* Blurs pixels from .. to (both included, from ≥ to) in decreasing order. */
void pass_down(uint8_t* p, int from, int to, int row, bool blocks)
{
    int i = from;
    if (blocks)
        for (; i - BLOCK + 1 >= to; i -= BLOCK)
            average_block(p, i - BLOCK + 1, row);
    for (; i >= to; i--)
        p[i] = average(p, i, row);
}

} // namespace

void _pimb_gfx_blur_fade(PimblyEngine* engine, uint8_t* buf, int amount)
{
    if (kal_cpu_has_mmx())
        return;
    /* max(v − amount, 0) for every byte, what a 256-entry lookup would give; an amount beyond
     * a byte's range darkens no further than 255 does. */
    const uint8_t d = static_cast<uint8_t>(std::clamp(amount, 0, 255));
    const int size = engine->size;
    auto fade = [d](uint8_t v) { return v > d ? static_cast<uint8_t>(v - d) : uint8_t{0}; };
    int i = 0;
    for (; i + BLOCK <= size; i += BLOCK) {
        uint8_t* block = buf + i;
        for (int k = 0; k < BLOCK; k++)
            block[k] = fade(block[k]);
    }
    for (; i < size; i++)
        buf[i] = fade(buf[i]);
}

void _pimb_gfx_blur_middle(PimblyEngine* engine, uint8_t* buf)
{
    if (kal_cpu_has_mmx())
        return;
    const int w = engine->width;
    const int half = engine->size / 2;
    const bool blocks = w > BLOCK;
    pass_up(buf, 0, half - 1, w, blocks);
    pass_down(buf, engine->size - 1, half + 1, -w, blocks);
}

void _pimb_gfx_blur_midstrange(PimblyEngine* engine, uint8_t* buf)
{
    if (kal_cpu_has_mmx())
        return;
    const int w = engine->width;
    const int half = engine->size / 2;
    const bool blocks = w > BLOCK;
    pass_down(buf, half, 1, w, blocks);
    pass_up(buf, half, engine->size - 3, -w, blocks);
}
