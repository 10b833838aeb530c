// Depth conversion. Kernels are looked up once per call in a table of (source, destination)
// depth → row kernel; pairs without a fast path go through the generic per-pixel kernel.
#include "video/video_internal.hpp"

#include <cstring>

namespace KN {

namespace {

int depth_index(KalVideoDepth d)
{
    switch (d) {
    case KAL_VIDEO_DEPTH_8BIT: return 0;
    case KAL_VIDEO_DEPTH_16BIT: return 1;
    case KAL_VIDEO_DEPTH_24BIT: return 2;
    case KAL_VIDEO_DEPTH_32BIT: return 3;
    default: return -1;
    }
}

// Bits of RGB565 widened by repeating their top bits, so 31 → 255 and 63 → 255.
inline uint32_t expand_565(uint16_t v)
{
    uint32_t r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
    return 0xff000000u | (((r << 3) | (r >> 2)) << 16) | (((g << 2) | (g >> 4)) << 8) |
           ((b << 3) | (b >> 2));
}

inline uint16_t pack_565(uint32_t argb)
{
    return static_cast<uint16_t>(((argb >> 8) & 0xf800) | ((argb >> 5) & 0x07e0) |
                                 ((argb >> 3) & 0x001f));
}

// Reads pixel i of a row of depth index D as 0xAARRGGBB (alpha 255 unless the source is 32-bit).
template <int D>
inline uint32_t read_pixel(const uint8_t* row, int i, const uint32_t* lut)
{
    if constexpr (D == 0) {
        return lut[row[i]];
    } else if constexpr (D == 1) {
        uint16_t v;
        std::memcpy(&v, row + 2 * i, 2);
        return expand_565(v);
    } else if constexpr (D == 2) {
        const uint8_t* p = row + 3 * i;
        return 0xff000000u | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
    } else {
        uint32_t v;
        std::memcpy(&v, row + 4 * i, 4);
        return v;
    }
}

template <int D>
inline void write_pixel(uint8_t* row, int i, uint32_t argb)
{
    if constexpr (D == 0) {
        row[i] = video_grey((argb >> 16) & 0xff, (argb >> 8) & 0xff, argb & 0xff);
    } else if constexpr (D == 1) {
        uint16_t v = pack_565(argb);
        std::memcpy(row + 2 * i, &v, 2);
    } else if constexpr (D == 2) {
        uint8_t* p = row + 3 * i;
        p[0] = static_cast<uint8_t>(argb);
        p[1] = static_cast<uint8_t>(argb >> 8);
        p[2] = static_cast<uint8_t>(argb >> 16);
    } else {
        std::memcpy(row + 4 * i, &argb, 4);
    }
}

template <int S, int D>
void convert_row(uint8_t* dst, const uint8_t* src, int width, const uint32_t* lut)
{
    for (int i = 0; i < width; ++i)
        write_pixel<D>(dst, i, read_pixel<S>(src, i, lut));
}

// 32-bit output is always opaque.
template <int S>
void convert_row_to_32(uint8_t* dst, const uint8_t* src, int width, const uint32_t* lut)
{
    for (int i = 0; i < width; ++i)
        write_pixel<3>(dst, i, read_pixel<S>(src, i, lut) | 0xff000000u);
}

template <int Bytes>
void copy_row(uint8_t* dst, const uint8_t* src, int width, const uint32_t*)
{
    std::memmove(dst, src, static_cast<std::size_t>(width) * Bytes);
}

// The 8 → 32 fast path: one table load per pixel.
void convert_row_8_32(uint8_t* dst, const uint8_t* src, int width, const uint32_t* lut)
{
    auto* out = reinterpret_cast<uint32_t*>(dst);
    if (reinterpret_cast<uintptr_t>(dst) % alignof(uint32_t) == 0) {
        for (int i = 0; i < width; ++i)
            out[i] = lut[src[i]];
    } else {
        convert_row_to_32<0>(dst, src, width, lut);
    }
}

// Every pair of a depth index and a kernel name; the generic kernel serves the pairs not here.
struct FastPath {
    int src, dst;
    RowKernel kernel;
};
constexpr FastPath kFastPaths[] = {
    {0, 0, copy_row<1>},           {1, 1, copy_row<2>},
    {2, 2, copy_row<3>},           {3, 3, copy_row<4>},
    {0, 3, convert_row_8_32},      {1, 3, convert_row_to_32<1>},
    {2, 3, convert_row_to_32<2>},  {3, 2, convert_row<3, 2>},
    {3, 1, convert_row<3, 1>},     {2, 1, convert_row<2, 1>},
    {3, 0, convert_row<3, 0>},     {0, 2, convert_row<0, 2>},
};

uint32_t read_generic(int depth, const uint8_t* row, int i, const uint32_t* lut)
{
    switch (depth) {
    case 0: return read_pixel<0>(row, i, lut);
    case 1: return read_pixel<1>(row, i, lut);
    case 2: return read_pixel<2>(row, i, lut);
    default: return read_pixel<3>(row, i, lut);
    }
}

void write_generic(int depth, uint8_t* row, int i, uint32_t argb)
{
    switch (depth) {
    case 0: write_pixel<0>(row, i, argb); break;
    case 1: write_pixel<1>(row, i, argb); break;
    case 2: write_pixel<2>(row, i, argb); break;
    default: write_pixel<3>(row, i, argb | 0xff000000u); break;
    }
}

template <int S, int D>
void generic_row(uint8_t* dst, const uint8_t* src, int width, const uint32_t* lut)
{
    for (int i = 0; i < width; ++i)
        write_generic(D, dst, i, read_generic(S, src, i, lut));
}

constexpr RowKernel kGeneric[4][4] = {
    {generic_row<0, 0>, generic_row<0, 1>, generic_row<0, 2>, generic_row<0, 3>},
    {generic_row<1, 0>, generic_row<1, 1>, generic_row<1, 2>, generic_row<1, 3>},
    {generic_row<2, 0>, generic_row<2, 1>, generic_row<2, 2>, generic_row<2, 3>},
    {generic_row<3, 0>, generic_row<3, 1>, generic_row<3, 2>, generic_row<3, 3>},
};

} // namespace

RowKernel video_row_kernel(KalVideoDepth src, KalVideoDepth dst)
{
    int s = depth_index(src), d = depth_index(dst);
    if (s < 0 || d < 0)
        return nullptr;
    for (const auto& path : kFastPaths)
        if (path.src == s && path.dst == d)
            return path.kernel;
    return kGeneric[s][d];
}

void video_palette_lut(const Video& src, uint32_t lut[256])
{
    const Palette* palette = src.get_palette();
    for (int i = 0; i < 256; ++i) {
        if (palette) {
            KalColor c = i < palette->size() ? (*palette)[i] : KalColor{0, 0, 0, 0};
            lut[i] = 0xff000000u | (uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | c.b;
        } else {
            lut[i] = 0xff000000u | (uint32_t(i) * 0x010101u);
        }
    }
}

int video_convert_depth(Video& dest, const Video& src)
{
    if (dest.get_width() != src.get_width() || dest.get_height() != src.get_height())
        return KAL_ERROR_INVALID;
    RowKernel kernel = video_row_kernel(src.get_depth(), dest.get_depth());
    if (!kernel)
        return KAL_ERROR_INVALID;
    if (&dest == &src)
        return KAL_OK;
    uint32_t lut[256];
    if (src.get_depth() == KAL_VIDEO_DEPTH_8BIT) {
        video_palette_lut(src, lut);
        // Indices copied to another 8-bit surface mean the same colours only with its palette.
        if (dest.get_depth() == KAL_VIDEO_DEPTH_8BIT && src.get_palette())
            dest.set_palette(*src.get_palette());
    }
    const auto* s = static_cast<const uint8_t*>(src.get_pixels());
    auto* d = static_cast<uint8_t*>(dest.get_pixels());
    for (int y = 0; y < src.get_height(); ++y)
        kernel(d + static_cast<std::ptrdiff_t>(y) * dest.get_pitch(),
               s + static_cast<std::ptrdiff_t>(y) * src.get_pitch(), src.get_width(), lut);
    return KAL_OK;
}

} // namespace KN
