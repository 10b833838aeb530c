// Scaling. Both methods sample at pixel centres: destination pixel d maps to source position
// (d + 0.5) · src / dst − 0.5, so an exact 2× enlargement repeats each pixel twice with nearest
// and a shrink does not drift towards the top-left.
#include "video/video_internal.hpp"

#include <algorithm>
#include <cstring>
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
    t.i0.resize(static_cast<std::size_t>(dst));
    t.i1.resize(static_cast<std::size_t>(dst));
    t.w.resize(static_cast<std::size_t>(dst));
    for (int d = 0; d < dst; ++d) {
        // Fixed point with 8 fractional bits: pos = ((2d + 1) · src · 128 / dst) − 128.
        long long pos = (static_cast<long long>(2 * d + 1) * src * 128) / dst - 128;
        pos = std::clamp<long long>(pos, 0, static_cast<long long>(src - 1) * 256);
        int i0 = static_cast<int>(pos >> 8);
        auto k = static_cast<std::size_t>(d);
        t.i0[k] = i0;
        t.i1[k] = std::min(i0 + 1, src - 1);
        t.w[k] = static_cast<int>(pos & 255);
    }
    return t;
}

void scale_nearest(Video& dest, const Video& src)
{
    const int bpp = src.get_bpp();
    const auto xmap = nearest_map(dest.get_width(), src.get_width());
    const auto ymap = nearest_map(dest.get_height(), src.get_height());
    const auto* s = static_cast<const uint8_t*>(src.get_pixels());
    auto* d = static_cast<uint8_t*>(dest.get_pixels());
    for (int y = 0; y < dest.get_height(); ++y) {
        const uint8_t* srow = s + static_cast<std::ptrdiff_t>(ymap[static_cast<std::size_t>(y)]) * src.get_pitch();
        uint8_t* drow = d + static_cast<std::ptrdiff_t>(y) * dest.get_pitch();
        switch (bpp) {
        case 1:
            for (int x = 0; x < dest.get_width(); ++x)
                drow[x] = srow[xmap[static_cast<std::size_t>(x)]];
            break;
        case 4:
            for (int x = 0; x < dest.get_width(); ++x)
                std::memcpy(drow + 4 * x, srow + 4 * xmap[static_cast<std::size_t>(x)], 4);
            break;
        default:
            for (int x = 0; x < dest.get_width(); ++x)
                std::memcpy(drow + bpp * x, srow + bpp * xmap[static_cast<std::size_t>(x)],
                            static_cast<std::size_t>(bpp));
            break;
        }
    }
}

inline uint32_t lerp(uint32_t a, uint32_t b, uint32_t w)
{
    return a * (256 - w) + b * w;
}

// Byte-per-channel surfaces (24- and 32-bit): every byte, alpha included, is interpolated and
// rounded to nearest.
template <int Bytes>
void scale_bilinear_bytes(Video& dest, const Video& src)
{
    const Taps tx = bilinear_taps(dest.get_width(), src.get_width());
    const Taps ty = bilinear_taps(dest.get_height(), src.get_height());
    const auto* s = static_cast<const uint8_t*>(src.get_pixels());
    auto* d = static_cast<uint8_t*>(dest.get_pixels());
    for (int y = 0; y < dest.get_height(); ++y) {
        auto ky = static_cast<std::size_t>(y);
        const uint8_t* r0 = s + static_cast<std::ptrdiff_t>(ty.i0[ky]) * src.get_pitch();
        const uint8_t* r1 = s + static_cast<std::ptrdiff_t>(ty.i1[ky]) * src.get_pitch();
        const auto wy = static_cast<uint32_t>(ty.w[ky]);
        uint8_t* drow = d + static_cast<std::ptrdiff_t>(y) * dest.get_pitch();
        for (int x = 0; x < dest.get_width(); ++x) {
            auto kx = static_cast<std::size_t>(x);
            const int a = tx.i0[kx] * Bytes, b = tx.i1[kx] * Bytes;
            const auto wx = static_cast<uint32_t>(tx.w[kx]);
            for (int c = 0; c < Bytes; ++c) {
                uint32_t top = lerp(r0[a + c], r0[b + c], wx);
                uint32_t bottom = lerp(r1[a + c], r1[b + c], wx);
                drow[Bytes * x + c] = static_cast<uint8_t>((lerp(top, bottom, wy) + 32768) >> 16);
            }
        }
    }
}

void scale_bilinear_565(Video& dest, const Video& src)
{
    const Taps tx = bilinear_taps(dest.get_width(), src.get_width());
    const Taps ty = bilinear_taps(dest.get_height(), src.get_height());
    const auto* s = static_cast<const uint8_t*>(src.get_pixels());
    auto* d = static_cast<uint8_t*>(dest.get_pixels());
    auto load = [](const uint8_t* row, int i) {
        uint16_t v;
        std::memcpy(&v, row + 2 * i, 2);
        return v;
    };
    static constexpr int kShift[3] = {11, 5, 0};
    static constexpr uint32_t kMask[3] = {31, 63, 31};
    for (int y = 0; y < dest.get_height(); ++y) {
        auto ky = static_cast<std::size_t>(y);
        const uint8_t* r0 = s + static_cast<std::ptrdiff_t>(ty.i0[ky]) * src.get_pitch();
        const uint8_t* r1 = s + static_cast<std::ptrdiff_t>(ty.i1[ky]) * src.get_pitch();
        const auto wy = static_cast<uint32_t>(ty.w[ky]);
        uint8_t* drow = d + static_cast<std::ptrdiff_t>(y) * dest.get_pitch();
        for (int x = 0; x < dest.get_width(); ++x) {
            auto kx = static_cast<std::size_t>(x);
            const uint16_t p00 = load(r0, tx.i0[kx]), p01 = load(r0, tx.i1[kx]);
            const uint16_t p10 = load(r1, tx.i0[kx]), p11 = load(r1, tx.i1[kx]);
            const auto wx = static_cast<uint32_t>(tx.w[kx]);
            uint16_t out = 0;
            for (int c = 0; c < 3; ++c) {
                auto ch = [&](uint16_t p) { return (uint32_t(p) >> kShift[c]) & kMask[c]; };
                uint32_t top = lerp(ch(p00), ch(p01), wx);
                uint32_t bottom = lerp(ch(p10), ch(p11), wx);
                out = static_cast<uint16_t>(out | (((lerp(top, bottom, wy) + 32768) >> 16) << kShift[c]));
            }
            std::memcpy(drow + 2 * x, &out, 2);
        }
    }
}

} // namespace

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
    if (method == KAL_VIDEO_SCALE_NEAREST || src.get_depth() == KAL_VIDEO_DEPTH_8BIT) {
        scale_nearest(dest, src);
        return KAL_OK;
    }
    switch (src.get_depth()) {
    case KAL_VIDEO_DEPTH_16BIT: scale_bilinear_565(dest, src); break;
    case KAL_VIDEO_DEPTH_24BIT: scale_bilinear_bytes<3>(dest, src); break;
    default: scale_bilinear_bytes<4>(dest, src); break;
    }
    return KAL_OK;
}

} // namespace KN
