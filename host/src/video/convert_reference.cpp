// The plain per-pixel depth conversion that defines what every conversion kernel writes.
#include "video/kernels.hpp"

#include <cstring>

namespace KN {

namespace {

// Converts a row by reading each pixel into a common 0xAARRGGBB value and writing that value out
// in the destination depth. The lookup table is used only when 8-bit indices are read for another
// depth. Multi-byte pixels are handled one byte at a time, lowest byte first, so the result does
// not depend on the host's byte order.
uint32_t read_reference(KalVideoDepth depth, const uint8_t* row, int i, const uint32_t* lut)
{
    switch (depth) {
    case KAL_VIDEO_DEPTH_8BIT:
        return lut[row[i]];
    case KAL_VIDEO_DEPTH_16BIT: {
        const uint32_t v = row[2 * i] | uint32_t(row[2 * i + 1]) << 8;
        // Each field widened by repeating its top bits, so 31 and 63 become 255.
        const uint32_t r = v >> 11 & 31, g = v >> 5 & 63, b = v & 31;
        return 0xff000000u | (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
    }
    case KAL_VIDEO_DEPTH_24BIT:
        return 0xff000000u | uint32_t(row[3 * i + 2]) << 16 | uint32_t(row[3 * i + 1]) << 8 |
               row[3 * i];
    default:
        return row[4 * i] | uint32_t(row[4 * i + 1]) << 8 | uint32_t(row[4 * i + 2]) << 16 |
               uint32_t(row[4 * i + 3]) << 24;
    }
}

// The alpha of argb is ignored in every case.
void write_reference(KalVideoDepth depth, uint8_t* row, int i, uint32_t argb)
{
    const uint32_t r = argb >> 16 & 255, g = argb >> 8 & 255, b = argb & 255;
    switch (depth) {
    case KAL_VIDEO_DEPTH_8BIT:
        row[i] = video_grey(r, g, b);
        break;
    case KAL_VIDEO_DEPTH_16BIT: {
        // The low bits are dropped, not rounded: r = 128, g = 64, b = 32 give 16, 16 and 4, so v =
        // 0x8204, stored as 04 then 82.
        const uint32_t v = (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
        row[2 * i] = static_cast<uint8_t>(v);
        row[2 * i + 1] = static_cast<uint8_t>(v >> 8);
        break;
    }
    case KAL_VIDEO_DEPTH_24BIT:
        row[3 * i] = static_cast<uint8_t>(b);
        row[3 * i + 1] = static_cast<uint8_t>(g);
        row[3 * i + 2] = static_cast<uint8_t>(r);
        break;
    default: // converted 32-bit pixels are opaque
        row[4 * i] = static_cast<uint8_t>(b);
        row[4 * i + 1] = static_cast<uint8_t>(g);
        row[4 * i + 2] = static_cast<uint8_t>(r);
        row[4 * i + 3] = 255;
        break;
    }
}

} // namespace

void video_convert_row_reference(KalVideoDepth src_depth, KalVideoDepth dst_depth, uint8_t* dst,
                                 const uint8_t* src, int width, const uint32_t* lut)
{
    if (width <= 0)
        return;
    // Equal depths must bypass the pixel loop, which would turn 8-bit indices into grey levels and
    // force 32-bit alpha to 255. memmove also allows the two rows to overlap.
    if (src_depth == dst_depth) {
        std::memmove(dst, src, static_cast<std::size_t>(width) * kal_video_depth_bytes(src_depth));
        return;
    }
    for (int i = 0; i < width; ++i)
        write_reference(dst_depth, dst, i, read_reference(src_depth, src, i, lut));
}

} // namespace KN
