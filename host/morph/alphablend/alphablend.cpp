/*
 * Cross-fades two surfaces into a third and wraps that kernel as a loadable morph plug-in. One
 * rounded weight, computed from the progress, drives both halves: alphablend_apply mixes the
 * pixels and alphablend_palette picks a palette with the same half-way test. The callbacks only
 * forward to these two functions and keep no state between frames. Defining KALEON_MORPH_NO_ENTRY
 * leaves just the kernel, so it can be linked beside another morph without a second
 * get_plugin_info.
 */
#include "alphablend.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

int alphablend_weight(float progress)
{
    const float p = std::clamp(progress, 0.0f, 1.0f);
    // Rounds to the nearest step: 0.5 gives 128, and 0.37 gives 94.72, so 95.
    return static_cast<int>(std::lround(p * 256.0f));
}

namespace {

uint8_t* row(KalVideo* video, int y)
{
    // The row number is widened before the multiplication, so the byte offset is not computed in
    // int. Rows are pitch bytes apart, which may be more than the pixels fill.
    return static_cast<uint8_t*>(kal_video_get_pixels(video)) +
           static_cast<ptrdiff_t>(y) * kal_video_get_pitch(video);
}

// Byte-wise blend; written plainly so that the compiler vectorises it.
void blend_bytes(uint8_t* __restrict out, const uint8_t* __restrict a, const uint8_t* __restrict b,
                 size_t n, unsigned int w)
{
    // The two weights add up to 256, so the shift by 8 returns a byte unchanged when w is 0 or
    // 256. In between the result is truncated: 0 and 200 at w = 128 give 25600 >> 8 = 100. The
    // __restrict pointers require that out overlaps neither input.
    const unsigned int v = 256 - w;
    for (size_t i = 0; i < n; i++)
        out[i] = static_cast<uint8_t>((a[i] * v + b[i] * w) >> 8);
}

void blend_565(uint16_t* out, const uint16_t* a, const uint16_t* b, size_t n, unsigned int w)
{
    const unsigned int v = 256 - w;
    for (size_t i = 0; i < n; i++) {
        // Each field is unpacked before it is weighted, so no carry from one colour can spill into
        // its neighbour.
        const unsigned int r = (((a[i] >> 11) & 31) * v + ((b[i] >> 11) & 31) * w) >> 8;
        const unsigned int g = (((a[i] >> 5) & 63) * v + ((b[i] >> 5) & 63) * w) >> 8;
        const unsigned int bl = ((a[i] & 31) * v + (b[i] & 31) * w) >> 8;
        out[i] = static_cast<uint16_t>(r << 11 | g << 5 | bl);
    }
}

} // namespace

void alphablend_apply(float progress, KalVideo* dest, KalVideo* src1, KalVideo* src2)
{
    // Only the area common to all three surfaces is written; pixels of dest beyond it keep their
    // old values.
    const int width = std::min({kal_video_get_width(dest), kal_video_get_width(src1),
                                kal_video_get_width(src2)});
    const int height = std::min({kal_video_get_height(dest), kal_video_get_height(src1),
                                 kal_video_get_height(src2)});
    const int bpp = kal_video_get_bpp(dest);
    if (width <= 0 || height <= 0 || bpp != kal_video_get_bpp(src1) ||
        bpp != kal_video_get_bpp(src2))
        return;
    const unsigned int w = static_cast<unsigned int>(alphablend_weight(progress));
    // bpp counts bytes per pixel here, not bits.
    const size_t row_bytes = static_cast<size_t>(width) * bpp;

    for (int y = 0; y < height; y++) {
        uint8_t* out = row(dest, y);
        const uint8_t* a = row(src1, y);
        const uint8_t* b = row(src2, y);
        if (bpp == 1) {
            std::memmove(out, w < 128 ? a : b, row_bytes);
        } else if (bpp == 2) {
            // The fixed size bounds the stack use whatever the width: a row of 5000 pixels takes
            // one chunk of 4096 and one of 904.
            uint16_t ra[4096], rb[4096], ro[4096];
            // Work in chunks so that unaligned rows are read safely.
            for (size_t x = 0; x < static_cast<size_t>(width); x += 4096) {
                const size_t n = std::min<size_t>(4096, static_cast<size_t>(width) - x);
                std::memcpy(ra, a + x * 2, n * 2);
                std::memcpy(rb, b + x * 2, n * 2);
                blend_565(ro, ra, rb, n, w);
                std::memcpy(out + x * 2, ro, n * 2);
            }
        } else {
            blend_bytes(out, a, b, row_bytes, w);
        }
    }
}

void alphablend_palette(float progress, KalPalette* dest, KalVideo* src1, KalVideo* src2)
{
    // Must keep the threshold used for 8-bit rows in alphablend_apply, or indices of one picture
    // would be shown through the palette of the other.
    KalPalette* chosen = kal_video_get_palette(alphablend_weight(progress) < 128 ? src1 : src2);
    if (dest && chosen)
        kal_palette_copy(dest, chosen);
}

#ifndef KALEON_MORPH_NO_ENTRY
namespace {

int morph_init(KalPluginData*) { return 1; }
void morph_cleanup(KalPluginData*) {}
int morph_events(KalPluginData*, KalEventQueue* events)
{
    KalEvent event;
    while (kal_event_queue_poll(events, &event)) {
    }
    return 1;
}
void morph_palette(KalPluginData*, float progress, KalAudio*, KalPalette* dest, KalVideo* src1,
                   KalVideo* src2)
{
    alphablend_palette(progress, dest, src1, src2);
}
void morph_apply(KalPluginData*, float progress, KalAudio*, KalVideo* dest, KalVideo* src1,
                 KalVideo* src2)
{
    alphablend_apply(progress, dest, src1, src2);
}

const KalMorphCallbacks morph_callbacks = {morph_palette, morph_apply, nullptr,
                                           {static_cast<KalVideoDepth>(KAL_VIDEO_DEPTH_8BIT | KAL_VIDEO_DEPTH_16BIT | KAL_VIDEO_DEPTH_24BIT | KAL_VIDEO_DEPTH_32BIT), {}}};
const KalPluginInfo morph_info = {
    KAL_PLUGIN_KIND_MORPH, "alphablend", "Alpha blend", "The kaleon developers", "0.5",
    "Cross-fades the first picture into the second",
    "Mixes the two pictures with a weight that follows the progress.", KAL_PLUGIN_LICENSE_LGPL,
    nullptr, morph_init, morph_cleanup, morph_events, nullptr, {.morph = &morph_callbacks}};

} // namespace

extern "C" KAL_PLUGIN_EXPORT const int __kn_plugin_kaleon_api_version = KAL_PLUGIN_API_VERSION;
extern "C" KAL_PLUGIN_EXPORT const KalPluginInfo* get_plugin_info(void) { return &morph_info; }
#endif
