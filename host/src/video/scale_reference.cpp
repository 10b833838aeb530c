// The plain per-pixel scaling that defines what the fast scaling writes. Both methods sample at
// pixel centres: destination pixel d maps to source position (d + 0.5) · src / dst − 0.5.
#include "video/kernels.hpp"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace KN {

namespace {

// Nearest source index per destination index: floor((2d + 1) · src / (2 · dst)).
std::vector<int> nearest_map(int dst, int src)
{
    std::vector<int> map(static_cast<std::size_t>(dst));
    for (int d = 0; d < dst; ++d)
        map[static_cast<std::size_t>(d)] = static_cast<int>(
            (static_cast<long long>(2 * d + 1) * src) / (2LL * dst));
    return map;
}

// Bilinear taps per destination index: the two source indices and the weight of the second
// in 1/256 steps, clamped at the edges.
struct Taps {
    std::vector<int> i0, i1, w;
};

Taps bilinear_taps(int dst, int src)
{
    Taps t;
    for (int d = 0; d < dst; ++d) {
        long long pos = (static_cast<long long>(2 * d + 1) * src * 128) / dst - 128;
        pos = std::clamp<long long>(pos, 0, static_cast<long long>(src - 1) * 256);
        const int i0 = static_cast<int>(pos >> 8);
        t.i0.push_back(i0);
        t.i1.push_back(std::min(i0 + 1, src - 1));
        t.w.push_back(static_cast<int>(pos & 255));
    }
    return t;
}

const uint8_t* row_of(const Video& v, int y)
{
    return static_cast<const uint8_t*>(v.get_pixels()) + static_cast<std::ptrdiff_t>(y) * v.get_pitch();
}

uint8_t* row_of(Video& v, int y)
{
    return static_cast<uint8_t*>(v.get_pixels()) + static_cast<std::ptrdiff_t>(y) * v.get_pitch();
}

void scale_nearest(Video& dest, const Video& src)
{
    const auto bpp = static_cast<std::size_t>(src.get_bpp());
    const auto xmap = nearest_map(dest.get_width(), src.get_width());
    const auto ymap = nearest_map(dest.get_height(), src.get_height());
    for (std::size_t y = 0; y < ymap.size(); ++y)
        for (std::size_t x = 0; x < xmap.size(); ++x)
            std::memcpy(row_of(dest, static_cast<int>(y)) + bpp * x,
                        row_of(src, ymap[y]) + bpp * static_cast<std::size_t>(xmap[x]), bpp);
}

uint32_t lerp(uint32_t a, uint32_t b, uint32_t w)
{
    return a * (256 - w) + b * w;
}

// Horizontal then vertical, rounded once at the end.
uint32_t bilinear(uint32_t p00, uint32_t p01, uint32_t p10, uint32_t p11, uint32_t wx, uint32_t wy)
{
    return (lerp(lerp(p00, p01, wx), lerp(p10, p11, wx), wy) + 32768) >> 16;
}

// Byte-per-channel surfaces (24- and 32-bit): every byte, alpha included, is interpolated.
// RGB565: each field in its own bits.
void scale_bilinear(Video& dest, const Video& src)
{
    const Taps tx = bilinear_taps(dest.get_width(), src.get_width());
    const Taps ty = bilinear_taps(dest.get_height(), src.get_height());
    const int bpp = src.get_bpp();
    for (int y = 0; y < dest.get_height(); ++y) {
        const auto ky = static_cast<std::size_t>(y);
        const uint8_t* r0 = row_of(src, ty.i0[ky]);
        const uint8_t* r1 = row_of(src, ty.i1[ky]);
        const auto wy = static_cast<uint32_t>(ty.w[ky]);
        uint8_t* out = row_of(dest, y);
        for (int x = 0; x < dest.get_width(); ++x) {
            const auto kx = static_cast<std::size_t>(x);
            const int a = tx.i0[kx] * bpp, b = tx.i1[kx] * bpp;
            const auto wx = static_cast<uint32_t>(tx.w[kx]);
            if (bpp == 2) {
                auto px = [](const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; };
                const uint32_t p00 = px(r0 + a), p01 = px(r0 + b), p10 = px(r1 + a), p11 = px(r1 + b);
                static constexpr std::pair<int, uint32_t> kFields[] = {{11, 31}, {5, 63}, {0, 31}};
                uint32_t v = 0;
                for (const auto& [shift, mask] : kFields)
                    v |= bilinear(p00 >> shift & mask, p01 >> shift & mask, p10 >> shift & mask,
                                  p11 >> shift & mask, wx, wy) << shift;
                out[2 * x] = static_cast<uint8_t>(v);
                out[2 * x + 1] = static_cast<uint8_t>(v >> 8);
                continue;
            }
            for (int c = 0; c < bpp; ++c)
                out[bpp * x + c] = static_cast<uint8_t>(
                    bilinear(r0[a + c], r0[b + c], r1[a + c], r1[b + c], wx, wy));
        }
    }
}

} // namespace

int video_scale_reference(Video& dest, const Video& src, KalVideoScaleMethod method)
{
    if (dest.get_depth() != src.get_depth() || !video_depth_valid(src.get_depth()))
        return KAL_ERROR_INVALID;
    if (dest.get_width() == src.get_width() && dest.get_height() == src.get_height()) {
        for (int y = 0; y < src.get_height(); ++y)
            std::memmove(row_of(dest, y), row_of(src, y),
                         static_cast<std::size_t>(src.get_width()) * src.get_bpp());
        return KAL_OK;
    }
    // Palette indices are never interpolated: neighbouring indices need not be related colours.
    if (method == KAL_VIDEO_SCALE_NEAREST || src.get_depth() == KAL_VIDEO_DEPTH_8BIT)
        scale_nearest(dest, src);
    else
        scale_bilinear(dest, src);
    return KAL_OK;
}

} // namespace KN
