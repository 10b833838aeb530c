/* The five mixing functions over chosen byte triples, and how they treat surfaces. */
#include "actor_pimbly.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {

using Bytes = std::array<uint8_t, 4>;

/* A one-pixel 32-bit surface holding the given bytes 0, 1, 2, 3. */
KalVideo* pixel_surface(const Bytes& bytes)
{
    KalVideo* video = kal_video_new_with_buffer(1, 1, KAL_VIDEO_DEPTH_32BIT);
    std::memcpy(kal_video_get_pixels(video), bytes.data(), 4);
    return video;
}

Bytes pixel_of(KalVideo* video, int x = 0, int y = 0)
{
    Bytes out;
    const auto* row = static_cast<const uint8_t*>(kal_video_get_pixels(video)) +
                      static_cast<size_t>(y) * kal_video_get_pitch(video);
    std::memcpy(out.data(), row + 4 * x, 4);
    return out;
}

struct ComposeCase {
    KalVideoComposeFunc compose;
    const char* name;
    Bytes dest, src, expected;
};

} // namespace

class PimblyCompose : public testing::TestWithParam<ComposeCase> {};

TEST_P(PimblyCompose, MixesTheColourBytesAndKeepsByte3)
{
    const ComposeCase& c = GetParam();
    KalVideo* dest = pixel_surface(c.dest);
    KalVideo* src = pixel_surface(c.src);
    c.compose(dest, src);
    EXPECT_EQ(pixel_of(dest), c.expected) << c.name;
    EXPECT_EQ(pixel_of(src), c.src) << c.name;
    kal_video_unref(dest);
    kal_video_unref(src);
}

/* d = (255, 0, 100), s = (0, 255, 200); d = (100, 40, 7), s = (200, 30, 255); equal bytes. */
INSTANTIATE_TEST_SUITE_P(
    Triples, PimblyCompose,
    testing::Values(
        ComposeCase{compose_blend1_32_c, "blend1", {255, 0, 100, 0x5a}, {0, 255, 200, 0xc3}, {127, 127, 150, 0x5a}},
        ComposeCase{compose_blend2_32_c, "blend2", {255, 0, 100, 0x5a}, {0, 255, 200, 0xc3}, {254, 127, 200, 0x5a}},
        ComposeCase{compose_blend3_32_c, "blend3", {255, 0, 100, 0x5a}, {0, 255, 200, 0xc3}, {0, 127, 200, 0x5a}},
        ComposeCase{compose_blend4_32_c, "blend4", {255, 0, 100, 0x5a}, {0, 255, 200, 0xc3}, {254, 127, 200, 0x5a}},
        ComposeCase{compose_blend5_32_c, "blend5", {255, 0, 100, 0x5a}, {0, 255, 200, 0xc3}, {254, 255, 100, 0x5a}},
        ComposeCase{compose_blend1_32_c, "blend1", {100, 40, 7, 1}, {200, 30, 255, 2}, {150, 35, 131, 1}},
        ComposeCase{compose_blend2_32_c, "blend2", {100, 40, 7, 1}, {200, 30, 255, 2}, {160, 35, 255, 1}},
        ComposeCase{compose_blend3_32_c, "blend3", {100, 40, 7, 1}, {200, 30, 255, 2}, {200, 35, 61, 1}},
        ComposeCase{compose_blend4_32_c, "blend4", {100, 40, 7, 1}, {200, 30, 255, 2}, {160, 35, 61, 1}},
        ComposeCase{compose_blend5_32_c, "blend5", {100, 40, 7, 1}, {200, 30, 255, 2}, {160, 37, 100, 1}},
        ComposeCase{compose_blend1_32_c, "blend1", {77, 77, 77, 9}, {77, 77, 77, 0}, {77, 77, 77, 9}},
        ComposeCase{compose_blend2_32_c, "blend2", {77, 77, 77, 9}, {77, 77, 77, 0}, {77, 77, 77, 9}},
        ComposeCase{compose_blend3_32_c, "blend3", {77, 77, 77, 9}, {77, 77, 77, 0}, {77, 77, 77, 9}},
        ComposeCase{compose_blend4_32_c, "blend4", {77, 77, 77, 9}, {77, 77, 77, 0}, {77, 77, 77, 9}},
        ComposeCase{compose_blend5_32_c, "blend5", {77, 77, 77, 9}, {77, 77, 77, 0}, {77, 77, 77, 9}}));

TEST(PimblyComposeMode, ColorModeSelectsItsFunction)
{
    const std::pair<int, KalVideoComposeFunc> cases[] = {
        {0, compose_blend1_32_c}, {1, compose_blend2_32_c}, {2, compose_blend3_32_c},
        {3, compose_blend4_32_c}, {4, compose_blend5_32_c}, {5, compose_blend2_32_c},
        {7, compose_blend2_32_c}, {-1, compose_blend2_32_c}};
    for (auto [mode, compose] : cases)
        EXPECT_EQ(pimbly_compose_for_mode(mode), compose) << mode;
}

TEST(PimblyCompose, WalksRowsAtEachSurfacesPitchOverTheSharedArea)
{
    /* A 3×2 source over a 5×3 destination with padded rows: only the 3×2 corner changes. */
    std::vector<uint8_t> dest_pixels(3 * 24, 10);
    KalVideo* dest = kal_video_new_wrap_buffer(dest_pixels.data(), 0, 5, 3, KAL_VIDEO_DEPTH_32BIT, 24);
    KalVideo* src = kal_video_new_with_buffer(3, 2, KAL_VIDEO_DEPTH_32BIT);
    std::memset(kal_video_get_pixels(src), 30, kal_video_get_size(src));

    compose_blend1_32_c(dest, src);
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 5; x++) {
            const uint8_t mixed = (x < 3 && y < 2) ? 20 : 10;
            EXPECT_EQ(pixel_of(dest, x, y), (Bytes{mixed, mixed, mixed, 10})) << x << "," << y;
        }
    EXPECT_EQ(dest_pixels[20], 10) << "row padding";
    kal_video_unref(dest);
    kal_video_unref(src);
}

TEST(PimblyCompose, LeavesSurfacesOtherThan32BitAlone)
{
    KalVideo* dest = kal_video_new_with_buffer(2, 2, KAL_VIDEO_DEPTH_24BIT);
    KalVideo* src = kal_video_new_with_buffer(2, 2, KAL_VIDEO_DEPTH_32BIT);
    std::memset(kal_video_get_pixels(dest), 10, kal_video_get_size(dest));
    std::memset(kal_video_get_pixels(src), 200, kal_video_get_size(src));
    compose_blend2_32_c(dest, src);
    const auto* bytes = static_cast<const uint8_t*>(kal_video_get_pixels(dest));
    for (size_t i = 0; i < kal_video_get_size(dest); i++)
        EXPECT_EQ(bytes[i], 10) << i;
    kal_video_unref(dest);
    kal_video_unref(src);
}
