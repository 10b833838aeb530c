// The fast depth conversion, scaling and alpha blending against their plain per-pixel
// definitions, byte for byte, on every instruction set: random pixels from fixed seeds, odd
// widths, rows that start at unaligned addresses and pitches wider than the row, whose spare
// bytes must come through untouched.
#include "kernel_test_support.hpp"
#include "video/kernels.hpp"

#include <kaleon/kaleon.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using kernel_test::isa_name;
using kernel_test::kIsas;
using kernel_test::random_bytes;
using KN::Isa;

// Conversion uses this list for both source and destination, so each instruction set gets all 16
// ordered pairs, including a depth converted to itself.
const KalVideoDepth kDepths[] = {KAL_VIDEO_DEPTH_8BIT, KAL_VIDEO_DEPTH_16BIT,
                                 KAL_VIDEO_DEPTH_24BIT, KAL_VIDEO_DEPTH_32BIT};

// Gives only digits, because googletest accepts just letters, digits and underscores in the
// parameter names built from this.
std::string depth_name(KalVideoDepth depth)
{
    return std::to_string(kal_video_depth_bpp(depth));
}

// A 256-entry table of opaque random colours, as an 8-bit source's palette is read.
std::vector<uint32_t> random_lut(uint32_t seed)
{
    const std::vector<uint8_t> bytes = random_bytes(1024, seed);
    std::vector<uint32_t> lut(256);
    for (int i = 0; i < 256; ++i) {
        // Copying four bytes at a time avoids reading the byte vector through a uint32_t pointer,
        // which would break the aliasing rules.
        std::memcpy(&lut[static_cast<std::size_t>(i)], &bytes[4 * static_cast<std::size_t>(i)], 4);
        // Only the top byte is forced to 255; the 24 random colour bits stay as they were drawn.
        lut[static_cast<std::size_t>(i)] |= 0xff000000u;
    }
    return lut;
}

// A surface over caller-owned bytes whose first row starts `skew` bytes past an aligned address
// and whose pitch has `spare` bytes past the row, filled with random bytes.
struct Surface {
    // The pixels of video live inside this vector, so it must not be resized after construction.
    // Being declared first, it is also destroyed last, after the surface that points into it.
    std::vector<uint8_t> bytes;
    KN::VideoPtr video;

    Surface(int width, int height, KalVideoDepth depth, int skew, int spare, uint32_t seed)
    {
        // With 37 pixels of 4 bytes and 5 spare bytes the pitch is 153. An odd pitch also shifts
        // the alignment from one row to the next.
        const int pitch = width * kal_video_depth_bytes(depth) + spare;
        // The size covers the skew bytes in front and the spare bytes after every row, the last
        // included, so comparing two whole vectors also catches writes outside the pixels.
        bytes = random_bytes(static_cast<std::size_t>(skew + pitch * height), seed);
        video = KN::Video::wrap(bytes.data() + skew, false, width, height, depth, pitch);
    }
};

// ---- Depth conversion ----

using ConvertParam = std::tuple<Isa, KalVideoDepth, KalVideoDepth>;
class ConvertKernels : public testing::TestWithParam<ConvertParam> {};

TEST_P(ConvertKernels, RowsMatchTheReferenceAndStayInsideTheRow)
{
    const auto [isa, from, to] = GetParam();
    // The kernel is called directly below, so the processor check has to come first: running
    // instructions it lacks would kill the whole test program.
    if (!KN::simd_isa_supported(isa))
        GTEST_SKIP() << isa_name(isa) << " is not available on this processor";
    const KN::RowKernel kernel = KN::video_row_kernel_for(isa, from, to);
    ASSERT_NE(kernel, nullptr);
    const std::vector<uint32_t> lut = random_lut(11);
    const int in_bytes = kal_video_depth_bytes(from), out_bytes = kal_video_depth_bytes(to);
    // Widths around every vector step and its leftovers, up to one past the 512-pixel chunks.
    for (int width : {0, 1, 7, 8, 9, 10, 11, 16, 17, 18, 33, 513, 1001}) {
        for (int skew : {0, 1, 3}) {
            // The source ends exactly at its last pixel, with no slack behind it, so a kernel has
            // no right to load even one byte more.
            const std::vector<uint8_t> src = random_bytes(static_cast<std::size_t>(skew + width * in_bytes), 5);
            // Random filler surrounds the row: skew bytes before it and 32 after it. As got starts
            // as a copy of want, a stray write on either side shows up as a difference, and width
            // 0 must change nothing.
            std::vector<uint8_t> want = random_bytes(static_cast<std::size_t>(skew + width * out_bytes + 32), 9);
            std::vector<uint8_t> got = want;
            KN::video_convert_row_reference(from, to, want.data() + skew, src.data() + skew, width, lut.data());
            kernel(got.data() + skew, src.data() + skew, width, lut.data());
            EXPECT_EQ(got, want) << "width " << width << ", skew " << skew;
        }
    }
}

TEST_P(ConvertKernels, SurfacesWithSparePitchMatchTheReference)
{
    const auto [isa, from, to] = GetParam();
    // kal_video_convert_depth takes no instruction set argument, so the choice has to be made
    // here, before either call below.
    KALEON_USE_ISA(isa);
    // got and want share seed, skew and pitch, so they start out identical, padding included.
    // Source and destination use different skews and spares, so their rows are not aligned alike,
    // unlike in the row test above.
    Surface src(37, 5, from, 1, 5, 3), got(37, 5, to, 3, 7, 4), want(37, 5, to, 3, 7, 4);
    KN::Palette palette(256);
    const std::vector<uint8_t> colours = random_bytes(3 * 256, 8);
    for (int i = 0; i < 256; ++i)
        kal_color_set(&palette[i], colours[3 * i], colours[3 * i + 1], colours[3 * i + 2]);
    // The palette must be in place before the table is read from the surface on the next lines;
    // otherwise the reference and the library would look up different colours.
    src.video->set_palette(palette);
    uint32_t lut[256];
    KN::video_palette_lut(*src.video, lut);
    // Each surface advances by its own pitch, and the reference converts just the 37 pixels of a
    // row, leaving the padding of want at its random start values.
    for (int y = 0; y < 5; ++y)
        KN::video_convert_row_reference(
            from, to, static_cast<uint8_t*>(want.video->get_pixels()) + y * want.video->get_pitch(),
            static_cast<const uint8_t*>(src.video->get_pixels()) + y * src.video->get_pitch(), 37, lut);
    ASSERT_EQ(kal_video_convert_depth(got.video.get(), src.video.get()), KAL_OK);
    EXPECT_EQ(got.bytes, want.bytes);

    // Rows without padding are converted as one run; the result is the same.
    Surface tight_src(37, 5, from, 0, 0, 3), tight(37, 5, to, 0, 0, 4), tight_want(37, 5, to, 0, 0, 4);
    // With the same palette as src, the table computed earlier still holds for this surface.
    tight_src.video->set_palette(palette);
    // With no spare bytes the five rows lie end to end, so the reference can treat them as a
    // single row of 37 * 5 = 185 pixels.
    KN::video_convert_row_reference(from, to, static_cast<uint8_t*>(tight_want.video->get_pixels()),
                                    static_cast<const uint8_t*>(tight_src.video->get_pixels()), 37 * 5, lut);
    ASSERT_EQ(kal_video_convert_depth(tight.video.get(), tight_src.video.get()), KAL_OK);
    EXPECT_EQ(tight.bytes, tight_want.bytes);
}

INSTANTIATE_TEST_SUITE_P(EveryPair, ConvertKernels,
                         testing::Combine(testing::ValuesIn(kIsas), testing::ValuesIn(kDepths),
                                          testing::ValuesIn(kDepths)),
                         [](const auto& info) {
                             // Names must be unique within the suite, so both depths appear,
                             // source first, as in "8_to_32" after the instruction set.
                             return isa_name(std::get<0>(info.param)) + "_" +
                                    depth_name(std::get<1>(info.param)) + "_to_" +
                                    depth_name(std::get<2>(info.param));
                         });

// ---- Scaling ----

struct ScaleCase {
    int src_w, src_h, dst_w, dst_h;
};

using ScaleParam = std::tuple<Isa, KalVideoDepth, KalVideoScaleMethod, ScaleCase>;
class ScaleKernels : public testing::TestWithParam<ScaleParam> {};

TEST_P(ScaleKernels, MatchTheReferenceAndKeepThePitchPadding)
{
    const auto [isa, depth, method, c] = GetParam();
    KALEON_USE_ISA(isa);
    // Source and destination again differ in skew and spare bytes, so a scaler that used one pitch
    // for both surfaces would read or write the wrong rows.
    Surface src(c.src_w, c.src_h, depth, 1, 3, 21);
    Surface got(c.dst_w, c.dst_h, depth, 2, 5, 22), want(c.dst_w, c.dst_h, depth, 2, 5, 22);
    ASSERT_EQ(KN::video_scale_reference(*want.video, *src.video, method), KAL_OK);
    ASSERT_EQ(kal_video_scale(got.video.get(), src.video.get(), method), KAL_OK);
    EXPECT_EQ(got.bytes, want.bytes);
}

// Each instruction set runs 4 depths × 2 methods × 6 sizes = 48 cases. In the first size the
// ratios are 83/33, about 2.52, and 61/24, about 2.54, so the source step is fractional and
// differs between the axes.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ScaleKernels,
    testing::Combine(testing::ValuesIn(kIsas), testing::ValuesIn(kDepths),
                     testing::Values(KAL_VIDEO_SCALE_NEAREST, KAL_VIDEO_SCALE_BILINEAR),
                     // shrink by 2.5 like 800×600 → 320×240, enlarge, from one pixel, to one
                     // pixel, one row, and one dimension unchanged
                     testing::Values(ScaleCase{83, 61, 33, 24}, ScaleCase{5, 3, 37, 11},
                                     ScaleCase{1, 1, 19, 3}, ScaleCase{7, 7, 1, 1},
                                     ScaleCase{64, 1, 9, 5}, ScaleCase{33, 17, 33, 9})),
    [](const auto& info) {
        const ScaleCase& c = std::get<3>(info.param);
        return isa_name(std::get<0>(info.param)) + "_" + depth_name(std::get<1>(info.param)) +
               (std::get<2>(info.param) == KAL_VIDEO_SCALE_NEAREST ? "_nearest_" : "_bilinear_") +
               std::to_string(c.src_w) + "x" + std::to_string(c.src_h) + "_to_" +
               std::to_string(c.dst_w) + "x" + std::to_string(c.dst_h);
    });

// ---- Alpha blending ----

using BlendParam = std::tuple<Isa, int>;
// The int is the alpha argument of the blend: -1 takes each source pixel's own alpha, while 0 to
// 255 applies one value to the whole row.
class BlendRows : public testing::TestWithParam<BlendParam> {};

TEST_P(BlendRows, RowsMatchTheReference)
{
    const auto [isa, alpha] = GetParam();
    if (!KN::simd_isa_supported(isa))
        GTEST_SKIP() << isa_name(isa) << " is not available on this processor";
    const KN::BlendKernel blend = KN::video_blend_kernel_for(isa);
    for (int width : {0, 1, 7, 8, 9, 33, 1001}) {
        // The source starts 1 byte and the destination 3 bytes past the start of their buffers, so
        // the two are misaligned relative to each other as well.
        const std::vector<uint8_t> src = random_bytes(static_cast<std::size_t>(1 + 4 * width), 31);
        // Three bytes before and 16 after the row act as guards, compared together with the
        // pixels.
        std::vector<uint8_t> want = random_bytes(static_cast<std::size_t>(3 + 4 * width + 16), 32);
        std::vector<uint8_t> got = want;
        KN::video_blend_row_reference(want.data() + 3, src.data() + 1, width, alpha);
        blend(got.data() + 3, src.data() + 1, width, alpha);
        EXPECT_EQ(got, want) << "width " << width;
    }
}

// Besides per-pixel mode, the values are both ends of the range, their direct neighbours and the
// middle, where special cases and rounding are most likely to differ.
INSTANTIATE_TEST_SUITE_P(Alphas, BlendRows,
                         testing::Combine(testing::ValuesIn(kIsas),
                                          testing::Values(-1, 0, 1, 128, 254, 255)),
                         [](const auto& info) {
                             const int alpha = std::get<1>(info.param);
                             // A minus sign is not allowed in a test name, so -1 is spelled out.
                             return isa_name(std::get<0>(info.param)) + "_" +
                                    (alpha < 0 ? std::string("per_pixel") : std::to_string(alpha));
                         });

class BlendExhaustive : public testing::TestWithParam<Isa> {};

// Every source byte, destination byte and alpha: the division by 255 is exact everywhere.
TEST_P(BlendExhaustive, EveryChannelValueAndAlphaRoundsToNearest)
{
    const Isa isa = GetParam();
    if (!KN::simd_isa_supported(isa))
        GTEST_SKIP() << isa_name(isa) << " is not available on this processor";
    const KN::BlendKernel blend = KN::video_blend_kernel_for(isa);
    // One pixel for each of the 256 × 256 pairs of source and destination value; with the alpha
    // loop that makes 16,777,216 combinations.
    std::vector<uint8_t> src(4 * 65536), dst(4 * 65536);
    for (uint32_t a = 0; a < 256; ++a) {
        for (uint32_t k = 0; k < 65536; ++k) {
            // The pixel index encodes the pair: k = 0x1234 gives source 0x34 and destination 0x12.
            // The checking loop below decodes it the same way.
            const uint8_t s = static_cast<uint8_t>(k), d = static_cast<uint8_t>(k >> 8);
            const uint8_t sp[4] = {s, s, s, static_cast<uint8_t>(a)};
            // The destination's fourth byte gets the low byte of k, a varying value that shows
            // whether the blend leaves that byte alone.
            const uint8_t dp[4] = {d, d, d, static_cast<uint8_t>(k)};
            std::memcpy(&src[4 * k], sp, 4);
            // The blend overwrites dst in place, so it has to be refilled for each alpha.
            std::memcpy(&dst[4 * k], dp, 4);
        }
        blend(dst.data(), src.data(), 65536, -1);
        for (uint32_t k = 0; k < 65536; ++k) {
            const uint32_t s = k & 255, d = k >> 8;
            // Adding 127 before the truncating division rounds to nearest; as 255 is odd, there
            // are no ties. For s = 100, d = 0, a = 2 the sum is 200, and (200 + 127) / 255 gives
            // 1, where plain truncation would give 0.
            const auto want = static_cast<uint8_t>((s * a + d * (255 - a) + 127) / 255);
            const uint8_t* p = &dst[4 * k];
            if (p[0] != want || p[1] != want || p[2] != want || p[3] != static_cast<uint8_t>(k))
                FAIL() << "s " << s << " d " << d << " a " << a << ": got " << int(p[0])
                       << ", want " << int(want);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Isas, BlendExhaustive, testing::ValuesIn(kIsas),
                         [](const auto& info) { return isa_name(info.param); });

using BlitParam = std::tuple<Isa, KalVideoDepth>;
class AlphaBlit : public testing::TestWithParam<BlitParam> {};

// A clipped blit at an offset, by per-pixel alpha and by surface alpha, onto a destination of
// any depth: the region matches blending the reference rows in 32 bits, the rest is untouched.
TEST_P(AlphaBlit, ClippedRegionMatchesTheReference)
{
    const auto [isa, depth] = GetParam();
    KALEON_USE_ISA(isa);
    for (int surface_alpha : {-1, 77}) {
        // Built anew in each pass, so the surface alpha set in one pass cannot carry over into
        // another.
        Surface src(37, 9, KAL_VIDEO_DEPTH_32BIT, 1, 3, 41);
        Surface got(41, 13, depth, 2, 5, 42), want(41, 13, depth, 2, 5, 42);
        if (surface_alpha >= 0) {
            kal_video_set_compose_type(src.video.get(), KAL_VIDEO_COMPOSE_TYPE_SURFACE_ALPHA);
            kal_video_set_compose_surface(src.video.get(), static_cast<uint8_t>(surface_alpha));
        }
        // At x = -3 the first three source columns fall off the left edge, leaving 37 - 3 = 34. At
        // y = 6 only 13 - 6 = 7 of the nine rows fit.
        const int x = -3, y = 6, w = 34, h = 7; // the part of src that lands inside dest
        uint32_t lut[256];
        KN::video_palette_lut(*want.video, lut);
        std::vector<uint8_t> row(4 * w);
        for (int r = 0; r < h; ++r) {
            uint8_t* d = static_cast<uint8_t*>(want.video->get_pixels()) + (y + r) * want.video->get_pitch();
            // As x is negative, -4 * x moves forward 12 bytes, past the three clipped pixels. The
            // destination pointer needs no such shift, since the visible part starts at its column
            // 0.
            const uint8_t* s = static_cast<const uint8_t*>(src.video->get_pixels()) +
                               r * src.video->get_pitch() - 4 * x;
            // The destination row is widened to 32 bits, blended there, then narrowed back to its
            // own depth. The table comes from the destination's palette, which an 8-bit row needs.
            KN::video_convert_row_reference(depth, KAL_VIDEO_DEPTH_32BIT, row.data(), d, w, lut);
            KN::video_blend_row_reference(row.data(), s, w, surface_alpha);
            // A 32-bit destination already has the blended row's format, so its bytes are copied
            // as they are, fourth byte included.
            if (depth == KAL_VIDEO_DEPTH_32BIT)
                std::memcpy(d, row.data(), row.size());
            else
                KN::video_convert_row_reference(KAL_VIDEO_DEPTH_32BIT, depth, d, row.data(), w, lut);
        }
        ASSERT_EQ(kal_video_blit(got.video.get(), src.video.get(), x, y, 1), KAL_OK);
        EXPECT_EQ(got.bytes, want.bytes) << "surface alpha " << surface_alpha;
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, AlphaBlit,
                         testing::Combine(testing::ValuesIn(kIsas), testing::ValuesIn(kDepths)),
                         [](const auto& info) {
                             return isa_name(std::get<0>(info.param)) + "_onto_" +
                                    depth_name(std::get<1>(info.param));
                         });

} // namespace
