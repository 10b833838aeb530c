/*
 * Builds one frame of a sliding transition by copying pixels, without mixing any. slide_offset
 * turns the progress into a count of rows or columns of the second picture, and slide_apply fills
 * that much of dest from src2 and the rest from src1. slide_palette chooses separately, from the
 * raw progress, the one palette an 8-bit frame can have. No state is kept between calls.
 */
#include "slide.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

int slide_offset(float progress, int extent)
{
    const float p = std::clamp(progress, 0.0f, 1.0f);
    // The outer clamp matters for extents a float cannot hold exactly: 16777219 becomes 16777220
    // and would otherwise exceed the extent. It needs extent to be at least 0.
    return std::clamp(static_cast<int>(std::lround(p * static_cast<float>(extent))), 0, extent);
}

namespace {

uint8_t* row(KalVideo* video, int y)
{
    return static_cast<uint8_t*>(kal_video_get_pixels(video)) +
           static_cast<ptrdiff_t>(y) * kal_video_get_pitch(video);
}

} // namespace

void slide_apply(SlideDirection direction, float progress, KalVideo* dest, KalVideo* src1,
                 KalVideo* src2)
{
    const int width = std::min({kal_video_get_width(dest), kal_video_get_width(src1),
                                kal_video_get_width(src2)});
    const int height = std::min({kal_video_get_height(dest), kal_video_get_height(src1),
                                 kal_video_get_height(src2)});
    const int bpp = kal_video_get_bpp(dest);
    // A mismatch in pixel size or an empty common area leaves dest as it was.
    if (width <= 0 || height <= 0 || bpp != kal_video_get_bpp(src1) ||
        bpp != kal_video_get_bpp(src2))
        return;
    const size_t row_bytes = static_cast<size_t>(width) * bpp;

    switch (direction) {
    case SlideDirection::Up:
    case SlideDirection::Down: {
        const int shown = slide_offset(progress, height);
        for (int y = 0; y < height; y++) {
            // Up: the first picture's rows move up; Down: they move down.
            const bool first = direction == SlideDirection::Up ? y < height - shown : y >= shown;
            // With height 4 and shown 1, Up takes rows 1 to 3 of src1 and then row 0 of src2; Down
            // takes row 3 of src2 and then rows 0 to 2 of src1.
            const uint8_t* from =
                first ? row(src1, direction == SlideDirection::Up ? y + shown : y - shown)
                      : row(src2, direction == SlideDirection::Up ? y - (height - shown)
                                                                  : y + (height - shown));
            std::memcpy(row(dest, y), from, row_bytes);
        }
        break;
    }
    case SlideDirection::Left:
    case SlideDirection::Right: {
        const int shown = slide_offset(progress, width);
        // kept and entering add up to row_bytes. For 4 pixels of 4 bytes at progress 0.5, both are
        // 8.
        const size_t kept = static_cast<size_t>(width - shown) * bpp;
        const size_t entering = static_cast<size_t>(shown) * bpp;
        for (int y = 0; y < height; y++) {
            uint8_t* out = row(dest, y);
            const uint8_t* a = row(src1, y);
            const uint8_t* b = row(src2, y);
            if (direction == SlideDirection::Left) {
                // The first picture is shifted before the second is copied in; the other order
                // would overwrite bytes still to be moved if dest shared its row with src1.
                std::memmove(out, a + entering, kept);
                std::memcpy(out + kept, b, entering);
            } else {
                std::memmove(out + entering, a, kept);
                std::memcpy(out, b + kept, entering);
            }
        }
        break;
    }
    }
}

void slide_palette(float progress, KalPalette* dest, KalVideo* src1, KalVideo* src2)
{
    KalPalette* chosen = kal_video_get_palette(progress < 0.5f ? src1 : src2);
    if (dest && chosen)
        kal_palette_copy(dest, chosen);
}
