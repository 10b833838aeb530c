/* The five mixing functions over chosen byte triples, and how they treat surfaces. */
#include "actor_pimbly.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

namespace {

using Bytes = std::array<uint8_t, 4>;

/* A one-pixel 32-bit surface holding the given bytes 0, 1, 2, 3. */
KalVideo* pixel_surface(const Bytes& bytes)
{
    // The caller owns the returned surface and releases it with kal_video_unref().
    KalVideo* video = kal_video_new_with_buffer(1, 1, KAL_VIDEO_DEPTH_32BIT);
    std::memcpy(kal_video_get_pixels(video), bytes.data(), 4);
    return video;
}

// Steps by the surface's own pitch, so it also reads padded rows. The four bytes per pixel make it
// fit for 32-bit surfaces alone.
Bytes pixel_of(KalVideo* video, int x = 0, int y = 0)
{
    Bytes out;
    const auto* row = static_cast<const uint8_t*>(kal_video_get_pixels(video)) +
                      static_cast<size_t>(y) * kal_video_get_pitch(video);
    std::memcpy(out.data(), row + 4 * x, 4);
    return out;
}

// dest and src are the bytes before the call, expected those of dest after it. The name labels a
// failure, since a function pointer would print as an address.
struct ComposeCase {
    KalVideoComposeFunc compose;
    const char* name;
    Bytes dest, src, expected;
};

} // namespace

class PimblyCompose : public testing::TestWithParam<ComposeCase> {};

// For blend2 with d = (100, 40, 7) and s = (200, 30, 255), byte 0 is 200 + ((100 · −100) >> 8) =
// 200 − 40 = 160, byte 1 is 30 + (10 >> 1) = 35, and byte 2 is the source's 255. The shift rounds
// down, so −39.06 becomes −40. Byte 3 differs between the two surfaces, which shows whose value
// survives, and the source must come through unchanged.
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

// Modes 0 to 4 map to the five functions in order. Values outside that range, negative ones
// included, fall back to the function of mode 1.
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
    // Five pixels take 20 bytes, so a pitch of 24 leaves four bytes of padding after each row.
    KalVideo* dest = kal_video_new_wrap_buffer(dest_pixels.data(), 0, 5, 3, KAL_VIDEO_DEPTH_32BIT, 24);
    KalVideo* src = kal_video_new_with_buffer(3, 2, KAL_VIDEO_DEPTH_32BIT);
    std::memset(kal_video_get_pixels(src), 30, kal_video_get_size(src));

    compose_blend1_32_c(dest, src);
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 5; x++) {
            // blend1 gives 30 + ((10 − 30) >> 1) = 20 where the surfaces overlap. Byte 3 stays 10
            // even there, because it belongs to the destination.
            const uint8_t mixed = (x < 3 && y < 2) ? 20 : 10;
            EXPECT_EQ(pixel_of(dest, x, y), (Bytes{mixed, mixed, mixed, 10})) << x << "," << y;
        }
    // Byte 20 is the first one past row 0. A walk that assumed 20-byte rows would start row 1 here
    // and change it.
    EXPECT_EQ(dest_pixels[20], 10) << "row padding";
    kal_video_unref(dest);
    kal_video_unref(src);
}

// The fills differ, 10 against 200, so a mix that ran in spite of the 24-bit depth would show:
// blend2 copies the source's byte 2 outright.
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

namespace {

/* A seeded 8-bit layer whose first row is all 255 and last all 0 (the extreme indices). */
KalVideo* noise_layer(int width, int height, std::mt19937& rng, KalPalette* palette)
{
    KalVideo* layer = kal_video_new_with_buffer(width, height, KAL_VIDEO_DEPTH_8BIT);
    auto* p = static_cast<uint8_t*>(kal_video_get_pixels(layer));
    // Rows are addressed by the pitch the surface reports, which need not equal the width.
    const int pitch = kal_video_get_pitch(layer);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            p[y * pitch + x] = y == 0 ? 255 : y == height - 1 ? 0 : static_cast<uint8_t>(rng());
    // The palette stays the caller's to free, after the layer has been released.
    kal_video_set_palette(layer, palette);
    return layer;
}

/* Random colours, with black and white at both ends of the table. */
KalPalette* noise_palette(int size, std::mt19937& rng)
{
    KalPalette* palette = kal_palette_new(size);
    KalColor* c = kal_palette_get_colors(palette);
    // C++ does not fix the order in which the three arguments draw from rng, so colours may differ
    // between compilers. The test feeds one palette to both paths, so its comparison does not
    // depend on them.
    for (int i = 0; i < size; i++)
        kal_color_set(&c[i], static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
                      static_cast<uint8_t>(rng()));
    kal_color_set(&c[0], 0, 0, 0);
    // In a 100-colour palette this is entry 99; the layers also hold indices above it.
    kal_color_set(&c[size - 1], 255, 255, 255);
    return palette;
}

// Takes the whole buffer, including any padding the surface has.
std::vector<uint8_t> rows_of(KalVideo* video)
{
    const auto* p = static_cast<const uint8_t*>(kal_video_get_pixels(video));
    return {p, p + kal_video_get_size(video)};
}

} // namespace

/* Every mode at row widths around the eight-pixel step, a palette shorter than the indices and
 * a destination with padded rows: the one-pass mix against the host's copy and compose blits,
 * and the AVX2 rows against the plain ones. */
TEST(PimblyMixLayers, GivesTheBytesOfACopyAndAComposeBlit)
{
    // One generator runs through all the cases, so adding or reordering a mode or width changes
    // the data of those after it.
    std::mt19937 rng(20);
    for (int mode : {0, 1, 2, 3, 4, 9}) {
        // Measured in eight-pixel steps: 1 and 7 are remainder alone, 8 is one exact step, 9
        // leaves one pixel over, 31 is three steps and seven pixels, and 322 is forty steps and
        // two.
        for (int width : {1, 7, 8, 9, 31, 322}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << ", width " << width);
            // Leaves 12 bytes of padding after each destination row.
            const int height = 5, pitch = 4 * width + 12;
            KalPalette* lower_palette = noise_palette(256, rng);
            // The even widths, 8 and 322, get the short palette; the odd ones get a full one.
            KalPalette* upper_palette = noise_palette(width % 2 ? 256 : 100, rng);
            KalVideo* lower = noise_layer(width, height, rng, lower_palette);
            KalVideo* upper = noise_layer(width, height, rng, upper_palette);
            std::vector<uint8_t> blitted(static_cast<size_t>(pitch) * height), mixed;
            // Noise in the destination makes stray writes visible: both buffers start alike and
            // are compared whole, so byte 3 and the padding count too.
            for (uint8_t& b : blitted)
                b = static_cast<uint8_t>(rng());
            mixed = blitted;

            KalVideo* expected = kal_video_new_wrap_buffer(blitted.data(), 0, width, height,
                                                           KAL_VIDEO_DEPTH_32BIT, pitch);
            kal_video_blit(expected, lower, 0, 0, 0);
            // The compose function has to be in place before the second blit, which applies it
            // over the plain copy of the lower layer.
            kal_video_set_compose_type(upper, KAL_VIDEO_COMPOSE_TYPE_CUSTOM);
            kal_video_set_compose_function(upper, pimbly_compose_for_mode(mode));
            kal_video_blit(expected, upper, 0, 0, 1);

            // The tables have 256 entries even for the 100-colour palette, since the layers'
            // indices span 0 to 255.
            uint32_t lut_lower[256], lut_upper[256];
            pimbly_palette_lut(lower_palette, lut_lower);
            pimbly_palette_lut(upper_palette, lut_upper);
            KalVideo* actual = kal_video_new_wrap_buffer(mixed.data(), 0, width, height,
                                                         KAL_VIDEO_DEPTH_32BIT, pitch);
            // A false return means the mix was declined, and comparing the buffers would then say
            // nothing about it.
            ASSERT_TRUE(pimbly_mix_layers(actual, lower, upper, lut_lower, lut_upper, mode));
            EXPECT_EQ(mixed, blitted);

            // A null function skips this part; the comparison of whole pictures above has run by
            // then.
            if (PimblyMixRow fast = pimbly_mix_row_avx2(mode)) {
                const PimblyMixRow plain = pimbly_mix_row_reference(mode);
                std::vector<uint8_t> a(4 * width), b(4 * width);
                const auto* lo = static_cast<const uint8_t*>(kal_video_get_pixels(lower));
                const auto* up = static_cast<const uint8_t*>(kal_video_get_pixels(upper));
                // One pitch serves both layers because they were created with the same width and
                // depth.
                const int layer_pitch = kal_video_get_pitch(lower);
                for (int y = 0; y < height; y++) {
                    plain(a.data(), lo + y * layer_pitch, up + y * layer_pitch, width, lut_lower,
                          lut_upper);
                    fast(b.data(), lo + y * layer_pitch, up + y * layer_pitch, width, lut_lower,
                         lut_upper);
                    EXPECT_EQ(a, b) << "row " << y;
                }
            }
            // Surfaces go before the palettes the layers refer to, and before the vectors that the
            // wrapped ones use as storage.
            for (KalVideo* v : {expected, actual, lower, upper})
                kal_video_unref(v);
            kal_palette_free(lower_palette);
            kal_palette_free(upper_palette);
        }
    }
}

TEST(PimblyMixLayers, LeavesOtherDepthsToTheBlits)
{
    KalVideo* dest = kal_video_new_with_buffer(4, 4, KAL_VIDEO_DEPTH_24BIT);
    KalVideo* layer = kal_video_new_with_buffer(4, 4, KAL_VIDEO_DEPTH_8BIT);
    KalVideo* wide = kal_video_new_with_buffer(4, 4, KAL_VIDEO_DEPTH_32BIT);
    std::memset(kal_video_get_pixels(dest), 10, kal_video_get_size(dest));
    uint32_t lut[256];
    // Without a palette the table is an opaque grey ramp: index 0x80 gives 0xff808080.
    pimbly_palette_lut(nullptr, lut);
    EXPECT_EQ(lut[0x80], 0xff808080u);
    EXPECT_FALSE(pimbly_mix_layers(dest, layer, layer, lut, lut, 1));
    // The destination is 32-bit here, but a lower layer that is not 8-bit is enough for a refusal.
    EXPECT_FALSE(pimbly_mix_layers(wide, wide, layer, lut, lut, 1));
    // A refusal must leave the destination as it was, so that the caller can still blit into it.
    EXPECT_EQ(rows_of(dest), std::vector<uint8_t>(kal_video_get_size(dest), 10));
    for (KalVideo* v : {dest, layer, wide})
        kal_video_unref(v);
}
