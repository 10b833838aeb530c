// Internals of the surface routines shared by the video sources and the plug-in driver.
#ifndef KALEON_HOST_VIDEO_INTERNAL_HPP
#define KALEON_HOST_VIDEO_INTERNAL_HPP

#include <kaleon/kaleon.hpp>

#include <cstdint>

namespace KN {

// Reaches the private parts of Video for the host's own routines.
struct VideoAccess {
    // A new surface object over pixels (owned when own); NULL for a bad size, depth or pitch.
    static Video* make(void* pixels, bool own, int width, int height, KalVideoDepth depth,
                       int pitch);
    static KalVideoComposeType compose_type(const Video& v) { return v.m_compose_type; }
    static KalVideoComposeFunc compose_func(const Video& v) { return v.m_compose_func; }
    static uint8_t surface_alpha(const Video& v) { return v.m_surface_alpha; }
};

// Converts one row of width pixels. lut is the 8-bit source's palette as 0xAARRGGBB
// (alpha 255); other sources ignore it.
using RowKernel = void (*)(uint8_t* dst, const uint8_t* src, int width, const uint32_t* lut);
RowKernel video_row_kernel(KalVideoDepth src, KalVideoDepth dst);
// The lookup table for reading an 8-bit surface: its palette, or grey levels without one.
void video_palette_lut(const Video& src, uint32_t lut[256]);
// Grey level of a colour, 0.299 R + 0.587 G + 0.114 B rounded to nearest (exact integer weights,
// so red gives 76, not the 77 of the usual 8-bit fixed-point shortcut).
inline uint8_t video_grey(uint32_t r, uint32_t g, uint32_t b)
{
    return static_cast<uint8_t>((299 * r + 587 * g + 114 * b + 500) / 1000);
}

bool video_depth_valid(KalVideoDepth depth); // 8, 16, 24 or 32
int video_convert_depth(Video& dest, const Video& src);
// A surface like Video::create's whose pixels are left as the allocator gives them: for
// scratch copies that are written whole before they are read.
VideoPtr video_create_unset(int width, int height, KalVideoDepth depth);
int video_scale(Video& dest, const Video& src, KalVideoScaleMethod method);
int video_blit(Video& dest, const Video& src, int x, int y, bool alpha);
int video_mirror(Video& dest, const Video& src, KalVideoMirrorOrient orient);
int video_fill(Video& video, const KalColor& color);
VideoPtr video_load_bmp(const char* path);

} // namespace KN

#endif
