// Depth conversion. Kernels are looked up once per call in a table of (source, destination)
// depth → row kernel, one table per instruction set; the plain per-pixel form they must match
// is video_convert_row_reference.
#include "video/kernels.hpp"

#include <kaleon/parallel.hpp>

#include <algorithm>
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

// Writes pixel i; a 32-bit pixel converted from another depth is opaque.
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
        argb |= 0xff000000u;
        std::memcpy(row + 4 * i, &argb, 4);
    }
}

template <int S, int D>
void convert_row(uint8_t* dst, const uint8_t* src, int width, const uint32_t* lut)
{
    for (int i = 0; i < width; ++i)
        write_pixel<D>(dst, i, read_pixel<S>(src, i, lut));
}

template <int Bytes>
void copy_row(uint8_t* dst, const uint8_t* src, int width, const uint32_t*)
{
    if (width > 0)
        std::memmove(dst, src, static_cast<std::size_t>(width) * Bytes);
}

// 8 → 32: eight indices per load, one table load per pixel.
void convert_row_8_32(uint8_t* dst, const uint8_t* src, int width, const uint32_t* lut)
{
    int i = 0;
    for (; i + 8 <= width; i += 8) {
        uint64_t idx;
        std::memcpy(&idx, src + i, 8);
        uint32_t px[8];
        for (int k = 0; k < 8; ++k)
            px[k] = lut[(idx >> (8 * k)) & 255];
        std::memcpy(dst + 4 * i, px, sizeof px);
    }
    for (; i < width; ++i)
        std::memcpy(dst + 4 * i, &lut[src[i]], 4);
}

// 32 → 24: four bytes stored per pixel, the fourth overwritten by the next pixel.
void convert_row_32_24(uint8_t* dst, const uint8_t* src, int width, const uint32_t* lut)
{
    int i = 0;
    for (; i + 1 < width; ++i)
        std::memcpy(dst + 3 * i, src + 4 * i, 4);
    if (i < width)
        convert_row<3, 2>(dst + 3 * i, src + 4 * i, width - i, lut);
}

using KernelTable = RowKernel[4][4];

constexpr KernelTable kPortable = {
    {copy_row<1>, convert_row<0, 1>, convert_row<0, 2>, convert_row_8_32},
    {convert_row<1, 0>, copy_row<2>, convert_row<1, 2>, convert_row<1, 3>},
    {convert_row<2, 0>, convert_row<2, 1>, copy_row<3>, convert_row<2, 3>},
    {convert_row<3, 0>, convert_row<3, 1>, convert_row_32_24, copy_row<4>},
};

#if KALEON_HAVE_AVX2
// Pairs without a kernel of their own go through 32 bits a chunk at a time, in a buffer that
// stays in the first-level cache.
template <RowKernel ToWide, int SrcBytes, RowKernel FromWide, int DstBytes>
void via_32(uint8_t* dst, const uint8_t* src, int width, const uint32_t* lut)
{
    constexpr int kChunk = 512;
    alignas(32) uint8_t wide[4 * kChunk];
    for (int i = 0; i < width; i += kChunk) {
        const int n = width - i < kChunk ? width - i : kChunk;
        ToWide(wide, src + std::ptrdiff_t{SrcBytes} * i, n, lut);
        FromWide(dst + std::ptrdiff_t{DstBytes} * i, wide, n, nullptr);
    }
}

constexpr KernelTable kAvx2 = {
    {copy_row<1>, via_32<convert_row_8_32_avx2, 1, convert_row_32_16_avx2, 2>,
     via_32<convert_row_8_32_avx2, 1, convert_row_32_24_avx2, 3>, convert_row_8_32_avx2},
    {via_32<convert_row_16_32_avx2, 2, convert_row_32_8_avx2, 1>, copy_row<2>,
     via_32<convert_row_16_32_avx2, 2, convert_row_32_24_avx2, 3>, convert_row_16_32_avx2},
    {via_32<convert_row_24_32_avx2, 3, convert_row_32_8_avx2, 1>, convert_row_24_16_avx2,
     copy_row<3>, convert_row_24_32_avx2},
    {convert_row_32_8_avx2, convert_row_32_16_avx2, convert_row_32_24_avx2, copy_row<4>},
};
#endif

} // namespace

RowKernel video_row_kernel_for(Isa isa, KalVideoDepth src, KalVideoDepth dst)
{
    const int s = depth_index(src), d = depth_index(dst);
    if (s < 0 || d < 0)
        return nullptr;
#if KALEON_HAVE_AVX2
    if (isa == Isa::Avx2)
        return kAvx2[s][d];
#else
    (void)isa;
#endif
    return kPortable[s][d];
}

RowKernel video_row_kernel(KalVideoDepth src, KalVideoDepth dst)
{
    return video_row_kernel_for(simd_isa(), src, dst);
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

// A band of fewer pixels costs more to start than it saves.
constexpr int kMinBandPixels = 1 << 16;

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
    const int width = src.get_width(), height = src.get_height();
    const std::ptrdiff_t src_pitch = src.get_pitch(), dst_pitch = dest.get_pitch();
    // Rows that follow one another without padding convert as one long row.
    const bool contiguous = src_pitch == static_cast<std::ptrdiff_t>(width) * src.get_bpp() &&
                            dst_pitch == static_cast<std::ptrdiff_t>(width) * dest.get_bpp() &&
                            static_cast<long long>(width) * height <= INT32_MAX;
    // Every row is written from its own source row alone, so bands give the same bytes.
    parallel_bands(height, kMinBandPixels / std::max(width, 1), [&](int begin, int end) {
        if (contiguous) {
            kernel(d + begin * dst_pitch, s + begin * src_pitch, width * (end - begin), lut);
            return;
        }
        for (int y = begin; y < end; ++y)
            kernel(d + y * dst_pitch, s + y * src_pitch, width, lut);
    });
    return KAL_OK;
}

} // namespace KN
