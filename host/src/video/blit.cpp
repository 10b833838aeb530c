// Blits and mirroring.
#include "video/kernels.hpp"

#include <kaleon/parallel.hpp>

#include <algorithm>
#include <cstring>
#include <vector>

namespace KN {

namespace {

struct Clip {
    int sx, sy, dx, dy, w, h;
};

// The part of src placed at (x, y) that lands inside dest.
Clip clip_to(const Video& dest, const Video& src, int x, int y)
{
    // 64-bit arithmetic: x = INT_MIN or a far-off position must not overflow.
    const long long sx = x < 0 ? -static_cast<long long>(x) : 0;
    const long long sy = y < 0 ? -static_cast<long long>(y) : 0;
    const long long dx = std::max(x, 0), dy = std::max(y, 0);
    const long long w = std::min(src.get_width() - sx, dest.get_width() - dx);
    const long long h = std::min(src.get_height() - sy, dest.get_height() - dy);
    if (w <= 0 || h <= 0)
        return Clip{};
    return Clip{static_cast<int>(sx), static_cast<int>(sy), static_cast<int>(dx),
                static_cast<int>(dy), static_cast<int>(w), static_cast<int>(h)};
}

// Rows per band of a pass over the cores: a band of fewer pixels is not worth a thread.
int min_band_rows(int width)
{
    return (1 << 16) / std::max(width, 1);
}

uint8_t* pixel_at(const Video& v, int x, int y)
{
    return static_cast<uint8_t*>(v.get_pixels()) + static_cast<std::ptrdiff_t>(y) * v.get_pitch() +
           static_cast<std::ptrdiff_t>(x) * v.get_bpp();
}

bool shares_pixels(const Video& a, const Video& b)
{
    auto a0 = reinterpret_cast<uintptr_t>(a.get_pixels()), b0 = reinterpret_cast<uintptr_t>(b.get_pixels());
    return a0 < b0 + b.get_size() && b0 < a0 + a.get_size();
}

// A private copy of src when it overlaps dest, so that rows written early are not read later.
VideoPtr detach_if_shared(const Video& dest, const Video& src)
{
    if (!shares_pixels(dest, src))
        return nullptr;
    VideoPtr copy = Video::create(src.get_width(), src.get_height(), src.get_depth());
    if (!copy)
        return nullptr;
    if (src.get_palette())
        copy->set_palette(*src.get_palette());
    video_convert_depth(*copy, src);
    return copy;
}

// The clipped region of src as a new 32-bit surface (read through its palette when 8-bit).
VideoPtr region_as_32(const Video& src, int sx, int sy, int w, int h)
{
    VideoPtr out = video_create_unset(w, h, KAL_VIDEO_DEPTH_32BIT); // every row written below
    if (!out)
        return nullptr;
    RowKernel kernel = video_row_kernel(src.get_depth(), KAL_VIDEO_DEPTH_32BIT);
    uint32_t lut[256];
    if (src.get_depth() == KAL_VIDEO_DEPTH_8BIT)
        video_palette_lut(src, lut);
    parallel_bands(h, min_band_rows(w), [&](int begin, int end) {
        for (int y = begin; y < end; ++y)
            kernel(pixel_at(*out, 0, y), pixel_at(src, sx, sy + y), w, lut);
    });
    return out;
}

enum class Mode { Copy, PixelAlpha, SurfaceAlpha };

int blend_region(const Video& dest, const Video& src, const Clip& c, Mode mode, uint32_t surface_alpha)
{
    const bool src32 = src.get_depth() == KAL_VIDEO_DEPTH_32BIT;
    const bool dest32 = dest.get_depth() == KAL_VIDEO_DEPTH_32BIT;
    RowKernel src_to_32 = video_row_kernel(src.get_depth(), KAL_VIDEO_DEPTH_32BIT);
    RowKernel dest_to_32 = video_row_kernel(dest.get_depth(), KAL_VIDEO_DEPTH_32BIT);
    RowKernel back = video_row_kernel(KAL_VIDEO_DEPTH_32BIT, dest.get_depth());
    const BlendKernel blend = video_blend_kernel_for(simd_isa());
    const int alpha = mode == Mode::PixelAlpha ? -1 : static_cast<int>(surface_alpha);
    uint32_t src_lut[256], dest_lut[256];
    if (src.get_depth() == KAL_VIDEO_DEPTH_8BIT)
        video_palette_lut(src, src_lut);
    if (dest.get_depth() == KAL_VIDEO_DEPTH_8BIT)
        video_palette_lut(dest, dest_lut);
    std::vector<uint8_t> srow(src32 ? 0 : static_cast<std::size_t>(c.w) * 4);
    std::vector<uint8_t> drow(dest32 ? 0 : static_cast<std::size_t>(c.w) * 4);
    for (int y = 0; y < c.h; ++y) {
        const uint8_t* s = pixel_at(src, c.sx, c.sy + y);
        uint8_t* d = pixel_at(dest, c.dx, c.dy + y);
        if (!src32) {
            src_to_32(srow.data(), s, c.w, src_lut);
            s = srow.data();
        }
        uint8_t* d32 = d;
        if (!dest32) {
            dest_to_32(drow.data(), d, c.w, dest_lut);
            d32 = drow.data();
        }
        blend(d32, s, c.w, alpha);
        if (!dest32)
            back(d, drow.data(), c.w, dest_lut);
    }
    return KAL_OK;
}

// Compose type 5: the function sees a view of the destination region (the destination's own
// pixels at its pitch) and a 32-bit rendering of the source region of the same size. The
// functions are written for 32-bit pixels, so another destination depth is composed in a
// 32-bit copy of the region and converted back.
int compose_custom(Video& dest, const Video& src, const Clip& c, KalVideoComposeFunc func)
{
    VideoPtr source = region_as_32(src, c.sx, c.sy, c.w, c.h);
    if (!source)
        return KAL_ERROR_GENERAL;
    if (dest.get_depth() == KAL_VIDEO_DEPTH_32BIT) {
        VideoPtr view = Video::wrap(pixel_at(dest, c.dx, c.dy), false, c.w, c.h,
                                    KAL_VIDEO_DEPTH_32BIT, dest.get_pitch());
        if (!view)
            return KAL_ERROR_GENERAL;
        func(view.get(), source.get());
        return KAL_OK;
    }
    VideoPtr region = region_as_32(dest, c.dx, c.dy, c.w, c.h);
    if (!region)
        return KAL_ERROR_GENERAL;
    func(region.get(), source.get());
    RowKernel back = video_row_kernel(KAL_VIDEO_DEPTH_32BIT, dest.get_depth());
    for (int y = 0; y < c.h; ++y)
        back(pixel_at(dest, c.dx, c.dy + y), pixel_at(*region, 0, y), c.w, nullptr);
    return KAL_OK;
}

} // namespace

BlendKernel video_blend_kernel_for(Isa isa)
{
#if KALEON_HAVE_AVX2
    if (isa == Isa::Avx2)
        return blend_row_avx2;
#else
    (void)isa;
#endif
    return video_blend_row_reference;
}

int video_blit(Video& dest, const Video& src, int x, int y, bool alpha)
{
    if (!video_depth_valid(dest.get_depth()) || !video_depth_valid(src.get_depth()))
        return KAL_ERROR_INVALID;
    const Clip c = clip_to(dest, src, x, y);
    if (c.w == 0 || c.h == 0)
        return KAL_OK;
    VideoPtr detached = detach_if_shared(dest, src);
    const Video& source = detached ? *detached : src;

    const bool src32 = src.get_depth() == KAL_VIDEO_DEPTH_32BIT;
    Mode mode = Mode::Copy;
    switch (VideoAccess::compose_type(src)) {
    case KAL_VIDEO_COMPOSE_TYPE_NONE:
        mode = alpha && src32 ? Mode::PixelAlpha : Mode::Copy;
        break;
    case KAL_VIDEO_COMPOSE_TYPE_ALPHA:
        mode = src32 ? Mode::PixelAlpha : Mode::Copy;
        break;
    case KAL_VIDEO_COMPOSE_TYPE_SURFACE_ALPHA:
    case KAL_VIDEO_COMPOSE_TYPE_SURFACE_ALPHA_COLORKEY: // no colour key can be set: surface alpha
        mode = Mode::SurfaceAlpha;
        break;
    case KAL_VIDEO_COMPOSE_TYPE_CUSTOM:
        if (KalVideoComposeFunc func = VideoAccess::compose_func(src))
            return compose_custom(dest, source, c, func);
        break;
    default:
        break;
    }
    if (mode != Mode::Copy)
        return blend_region(dest, source, c, mode, VideoAccess::surface_alpha(src));

    RowKernel kernel = video_row_kernel(src.get_depth(), dest.get_depth());
    uint32_t lut[256];
    if (src.get_depth() == KAL_VIDEO_DEPTH_8BIT)
        video_palette_lut(source, lut);
    // Each row is written from its own source row alone (an overlapping source was detached).
    parallel_bands(c.h, min_band_rows(c.w), [&](int begin, int end) {
        for (int row = begin; row < end; ++row)
            kernel(pixel_at(dest, c.dx, c.dy + row), pixel_at(source, c.sx, c.sy + row), c.w,
                   lut);
    });
    return KAL_OK;
}

int video_mirror(Video& dest, const Video& src, KalVideoMirrorOrient orient)
{
    if (dest.get_width() != src.get_width() || dest.get_height() != src.get_height() ||
        dest.get_depth() != src.get_depth() || !video_depth_valid(src.get_depth()))
        return KAL_ERROR_INVALID;
    if (orient != KAL_VIDEO_MIRROR_NONE && orient != KAL_VIDEO_MIRROR_X &&
        orient != KAL_VIDEO_MIRROR_Y)
        return KAL_ERROR_INVALID;
    VideoPtr detached = detach_if_shared(dest, src);
    const Video& source = detached ? *detached : src;
    if (src.get_palette())
        dest.set_palette(*src.get_palette());
    const int w = src.get_width(), h = src.get_height(), bpp = src.get_bpp();
    const auto row_bytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(bpp);
    for (int y = 0; y < h; ++y) {
        const int sy = orient == KAL_VIDEO_MIRROR_Y ? h - 1 - y : y;
        const uint8_t* s = pixel_at(source, 0, sy);
        uint8_t* d = pixel_at(dest, 0, y);
        if (orient != KAL_VIDEO_MIRROR_X) {
            std::memcpy(d, s, row_bytes);
            continue;
        }
        for (int x = 0; x < w; ++x)
            std::memcpy(d + static_cast<std::ptrdiff_t>(x) * bpp,
                        s + static_cast<std::ptrdiff_t>(w - 1 - x) * bpp, static_cast<std::size_t>(bpp));
    }
    return KAL_OK;
}

} // namespace KN
