/* pimbly_gfx_blur.cpp — the fade, middle and mid-strange blurs. All three work in place, and
 * the order in which the two blurs visit the pixels is part of their look: each pixel averages
 * itself with three neighbours one row away, some of which the same pass has already blurred.
 *
 * The passes run in blocks of BLOCK pixels computed together. That gives the same bytes as
 * one pixel at a time whenever a row is wider than a block, because then no pixel reads a
 * neighbour inside its own block; narrower pictures take the pixel-by-pixel path. */
#include "pimbly.h"

#include <kaleon/parallel.hpp>

#include <algorithm>
#include <cstring>

namespace {

constexpr int BLOCK = 16;
constexpr int MIN_SPLIT_PIXELS = 1 << 15;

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

/* Runs the two halves of a blur on two cores when there are two and the picture is big
 * enough to repay a thread. */
bool split_worthwhile(const PimblyEngine* engine)
{
    return KN::parallel_band_limit() > 1 && engine->size >= MIN_SPLIT_PIXELS &&
           engine->width > BLOCK;
}

template <typename Upper, typename Lower>
void side_by_side(Upper upper, Lower lower)
{
    KN::parallel_bands(2, 1, [&](int begin, int) {
        if (begin == 0)
            upper();
        else
            lower();
    });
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
    /* The halves meet only within a row of the middle: the upper pass there reads the lower
     * half unblurred, the lower pass then reads the upper half blurred. Away from it both run
     * at once; the seam follows in the order of one pass. */
    const int upper_end = half - w - 1;      /* reads up to half, which the lower pass keeps */
    const int lower_end = half + w + 2;      /* reads down to half + 1, which the upper keeps */
    if (!split_worthwhile(engine) || upper_end < 0 || lower_end > engine->size - 1) {
        pass_up(buf, 0, half - 1, w, blocks);
        pass_down(buf, engine->size - 1, half + 1, -w, blocks);
        return;
    }
    side_by_side([&] { pass_up(buf, 0, upper_end, w, blocks); },
                 [&] { pass_down(buf, engine->size - 1, lower_end, -w, blocks); });
    pass_up(buf, upper_end + 1, half - 1, w, blocks);
    pass_down(buf, lower_end - 1, half + 1, -w, blocks);
}

void _pimb_gfx_blur_midstrange(PimblyEngine* engine, uint8_t* buf)
{
    if (kal_cpu_has_mmx())
        return;
    const int w = engine->width;
    const int half = engine->size / 2;
    const bool blocks = w > BLOCK;
    /* Both passes start at the middle: the upper one reads the lower half unblurred there,
     * the lower one needs the upper's first row blurred. Once that row is done the rest of
     * the two passes touch disjoint pixels. */
    const int head_end = half - w - 2; /* the upper pass's first row and a pixel */
    if (!split_worthwhile(engine) || head_end <= 1 || half + w + 2 > engine->size - 3) {
        pass_down(buf, half, 1, w, blocks);
        pass_up(buf, half, engine->size - 3, -w, blocks);
        return;
    }
    pass_down(buf, half, head_end, w, blocks);
    side_by_side([&] { pass_down(buf, head_end - 1, 1, w, blocks); },
                 [&] { pass_up(buf, half, engine->size - 3, -w, blocks); });
}
