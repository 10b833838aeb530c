/* pimbly_compose.cpp — the five colour-mixing functions of the two-layer mode, as compose
 * functions for a blit and as one pass that reads both 8-bit layers through their palettes
 * (plain and with AVX2, the same bytes). Arithmetic is on ints with arithmetic shifts; each
 * result keeps its low 8 bits. */
#include "actor_pimbly.h"

#include <kaleon/parallel.hpp>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define PIMBLY_HAVE_AVX2 1
#endif

namespace {

static_assert(std::endian::native == std::endian::little,
              "bytes 0, 1, 2 of a pixel are read as the low bits of its 32-bit value");

constexpr int PIXELS = 8;
constexpr int MIN_BAND_ROWS = 32;

/* The five mixes, each written once for ints and for vectors of ints: bytes 0, 1, 2 of the
 * destination and of the source pixel in, the new bytes 0, 1, 2 out (their low 8 bits count).
 * Operands are taken by reference: a vector passed by value from the AVX2 loop would change the
 * ABI of a function built without AVX, which clang refuses. */
#define PIMBLY_MIX static inline __attribute__((always_inline)) void
struct Blend1 {
    template <typename V>
    PIMBLY_MIX mix(V* out, const V& d0, const V& d1, const V& d2,
                   const V& s0, const V& s1, const V& s2)
    {
        out[0] = s0 + ((d0 - s0) >> 1);
        out[1] = s1 + ((d1 - s1) >> 1);
        out[2] = s2 + ((d2 - s2) >> 1);
    }
};
struct Blend2 {
    template <typename V>
    PIMBLY_MIX mix(V* out, const V& d0, const V& d1, const V&,
                   const V& s0, const V& s1, const V& s2)
    {
        out[0] = s0 + ((d0 * (d0 - s0)) >> 8);
        out[1] = s1 + ((d1 - s1) >> 1);
        out[2] = s2;
    }
};
struct Blend3 {
    template <typename V>
    PIMBLY_MIX mix(V* out, const V&, const V& d1, const V& d2,
                   const V& s0, const V& s1, const V& s2)
    {
        out[0] = s0;
        out[1] = s1 + ((d1 - s1) >> 1);
        out[2] = s2 + (((d2 - s2) * s0) >> 8);
    }
};
struct Blend4 {
    template <typename V>
    PIMBLY_MIX mix(V* out, const V& d0, const V& d1, const V& d2,
                   const V& s0, const V& s1, const V& s2)
    {
        out[0] = s0 + ((d0 * (d0 - s0)) >> 8);
        out[1] = s1 + ((d1 - s1) >> 1);
        out[2] = s2 + (((d2 - s2) * s0) >> 8);
    }
};
struct Blend5 {
    template <typename V>
    PIMBLY_MIX mix(V* out, const V& d0, const V& d1, const V& d2,
                   const V& s0, const V& s1, const V& s2)
    {
        /* Byte 2 is weighted by the new byte 0, which is kept as a byte first. */
        const V b0 = (s0 + ((d0 * (d0 - s0)) >> 8)) & 0xff;
        out[0] = b0;
        out[1] = s1 + (((d1 - s1) * s0) >> 8);
        out[2] = s2 + (((d2 - s2) * b0) >> 8);
    }
};
#undef PIMBLY_MIX

/* One pixel: the mix gives the new bytes 0, 1, 2 from the old ones; byte 3 is kept. */
template <typename Blend>
inline uint32_t compose_pixel(uint32_t d, uint32_t s)
{
    int out[3];
    Blend::mix(out, static_cast<int>(d & 0xff), static_cast<int>((d >> 8) & 0xff),
               static_cast<int>((d >> 16) & 0xff), static_cast<int>(s & 0xff),
               static_cast<int>((s >> 8) & 0xff), static_cast<int>((s >> 16) & 0xff));
    return (d & 0xff000000u) | static_cast<uint32_t>(out[0] & 0xff) |
           (static_cast<uint32_t>(out[1] & 0xff) << 8) |
           (static_cast<uint32_t>(out[2] & 0xff) << 16);
}

/* height rows of width pixels, the mix applied in place on dest. */
template <typename Blend>
void compose_rows(uint8_t* d_row, int d_pitch, const uint8_t* s_row, int s_pitch, int width,
                  int height)
{
    for (int y = 0; y < height; y++, d_row += d_pitch, s_row += s_pitch) {
        int x = 0;
        for (; x + PIXELS <= width; x += PIXELS) {
            uint32_t d[PIXELS], s[PIXELS], out[PIXELS];
            std::memcpy(d, d_row + 4 * x, sizeof d);
            std::memcpy(s, s_row + 4 * x, sizeof s);
            for (int k = 0; k < PIXELS; k++)
                out[k] = compose_pixel<Blend>(d[k], s[k]);
            std::memcpy(d_row + 4 * x, out, sizeof out);
        }
        for (; x < width; x++) {
            uint32_t d, s;
            std::memcpy(&d, d_row + 4 * x, 4);
            std::memcpy(&s, s_row + 4 * x, 4);
            d = compose_pixel<Blend>(d, s);
            std::memcpy(d_row + 4 * x, &d, 4);
        }
    }
}

/* Walks both surfaces row by row at their own pitches, over the area they share; anything
 * but two 32-bit surfaces is left untouched. Pixels go PIXELS at a time through local copies,
 * which lets the compiler vectorise without knowing that the surfaces do not overlap. */
template <typename Blend>
void compose_32(KalVideo* dest, KalVideo* src)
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
        compose_rows<Blend>(d_row + static_cast<std::ptrdiff_t>(begin) * d_pitch, d_pitch,
                            s_row + static_cast<std::ptrdiff_t>(begin) * s_pitch, s_pitch, width,
                            end - begin);
    });
}

/* The two layers' row through their colour tables, then mixed: the lower colour is the
 * destination, the upper the source, as a copy of the lower layer and a mix of the upper one
 * over it would give. */
template <typename Blend>
void mix_layers_row_reference(uint8_t* dest, const uint8_t* lower, const uint8_t* upper,
                              int width, const uint32_t* lut_lower, const uint32_t* lut_upper)
{
    for (int x = 0; x < width; x++) {
        const uint32_t p = compose_pixel<Blend>(lut_lower[lower[x]], lut_upper[upper[x]]);
        std::memcpy(dest + 4 * x, &p, 4);
    }
}

#ifdef PIMBLY_HAVE_AVX2
/* Eight pixels at once: the colours gathered from the tables, the mix on eight ints per byte
 * position, which is the int arithmetic of one pixel lane by lane. */
using Ints8 = int __attribute__((vector_size(32)));

template <typename Blend>
__attribute__((target("avx2"))) void mix_layers_row_avx2(uint8_t* dest, const uint8_t* lower,
                                                         const uint8_t* upper, int width,
                                                         const uint32_t* lut_lower,
                                                         const uint32_t* lut_upper)
{
    const auto* low_table = reinterpret_cast<const int*>(lut_lower);
    const auto* up_table = reinterpret_cast<const int*>(lut_upper);
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m256i li = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(lower + x)));
        const __m256i ui = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(upper + x)));
        const auto d = reinterpret_cast<Ints8>(_mm256_i32gather_epi32(low_table, li, 4));
        const auto s = reinterpret_cast<Ints8>(_mm256_i32gather_epi32(up_table, ui, 4));
        Ints8 out[3];
        Blend::mix(out, d & 0xff, (d >> 8) & 0xff, (d >> 16) & 0xff, s & 0xff, (s >> 8) & 0xff,
                   (s >> 16) & 0xff);
        const Ints8 p = (d & static_cast<int>(0xff000000u)) | (out[0] & 0xff) |
                        ((out[1] & 0xff) << 8) | ((out[2] & 0xff) << 16);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dest + 4 * x), reinterpret_cast<__m256i>(p));
    }
    mix_layers_row_reference<Blend>(dest + 4 * x, lower + x, upper + x, width - x, lut_lower,
                                    lut_upper);
}
#endif

struct MixKernels {
    KalVideoComposeFunc compose;
    PimblyMixRow reference;
    PimblyMixRow avx2;
};

template <typename Blend>
constexpr MixKernels kernels_of(KalVideoComposeFunc compose)
{
#ifdef PIMBLY_HAVE_AVX2
    return {compose, mix_layers_row_reference<Blend>, mix_layers_row_avx2<Blend>};
#else
    return {compose, mix_layers_row_reference<Blend>, nullptr};
#endif
}

} // namespace

void compose_blend1_32_c(KalVideo* dest, KalVideo* src)
{
    compose_32<Blend1>(dest, src);
}

void compose_blend2_32_c(KalVideo* dest, KalVideo* src)
{
    compose_32<Blend2>(dest, src);
}

void compose_blend3_32_c(KalVideo* dest, KalVideo* src)
{
    compose_32<Blend3>(dest, src);
}

void compose_blend4_32_c(KalVideo* dest, KalVideo* src)
{
    compose_32<Blend4>(dest, src);
}

void compose_blend5_32_c(KalVideo* dest, KalVideo* src)
{
    compose_32<Blend5>(dest, src);
}

namespace {

/* By "color_mode": 0, 2, 3, 4 pick blend 1, 3, 4, 5; any other value blend 2. */
const MixKernels& kernels_for_mode(int color_mode)
{
    static const MixKernels table[] = {
        kernels_of<Blend1>(compose_blend1_32_c), kernels_of<Blend2>(compose_blend2_32_c),
        kernels_of<Blend3>(compose_blend3_32_c), kernels_of<Blend4>(compose_blend4_32_c),
        kernels_of<Blend5>(compose_blend5_32_c)};
    return table[color_mode >= 0 && color_mode <= 4 ? color_mode : 1];
}

} // namespace

KalVideoComposeFunc pimbly_compose_for_mode(int color_mode)
{
    return kernels_for_mode(color_mode).compose;
}

PimblyMixRow pimbly_mix_row_reference(int color_mode)
{
    return kernels_for_mode(color_mode).reference;
}

PimblyMixRow pimbly_mix_row_avx2(int color_mode)
{
#ifdef PIMBLY_HAVE_AVX2
    static const bool available = __builtin_cpu_supports("avx2");
    return available ? kernels_for_mode(color_mode).avx2 : nullptr;
#else
    (void)color_mode;
    return nullptr;
#endif
}

PimblyMixRow pimbly_mix_row(int color_mode)
{
    const PimblyMixRow fast = pimbly_mix_row_avx2(color_mode);
    return fast ? fast : pimbly_mix_row_reference(color_mode);
}

void pimbly_palette_lut(KalPalette* palette, uint32_t lut[256])
{
    const KalColor* colours = palette ? kal_palette_get_colors(palette) : nullptr;
    const int size = colours ? kal_palette_get_size(palette) : 0;
    for (int i = 0; i < 256; i++) {
        if (!colours)
            lut[i] = 0xff000000u | (static_cast<uint32_t>(i) * 0x010101u);
        else if (i < size)
            lut[i] = 0xff000000u | (static_cast<uint32_t>(colours[i].r) << 16) |
                     (static_cast<uint32_t>(colours[i].g) << 8) | colours[i].b;
        else
            lut[i] = 0xff000000u;
    }
}

bool pimbly_mix_layers(KalVideo* dest, KalVideo* lower, KalVideo* upper,
                       const uint32_t lut_lower[256], const uint32_t lut_upper[256],
                       int color_mode)
{
    if (dest == nullptr || lower == nullptr || upper == nullptr ||
        kal_video_get_bpp(dest) != 4 || kal_video_get_bpp(lower) != 1 ||
        kal_video_get_bpp(upper) != 1)
        return false;
    const int width = std::min({kal_video_get_width(dest), kal_video_get_width(lower),
                                kal_video_get_width(upper)});
    const int height = std::min({kal_video_get_height(dest), kal_video_get_height(lower),
                                 kal_video_get_height(upper)});
    auto* d = static_cast<uint8_t*>(kal_video_get_pixels(dest));
    const auto* lo = static_cast<const uint8_t*>(kal_video_get_pixels(lower));
    const auto* up = static_cast<const uint8_t*>(kal_video_get_pixels(upper));
    const std::ptrdiff_t d_pitch = kal_video_get_pitch(dest);
    const std::ptrdiff_t lo_pitch = kal_video_get_pitch(lower);
    const std::ptrdiff_t up_pitch = kal_video_get_pitch(upper);
    const PimblyMixRow row = pimbly_mix_row(color_mode);
    /* Each destination row comes from its own two layer rows alone. */
    KN::parallel_bands(height, MIN_BAND_ROWS, [&](int begin, int end) {
        for (int y = begin; y < end; y++)
            row(d + y * d_pitch, lo + y * lo_pitch, up + y * up_pitch, width, lut_lower,
                lut_upper);
    });
    return true;
}
