// The plain per-pixel alpha blend that defines what the blend kernels write; it is also the
// portable path.
#include "video/kernels.hpp"

namespace KN {

// Exact rounding to nearest, so alpha 255 gives the source and alpha 0 the destination.
void video_blend_row_reference(uint8_t* dst, const uint8_t* src, int width, int alpha)
{
    for (int x = 0; x < width; ++x) {
        const uint8_t* s = src + 4 * x;
        uint8_t* d = dst + 4 * x;
        const uint32_t a = alpha < 0 ? s[3] : static_cast<uint32_t>(alpha);
        for (int c = 0; c < 3; ++c)
            d[c] = static_cast<uint8_t>((s[c] * a + d[c] * (255 - a) + 127) / 255);
    }
}

} // namespace KN
