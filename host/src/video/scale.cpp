// Scaling. Both methods sample at pixel centres: destination pixel d maps to source position
// (d + 0.5) · src / dst − 0.5, so an exact 2× enlargement repeats each pixel twice with nearest
// and a shrink does not drift towards the top-left. Column offsets and weights are worked out
// once per call; a destination row that reads the same source rows as the one before is copied.
#include "video/kernels.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

namespace KN {

namespace {

// Nearest source index of destination index d: floor((2d + 1) · src / (2 · dst)).
int nearest_index(int d, int dst, int src)
{
    return static_cast<int>((static_cast<long long>(2 * d + 1) * src) / (2LL * dst));
}

// Bilinear position in 1/256 source pixels: ((2d + 1) · src · 128 / dst) − 128, clamped to the
// row. Its integer part is the first tap; the second is the next pixel, whose weight is 0 when
// the first is the last pixel.
long long bilinear_position(int d, int dst, int src)
{
    const long long pos = (static_cast<long long>(2 * d + 1) * src * 128) / dst - 128;
    return std::clamp<long long>(pos, 0, static_cast<long long>(src - 1) * 256);
}

const uint8_t* row_of(const Video& v, int y)
{
    return static_cast<const uint8_t*>(v.get_pixels()) + static_cast<std::ptrdiff_t>(y) * v.get_pitch();
}

uint8_t* row_of(Video& v, int y)
{
    return static_cast<uint8_t*>(v.get_pixels()) + static_cast<std::ptrdiff_t>(y) * v.get_pitch();
}

template <int Bytes>
void nearest_row(uint8_t* out, const uint8_t* row, const int32_t* offset, int width)
{
    for (int x = 0; x < width; ++x)
        std::memcpy(out + Bytes * x, row + offset[x], Bytes);
}

void scale_nearest(Video& dest, const Video& src)
{
    const int bpp = src.get_bpp(), width = dest.get_width();
    std::vector<int32_t> offset(static_cast<std::size_t>(width));
    for (int x = 0; x < width; ++x)
        offset[static_cast<std::size_t>(x)] = nearest_index(x, width, src.get_width()) * bpp;
    const NearestKernel kernel = video_nearest_kernel_for(simd_isa(), bpp);
    const auto row_bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(bpp);
    int previous = -1;
    for (int y = 0; y < dest.get_height(); ++y) {
        const int sy = nearest_index(y, dest.get_height(), src.get_height());
        if (sy == previous)
            std::memcpy(row_of(dest, y), row_of(dest, y - 1), row_bytes);
        else
            kernel(row_of(dest, y), row_of(src, sy), offset.data(), width);
        previous = sy;
    }
}

void split_565(uint8_t* fields, const uint8_t* row, int width)
{
    for (int x = 0; x < width; ++x) {
        uint16_t v;
        std::memcpy(&v, row + 2 * x, 2);
        const uint32_t px = (v & 31u) | (v >> 5 & 63u) << 8 | uint32_t(v >> 11) << 16;
        std::memcpy(fields + 4 * x, &px, 4);
    }
}

void join_565(uint8_t* row, const uint8_t* fields, int width)
{
    for (int x = 0; x < width; ++x) {
        uint32_t px;
        std::memcpy(&px, fields + 4 * x, 4);
        const auto v = static_cast<uint16_t>((px & 31) | (px >> 8 & 63) << 5 | (px >> 16 & 31) << 11);
        std::memcpy(row + 2 * x, &v, 2);
    }
}

void scale_bilinear(Video& dest, const Video& src)
{
    const BilinearKernels kernels = video_bilinear_kernels_for(simd_isa());
    const int sw = src.get_width(), dw = dest.get_width(), dh = dest.get_height();
    const bool is_565 = src.get_depth() == KAL_VIDEO_DEPTH_16BIT;
    const int channels = is_565 ? 4 : src.get_bpp();
    const auto row_bytes = static_cast<std::size_t>(dw) * static_cast<std::size_t>(dest.get_bpp());

    BilinearColumns columns;
    columns.offset.resize(static_cast<std::size_t>(dw));
    columns.weights.resize(4 * static_cast<std::size_t>(dw));
    for (int x = 0; x < dw; ++x) {
        const long long pos = bilinear_position(x, dw, sw);
        const auto w = static_cast<uint32_t>(pos & 255);
        columns.offset[static_cast<std::size_t>(x)] = static_cast<int32_t>(pos >> 8) * channels;
        std::fill_n(&columns.weights[4 * static_cast<std::size_t>(x)], 4, (256 - w) | w << 16);
    }
    // Eight spare values: the last pixel's pair is read whole, its second half with weight 0.
    std::vector<uint16_t> vertical(static_cast<std::size_t>(sw) * channels + 8);
    std::vector<uint8_t> split0, split1, joined;
    if (is_565) {
        split0.resize(4 * static_cast<std::size_t>(sw));
        split1.resize(4 * static_cast<std::size_t>(sw));
        joined.resize(4 * static_cast<std::size_t>(dw));
    }
    long long previous = -1;
    for (int y = 0; y < dh; ++y) {
        const long long pos = bilinear_position(y, dh, src.get_height());
        uint8_t* out = row_of(dest, y);
        if (pos == previous) {
            std::memcpy(out, row_of(dest, y - 1), row_bytes);
            continue;
        }
        previous = pos;
        const int wy = static_cast<int>(pos & 255), y0 = static_cast<int>(pos >> 8);
        const int y1 = wy ? y0 + 1 : y0;
        const uint8_t* r0 = row_of(src, y0);
        const uint8_t* r1 = row_of(src, y1);
        if (is_565) {
            kernels.split_565(split0.data(), r0, sw);
            kernels.split_565(split1.data(), r1, sw);
            r0 = split0.data();
            r1 = split1.data();
        }
        kernels.vertical(vertical.data(), r0, r1, wy, static_cast<std::size_t>(sw) * channels);
        if (is_565) {
            kernels.horizontal4(joined.data(), vertical.data(), columns, dw);
            kernels.join_565(out, joined.data(), dw);
        } else if (channels == 4) {
            kernels.horizontal4(out, vertical.data(), columns, dw);
        } else {
            kernels.horizontal3(out, vertical.data(), columns, dw);
        }
    }
}

void bilinear_vertical(uint16_t* v, const uint8_t* r0, const uint8_t* r1, int wy, std::size_t bytes)
{
    for (std::size_t k = 0; k < bytes; ++k)
        v[k] = static_cast<uint16_t>(r0[k] * (256 - wy) + r1[k] * wy - 32768);
}

template <int Bytes>
void bilinear_horizontal(uint8_t* out, const uint16_t* v, const BilinearColumns& columns, int width)
{
    for (int x = 0; x < width; ++x)
        bilinear_pixel<Bytes>(out + Bytes * x, v, columns, x);
}

} // namespace

BilinearKernels video_bilinear_kernels_for(Isa isa)
{
#if KALEON_HAVE_AVX2
    if (isa == Isa::Avx2)
        return {bilinear_vertical_avx2, bilinear_horizontal3_avx2, bilinear_horizontal4_avx2,
                split_565_avx2, join_565_avx2};
#else
    (void)isa;
#endif
    return {bilinear_vertical, bilinear_horizontal<3>, bilinear_horizontal<4>, split_565, join_565};
}

NearestKernel video_nearest_kernel_for(Isa isa, int bytes)
{
    switch (bytes) {
    case 1: return nearest_row<1>;
    case 2: return nearest_row<2>;
    case 3: return nearest_row<3>;
    default:
#if KALEON_HAVE_AVX2
        if (isa == Isa::Avx2)
            return nearest_row4_avx2;
#else
        (void)isa;
#endif
        return nearest_row<4>;
    }
}

// Different depths are scaled at the source depth into a temporary, then converted. An 8-bit
// source is always scaled by nearest: interpolating palette indices gives unrelated colours.
int video_scale(Video& dest, const Video& src, KalVideoScaleMethod method)
{
    if (!video_depth_valid(src.get_depth()) || !video_depth_valid(dest.get_depth()))
        return KAL_ERROR_INVALID;
    if (method != KAL_VIDEO_SCALE_NEAREST && method != KAL_VIDEO_SCALE_BILINEAR)
        return KAL_ERROR_INVALID;
    if (&dest == &src)
        return KAL_OK;
    if (dest.get_depth() != src.get_depth()) {
        VideoPtr temp = Video::create(dest.get_width(), dest.get_height(), src.get_depth());
        if (!temp)
            return KAL_ERROR_GENERAL;
        if (src.get_palette())
            temp->set_palette(*src.get_palette());
        int rc = video_scale(*temp, src, method);
        return rc == KAL_OK ? video_convert_depth(dest, *temp) : rc;
    }
    if (src.get_depth() == KAL_VIDEO_DEPTH_8BIT && src.get_palette())
        dest.set_palette(*src.get_palette());
    if (dest.get_width() == src.get_width() && dest.get_height() == src.get_height())
        return video_convert_depth(dest, src);
    if (method == KAL_VIDEO_SCALE_NEAREST || src.get_depth() == KAL_VIDEO_DEPTH_8BIT)
        scale_nearest(dest, src);
    else
        scale_bilinear(dest, src);
    return KAL_OK;
}

} // namespace KN
