/* pimbly_compose.cpp — the five colour-mixing functions of the two-layer mode. Arithmetic is on
 * ints with arithmetic shifts; each result keeps its low 8 bits. */
#include "actor_pimbly.h"

#include <algorithm>

namespace {

/* Walks both surfaces row by row at their own pitches, over the area they share; anything
 * but two 32-bit surfaces is left untouched. */
template <typename Mix>
void compose_32(KalVideo* dest, KalVideo* src, Mix mix)
{
    if (dest == nullptr || src == nullptr || kal_video_get_bpp(dest) != 4 ||
        kal_video_get_bpp(src) != 4)
        return;
    const int width = std::min(kal_video_get_width(src), kal_video_get_width(dest));
    const int height = std::min(kal_video_get_height(src), kal_video_get_height(dest));
    auto* d_row = static_cast<uint8_t*>(kal_video_get_pixels(dest));
    auto* s_row = static_cast<const uint8_t*>(kal_video_get_pixels(src));
    const int d_pitch = kal_video_get_pitch(dest);
    const int s_pitch = kal_video_get_pitch(src);
    for (int y = 0; y < height; y++, d_row += d_pitch, s_row += s_pitch) {
        uint8_t* d = d_row;
        const uint8_t* s = s_row;
        for (int x = 0; x < width; x++, d += 4, s += 4) {
            const int d0 = d[0], d1 = d[1], d2 = d[2];
            const int s0 = s[0], s1 = s[1], s2 = s[2];
            int out[3];
            mix(out, d0, d1, d2, s0, s1, s2);
            d[0] = static_cast<uint8_t>(out[0]);
            d[1] = static_cast<uint8_t>(out[1]);
            d[2] = static_cast<uint8_t>(out[2]);
        }
    }
}

} // namespace

void compose_blend1_32_c(KalVideo* dest, KalVideo* src)
{
    compose_32(dest, src, [](int* out, int d0, int d1, int d2, int s0, int s1, int s2) {
        out[0] = s0 + ((d0 - s0) >> 1);
        out[1] = s1 + ((d1 - s1) >> 1);
        out[2] = s2 + ((d2 - s2) >> 1);
    });
}

void compose_blend2_32_c(KalVideo* dest, KalVideo* src)
{
    compose_32(dest, src, [](int* out, int d0, int d1, int, int s0, int s1, int s2) {
        out[0] = s0 + ((d0 * (d0 - s0)) >> 8);
        out[1] = s1 + ((d1 - s1) >> 1);
        out[2] = s2;
    });
}

void compose_blend3_32_c(KalVideo* dest, KalVideo* src)
{
    compose_32(dest, src, [](int* out, int, int d1, int d2, int s0, int s1, int s2) {
        out[0] = s0;
        out[1] = s1 + ((d1 - s1) >> 1);
        out[2] = s2 + (((d2 - s2) * s0) >> 8);
    });
}

void compose_blend4_32_c(KalVideo* dest, KalVideo* src)
{
    compose_32(dest, src, [](int* out, int d0, int d1, int d2, int s0, int s1, int s2) {
        out[0] = s0 + ((d0 * (d0 - s0)) >> 8);
        out[1] = s1 + ((d1 - s1) >> 1);
        out[2] = s2 + (((d2 - s2) * s0) >> 8);
    });
}

void compose_blend5_32_c(KalVideo* dest, KalVideo* src)
{
    compose_32(dest, src, [](int* out, int d0, int d1, int d2, int s0, int s1, int s2) {
        /* Byte 2 is weighted by the new byte 0, which is kept as a byte first. */
        const int b0 = (s0 + ((d0 * (d0 - s0)) >> 8)) & 0xff;
        out[0] = b0;
        out[1] = s1 + (((d1 - s1) * s0) >> 8);
        out[2] = s2 + (((d2 - s2) * b0) >> 8);
    });
}

KalVideoComposeFunc pimbly_compose_for_mode(int color_mode)
{
    switch (color_mode) {
    case 0:
        return compose_blend1_32_c;
    case 2:
        return compose_blend3_32_c;
    case 3:
        return compose_blend4_32_c;
    case 4:
        return compose_blend5_32_c;
    default:
        return compose_blend2_32_c;
    }
}
