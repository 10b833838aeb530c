/* pimbly_gfx_blur.cpp — the fade, middle and mid-strange blurs. All three work in place; the
 * order in which the two blurs visit the pixels is part of their look. */
#include "pimbly.h"

#include <algorithm>

void _pimb_gfx_blur_fade(PimblyEngine* engine, uint8_t* buf, int amount)
{
    if (kal_cpu_has_mmx())
        return;
    /* max(v − amount, 0) for every byte, the same as a 256-entry lookup but vectorisable; an
     * amount beyond a byte's range darkens no further than 255 does. */
    const uint8_t d = static_cast<uint8_t>(std::clamp(amount, 0, 255));
    const int size = engine->size;
    for (int i = 0; i < size; i++)
        buf[i] = buf[i] > d ? static_cast<uint8_t>(buf[i] - d) : 0;
}

void _pimb_gfx_blur_middle(PimblyEngine* engine, uint8_t* buf)
{
    if (kal_cpu_has_mmx())
        return;
    const int w = engine->width;
    const int size = engine->size;
    const int half = size / 2;
    for (int i = 0; i < half; i++)
        buf[i] = static_cast<uint8_t>((buf[i + w] + buf[i] + buf[i + w + 1] + buf[i + w - 1]) >> 2);
    for (int i = size - 1; i > half; i--)
        buf[i] = static_cast<uint8_t>((buf[i - w] + buf[i] + buf[i - w + 1] + buf[i - w - 1]) >> 2);
}

void _pimb_gfx_blur_midstrange(PimblyEngine* engine, uint8_t* buf)
{
    if (kal_cpu_has_mmx())
        return;
    const int w = engine->width;
    const int size = engine->size;
    const int half = size / 2;
    for (int i = half; i >= 1; i--)
        buf[i] = static_cast<uint8_t>((buf[i + w] + buf[i] + buf[i + w + 1] + buf[i + w - 1]) >> 2);
    for (int i = half; i <= size - 3; i++)
        buf[i] = static_cast<uint8_t>((buf[i - w] + buf[i] + buf[i - w + 1] + buf[i - w - 1]) >> 2);
}
