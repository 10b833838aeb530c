/* pimbly_compose.cpp — the five colour-mixing functions of the two-layer mode. Arithmetic is on
 * ints with arithmetic shifts; each result keeps its low 8 bits. */
#include "actor_pimbly.h"

#include <kaleon/parallel.hpp>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace {

static_assert(std::endian::native == std::endian::little,
              "bytes 0, 1, 2 of a pixel are read as the low bits of its 32-bit value");

constexpr int PIXELS = 8;
constexpr int MIN_BAND_ROWS = 32;

/* One pixel: the mix gives the new bytes 0, 1, 2 from the old ones; byte 3 is kept. */
template <typename Mix>
inline uint32_t compose_pixel(uint32_t d, uint32_t s, Mix mix)
{
    int out[3];
    mix(out, static_cast<int>(d & 0xff), static_cast<int>((d >> 8) & 0xff),
        static_cast<int>((d >> 16) & 0xff), static_cast<int>(s & 0xff),
        static_cast<int>((s >> 8) & 0xff), static_cast<int>((s >> 16) & 0xff));
    return (d & 0xff000000u) | static_cast<uint32_t>(out[0] & 0xff) |
           (static_cast<uint32_t>(out[1] & 0xff) << 8) |
           (static_cast<uint32_t>(out[2] & 0xff) << 16);
}

/* height rows of width pixels, the mix applied in place on dest. */
template <typename Mix>
void compose_rows(uint8_t* d_row, int d_pitch, const uint8_t* s_row, int s_pitch, int width,
                  int height, Mix mix)
{
    for (int y = 0; y < height; y++, d_row += d_pitch, s_row += s_pitch) {
        int x = 0;
        for (; x + PIXELS <= width; x += PIXELS) {
            uint32_t d[PIXELS], s[PIXELS], out[PIXELS];
            std::memcpy(d, d_row + 4 * x, sizeof d);
            std::memcpy(s, s_row + 4 * x, sizeof s);
            for (int k = 0; k < PIXELS; k++)
                out[k] = compose_pixel(d[k], s[k], mix);
            std::memcpy(d_row + 4 * x, out, sizeof out);
        }
        for (; x < width; x++) {
            uint32_t d, s;
            std::memcpy(&d, d_row + 4 * x, 4);
            std::memcpy(&s, s_row + 4 * x, 4);
            d = compose_pixel(d, s, mix);
            std::memcpy(d_row + 4 * x, &d, 4);
        }
    }
}

/* Walks both surfaces row by row at their own pitches, over the area they share; anything
 * but two 32-bit surfaces is left untouched. Pixels go PIXELS at a time through local copies,
 * which lets the compiler vectorise without knowing that the surfaces do not overlap. */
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
    /* Each destination row mixes with its own source row alone: rows go in bands over the cores. */
    KN::parallel_bands(height, MIN_BAND_ROWS, [=](int begin, int end) {
        compose_rows(d_row + static_cast<std::ptrdiff_t>(begin) * d_pitch, d_pitch,
                     s_row + static_cast<std::ptrdiff_t>(begin) * s_pitch, s_pitch, width,
                     end - begin, mix);
    });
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
