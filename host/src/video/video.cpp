// Surfaces: creation, wrapping, accessors, palettes and the C face of the video routines.
#include "video/video_internal.hpp"

#include <climits>
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>

namespace KN {

// Builds reference-counted pixel surfaces, fills them with a colour and exposes them to C callers.
// Allocated and wrapped buffers both pass through VideoAccess::make, which settles the pitch and
// refuses bad geometry, so later code can rely on a positive size and one of four depths. The
// surface frees its pixels on destruction only if it owns them. The C functions turn null
// arguments into an error code or a neutral value, then forward to the class or to the shared
// video routines. A surface handed to C is given back with kal_video_unref.
bool video_depth_valid(KalVideoDepth depth)
{
    // These are exact comparisons, so a mask combining several depth flags is refused, as are
    // KAL_VIDEO_DEPTH_GL and KAL_VIDEO_DEPTH_NONE.
    return depth == KAL_VIDEO_DEPTH_8BIT || depth == KAL_VIDEO_DEPTH_16BIT ||
           depth == KAL_VIDEO_DEPTH_24BIT || depth == KAL_VIDEO_DEPTH_32BIT;
}

Video* VideoAccess::make(void* pixels, bool own, int width, int height, KalVideoDepth depth,
                         int pitch)
{
    // A refusal happens before ownership is taken: the buffer is not freed here, even when own is
    // true, and stays with the caller.
    if (!pixels || width <= 0 || height <= 0 || !video_depth_valid(depth))
        return nullptr;
    const long long row = static_cast<long long>(width) * kal_video_depth_bytes(depth);
    // Pitch 0 asks for tightly packed rows: 640 pixels at 24 bits give 1920. A row too long for an
    // int becomes −1, which the next test refuses along with negative or too short pitches.
    if (pitch == 0)
        pitch = row <= INT_MAX ? static_cast<int>(row) : -1;
    if (pitch < row)
        return nullptr;
    auto* v = new Video();
    v->m_pixels = pixels;
    v->m_own = own;
    v->m_width = width;
    v->m_height = height;
    v->m_pitch = pitch;
    v->m_depth = depth;
    return v;
}

// A side past 32768 is no screen or video anyone shows; refusing it here turns an absurd size
// into a clear failure instead of gigabytes of allocation that later steps cannot match.
constexpr int kMaxSide = 32768;
constexpr std::size_t kHugePage = std::size_t{2} << 20;

// Pixels are 32-byte aligned so that vector loads of whole rows need no peeling on the
// common widths.
VideoPtr video_create_unset(int width, int height, KalVideoDepth depth)
{
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide ||
        !video_depth_valid(depth))
        return nullptr;
    // The arithmetic is in 64 bits because the size can exceed an int: 32768 × 32768 at 4 bytes a
    // pixel is 4294967296 bytes.
    const long long pitch = static_cast<long long>(width) * kal_video_depth_bytes(depth);
    if (pitch > INT_MAX || pitch * height > (1LL << 40))
        return nullptr;
    const auto size = static_cast<std::size_t>(pitch * height);
    // A large surface on huge pages: at 3840x2160 a frame spans 8100 small pages, each a fault
    // when first touched and a TLB miss on every pass over the frame.
    const std::size_t align = size >= kHugePage ? kHugePage : 32;
    // The size is rounded up to a multiple of the alignment, as aligned_alloc expects: 300 bytes
    // become 320. The extra bytes lie outside what get_size reports.
    void* pixels = std::aligned_alloc(align, (size + align - 1) & ~(align - 1));
    if (!pixels)
        return nullptr;
#ifdef MADV_HUGEPAGE
    // madvise needs a page-aligned start, which the 2 MiB alignment provides.
    if (align == kHugePage)
        madvise(pixels, (size + align - 1) & ~(align - 1), MADV_HUGEPAGE); // a hint only
#endif
    // Owned is true here, which pairs the aligned_alloc above with the std::free in the
    // destructor.
    return VideoPtr::adopt(VideoAccess::make(pixels, true, width, height, depth,
                                             static_cast<int>(pitch)));
}

VideoPtr Video::create(int width, int height, KalVideoDepth depth)
{
    VideoPtr video = video_create_unset(width, height, depth);
    // video_create_unset leaves the pixels undefined, so they are cleared here. Code that calls it
    // directly must write each pixel before reading it.
    if (video)
        std::memset(video->get_pixels(), 0, video->get_size());
    return video;
}

VideoPtr Video::wrap(void* pixels, bool owner, int width, int height, KalVideoDepth depth,
                     int pitch)
{
    // With owner set, the destructor calls std::free, so the buffer must come from the malloc
    // family. Otherwise it must outlive the surface. The kMaxSide limit does not apply to wrapped
    // buffers.
    return VideoPtr::adopt(VideoAccess::make(pixels, owner, width, height, depth, pitch));
}

VideoPtr Video::load_from_file(const std::string& path)
{
    return video_load_bmp(path.c_str());
}

Video::~Video()
{
    if (m_own)
        std::free(m_pixels);
}

void* Video::get_pixels() const { return m_pixels; }
int Video::get_width() const { return m_width; }
int Video::get_height() const { return m_height; }
int Video::get_pitch() const { return m_pitch; }
KalVideoDepth Video::get_depth() const { return m_depth; }
int Video::get_bpp() const { return kal_video_depth_bytes(m_depth); }
std::size_t Video::get_size() const
{
    // Counts whole pitches, so any padding at the row ends is included. The factors are widened
    // first because their product can exceed an int.
    return static_cast<std::size_t>(m_pitch) * static_cast<std::size_t>(m_height);
}
Palette* Video::get_palette() const { return m_palette.get(); }

void Video::set_palette(const Palette& palette)
{
    // An existing palette is overwritten in place, so a pointer from get_palette stays valid and
    // sees the new colours.
    if (m_palette)
        *m_palette = palette;
    else
        m_palette = std::make_unique<Palette>(palette);
}

void Video::set_compose_type(KalVideoComposeType type) { m_compose_type = type; }
void Video::set_compose_function(KalVideoComposeFunc func) { m_compose_func = func; }
void Video::set_compose_surface(uint8_t alpha) { m_surface_alpha = alpha; }

// These wrappers drop the routines' result codes. A caller that must know about a failure uses the
// KN functions or the C functions, which return them.
void Video::blit(const Video& src, int x, int y, bool alpha) { video_blit(*this, src, x, y, alpha); }
void Video::convert_depth(const Video& src) { video_convert_depth(*this, src); }
void Video::scale(const Video& src, KalVideoScaleMethod method) { video_scale(*this, src, method); }
void Video::mirror(const Video& src, KalVideoMirrorOrient orient) { video_mirror(*this, src, orient); }
void Video::fill_color(const KalColor& color) { video_fill(*this, color); }

void Video::ref() { ++m_refcount; }

void Video::unref()
{
    // The surface may be gone after this line, so no member can be touched below it.
    if (--m_refcount == 0)
        delete this;
}

// A 32-bit fill is opaque whatever the colour's alpha byte (kal_color_set leaves it alone, so
// it is often 0); an 8-bit fill writes the grey level, as a conversion to 8 bits would.
int video_fill(Video& video, const KalColor& color)
{
    const int w = video.get_width();
    auto* base = static_cast<uint8_t*>(video.get_pixels());
    const uint32_t argb = 0xff000000u | (uint32_t(color.r) << 16) | (uint32_t(color.g) << 8) | color.b;
    // Keeps the top 5, 6 and 5 bits of the channels. Red 255, green 128, blue 0 gives 31 << 11
    // plus 32 << 5, which is 64512.
    const uint16_t rgb565 = static_cast<uint16_t>(((color.r >> 3) << 11) | ((color.g >> 2) << 5) | (color.b >> 3));
    for (int y = 0; y < video.get_height(); ++y) {
        // Rows are stepped by pitch but only w pixels are written, so padding in a wrapped buffer
        // keeps its contents.
        uint8_t* row = base + static_cast<std::ptrdiff_t>(y) * video.get_pitch();
        switch (video.get_depth()) {
        case KAL_VIDEO_DEPTH_8BIT:
            std::memset(row, video_grey(color.r, color.g, color.b), static_cast<std::size_t>(w));
            break;
        case KAL_VIDEO_DEPTH_16BIT:
            // memcpy is used because a wrapped buffer may have any address or pitch, and a direct
            // 16-bit store would need alignment.
            for (int x = 0; x < w; ++x)
                std::memcpy(row + 2 * x, &rgb565, 2);
            break;
        case KAL_VIDEO_DEPTH_24BIT:
            for (int x = 0; x < w; ++x) {
                // The byte order is blue, green, red, the same as the low three bytes of the
                // 32-bit word on a little-endian machine.
                row[3 * x] = color.b;
                row[3 * x + 1] = color.g;
                row[3 * x + 2] = color.r;
            }
            break;
        case KAL_VIDEO_DEPTH_32BIT:
            for (int x = 0; x < w; ++x)
                std::memcpy(row + 4 * x, &argb, 4);
            break;
        default:
            return KAL_ERROR_INVALID;
        }
    }
    return KAL_OK;
}

} // namespace KN

extern "C" {

KalVideo* kal_video_new_with_buffer(int width, int height, KalVideoDepth depth)
{
    // release lets the pointer leave its VideoPtr without dropping the reference, which the C
    // caller then holds. The result is null if creation was refused.
    return KN::Video::create(width, height, depth).release();
}

KalVideo* kal_video_new_wrap_buffer(void* pixels, int owner, int width, int height,
                                    KalVideoDepth depth, int pitch)
{
    return KN::Video::wrap(pixels, owner != 0, width, height, depth, pitch).release();
}

KalVideo* kal_video_load_from_file(const char* path)
{
    return path ? KN::video_load_bmp(path).release() : nullptr;
}

void kal_video_ref(KalVideo* video) { if (video) video->ref(); }
void kal_video_unref(KalVideo* video) { if (video) video->unref(); }
void* kal_video_get_pixels(KalVideo* video) { return video ? video->get_pixels() : nullptr; }
int kal_video_get_width(const KalVideo* video) { return video ? video->get_width() : 0; }
int kal_video_get_height(const KalVideo* video) { return video ? video->get_height() : 0; }
int kal_video_get_pitch(const KalVideo* video) { return video ? video->get_pitch() : 0; }
KalVideoDepth kal_video_get_depth(const KalVideo* video) { return video ? video->get_depth() : KAL_VIDEO_DEPTH_NONE; }
int kal_video_get_bpp(const KalVideo* video) { return video ? video->get_bpp() : 0; }
size_t kal_video_get_size(const KalVideo* video) { return video ? video->get_size() : 0; }
// The palette still belongs to the surface. The pointer is null until one has been set and must
// not be used after the surface is destroyed.
KalPalette* kal_video_get_palette(KalVideo* video) { return video ? video->get_palette() : nullptr; }

int kal_video_set_palette(KalVideo* video, const KalPalette* palette)
{
    // A null palette is an error and not a request to remove the current one.
    if (!video || !palette)
        return KAL_ERROR_NULL;
    video->set_palette(*palette);
    return KAL_OK;
}

int kal_video_set_compose_type(KalVideo* video, KalVideoComposeType type)
{
    if (!video)
        return KAL_ERROR_NULL;
    // The range test depends on the enum running from NONE to CUSTOM, so a new type must be placed
    // between them to be accepted.
    if (type < KAL_VIDEO_COMPOSE_TYPE_NONE || type > KAL_VIDEO_COMPOSE_TYPE_CUSTOM)
        return KAL_ERROR_INVALID;
    video->set_compose_type(type);
    return KAL_OK;
}

int kal_video_set_compose_function(KalVideo* video, KalVideoComposeFunc func)
{
    if (!video)
        return KAL_ERROR_NULL;
    // A null func is accepted and stored like any other. The compose type is left unchanged and is
    // set separately.
    video->set_compose_function(func);
    return KAL_OK;
}

int kal_video_set_compose_surface(KalVideo* video, uint8_t alpha)
{
    if (!video)
        return KAL_ERROR_NULL;
    video->set_compose_surface(alpha);
    return KAL_OK;
}

int kal_video_blit(KalVideo* dest, KalVideo* src, int x, int y, int alpha)
{
    if (!dest || !src)
        return KAL_ERROR_NULL;
    return KN::video_blit(*dest, *src, x, y, alpha != 0);
}

int kal_video_convert_depth(KalVideo* dest, KalVideo* src)
{
    if (!dest || !src)
        return KAL_ERROR_NULL;
    return KN::video_convert_depth(*dest, *src);
}

int kal_video_scale(KalVideo* dest, KalVideo* src, KalVideoScaleMethod method)
{
    if (!dest || !src)
        return KAL_ERROR_NULL;
    return KN::video_scale(*dest, *src, method);
}

int kal_video_mirror(KalVideo* dest, KalVideo* src, KalVideoMirrorOrient orient)
{
    if (!dest || !src)
        return KAL_ERROR_NULL;
    return KN::video_mirror(*dest, *src, orient);
}

int kal_video_fill_color(KalVideo* video, const KalColor* color)
{
    if (!video || !color)
        return KAL_ERROR_NULL;
    return KN::video_fill(*video, *color);
}

KalVideoDepth kal_video_depth_from_bpp(int bits)
{
    // Takes bits per pixel, not bytes. A value outside these four, such as 15, gives
    // KAL_VIDEO_DEPTH_NONE.
    switch (bits) {
    case 8: return KAL_VIDEO_DEPTH_8BIT;
    case 16: return KAL_VIDEO_DEPTH_16BIT;
    case 24: return KAL_VIDEO_DEPTH_24BIT;
    case 32: return KAL_VIDEO_DEPTH_32BIT;
    default: return KAL_VIDEO_DEPTH_NONE;
    }
}

int kal_video_depth_bpp(KalVideoDepth depth)
{
    switch (depth) {
    case KAL_VIDEO_DEPTH_8BIT: return 8;
    case KAL_VIDEO_DEPTH_16BIT: return 16;
    case KAL_VIDEO_DEPTH_24BIT: return 24;
    case KAL_VIDEO_DEPTH_32BIT: return 32;
    // A mask of several flags or KAL_VIDEO_DEPTH_GL ends here too, so kal_video_depth_bytes gives
    // 0 for them.
    default: return 0;
    }
}

int kal_video_depth_bytes(KalVideoDepth depth)
{
    return kal_video_depth_bpp(depth) / 8;
}

KalVideoDepth kal_video_depth_get_highest(int depthflags)
{
    // Walks the single-bit flags from GL downwards and returns the first one present, which relies
    // on GL being the highest bit. A mask of 8 and 24 bits gives 24. Bits outside the range are
    // ignored.
    for (int d = KAL_VIDEO_DEPTH_GL; d >= KAL_VIDEO_DEPTH_8BIT; d >>= 1)
        if (depthflags & d)
            return static_cast<KalVideoDepth>(d);
    return KAL_VIDEO_DEPTH_NONE;
}

KalVideoDepth kal_video_depth_get_highest_nogl(int depthflags)
{
    // Clearing the GL flag first means a mask holding only GL gives KAL_VIDEO_DEPTH_NONE.
    return kal_video_depth_get_highest(depthflags & ~KAL_VIDEO_DEPTH_GL);
}

KalVideoDepth kal_video_depth_get_lowest(int depthflags)
{
    // The same walk upwards, so GL is returned only when no plain pixel depth is in the mask.
    for (int d = KAL_VIDEO_DEPTH_8BIT; d <= KAL_VIDEO_DEPTH_GL; d <<= 1)
        if (depthflags & d)
            return static_cast<KalVideoDepth>(d);
    return KAL_VIDEO_DEPTH_NONE;
}

} // extern "C"
