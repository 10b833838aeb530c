/*
 * Checks the transitions at two levels. The parameterised suite loads each plug-in by name through
 * KN::Morph and runs it at the start, part way and at the end, while the later tests call
 * slide_apply and alphablend_apply directly on small surfaces with results worked out by hand.
 * Source pictures come mostly from pattern, and bytes flattens surfaces for comparison.
 */
#include "alphablend/alphablend.hpp"
#include "slide/slide.hpp"

#include <kaleon/kaleon.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Surfaces of an odd size with distinct, position-dependent bytes, so that a shifted or
// swapped row or column shows.
KN::VideoPtr pattern(int width, int height, KalVideoDepth depth, int seed)
{
    // Seeds 1 and 2 differ by 101 at every byte position, even after wrapping to 8 bits, so the
    // two pictures never agree at the same place.
    KN::VideoPtr video = KN::Video::create(width, height, depth);
    auto* pixels = static_cast<uint8_t*>(video->get_pixels());
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width * video->get_bpp(); x++)
            pixels[y * video->get_pitch() + x] = static_cast<uint8_t>(seed * 101 + y * 31 + x * 7);
    return video;
}

std::vector<uint8_t> bytes(const KN::VideoPtr& video)
{
    // Copies only the visible part of each row, so padding up to the pitch cannot make equal
    // pictures compare unequal.
    std::vector<uint8_t> out;
    const auto* pixels = static_cast<const uint8_t*>(video->get_pixels());
    for (int y = 0; y < video->get_height(); y++)
        out.insert(out.end(), pixels + y * video->get_pitch(),
                   pixels + y * video->get_pitch() + video->get_width() * video->get_bpp());
    return out;
}

struct MorphCase {
    const char* name;
    KalVideoDepth depth;
};

class MorphEnds : public testing::TestWithParam<MorphCase> {};

TEST_P(MorphEnds, ProgressZeroGivesFirstAndOneGivesSecond)
{
    const MorphCase& c = GetParam();
    KN::MorphPtr morph = KN::Morph::load(c.name);
    // ASSERT rather than EXPECT, because the lines below dereference morph.
    ASSERT_TRUE(morph) << c.name;
    ASSERT_TRUE(morph->realize());
    KN::Audio audio;
    KN::VideoPtr first = pattern(13, 7, c.depth, 1);
    KN::VideoPtr second = pattern(13, 7, c.depth, 2);
    KN::VideoPtr dest = KN::Video::create(13, 7, c.depth);
    morph->set_video(dest);

    morph->set_progress(0.0f);
    morph->run(audio, first, second);
    EXPECT_EQ(bytes(dest), bytes(first));

    // Chosen to land strictly between the ends for each case: 3 of 7 rows, 5 of 13 columns, or a
    // blend weight of 95 out of 256.
    morph->set_progress(0.37f);
    morph->run(audio, first, second);
    EXPECT_NE(bytes(dest), bytes(first));
    EXPECT_NE(bytes(dest), bytes(second));

    morph->set_progress(1.0f);
    morph->run(audio, first, second);
    EXPECT_EQ(bytes(dest), bytes(second));
}

// The 8-bit alphablend is left out because it does not mix: at 0.37 it still shows the first
// picture whole, which the middle check would reject.
INSTANTIATE_TEST_SUITE_P(
    Transitions, MorphEnds,
    testing::Values(MorphCase{"slide_up", KAL_VIDEO_DEPTH_32BIT},
                    MorphCase{"slide_down", KAL_VIDEO_DEPTH_24BIT},
                    MorphCase{"slide_left", KAL_VIDEO_DEPTH_16BIT},
                    MorphCase{"slide_right", KAL_VIDEO_DEPTH_8BIT},
                    MorphCase{"alphablend", KAL_VIDEO_DEPTH_32BIT},
                    MorphCase{"alphablend", KAL_VIDEO_DEPTH_24BIT},
                    MorphCase{"alphablend", KAL_VIDEO_DEPTH_16BIT}),
    [](const testing::TestParamInfo<MorphCase>& info) {
        // The depth is part of the name because alphablend occurs three times and GoogleTest needs
        // unique test names.
        return std::string(info.param.name) + "_" +
               std::to_string(kal_video_depth_bpp(info.param.depth));
    });

TEST(Morph, LoaderRefusesUnknownTransition)
{
    // The message must contain the requested name, so that a user can tell which transition failed
    // to load.
    std::string error;
    EXPECT_FALSE(KN::Morph::load("no_such_transition", &error));
    EXPECT_NE(error.find("no_such_transition"), std::string::npos) << error;
}

TEST(Slide, UpShowsSecondPictureEnteringFromBelow)
{
    KN::VideoPtr first = pattern(5, 4, KAL_VIDEO_DEPTH_8BIT, 1);
    KN::VideoPtr second = pattern(5, 4, KAL_VIDEO_DEPTH_8BIT, 2);
    KN::VideoPtr dest = KN::Video::create(5, 4, KAL_VIDEO_DEPTH_8BIT);
    // A quarter of 4 rows is 1 row of the second picture. The byte offsets below count on rows of
    // 5 bytes with no padding.
    slide_apply(SlideDirection::Up, 0.25f, dest.get(), first.get(), second.get());
    const auto* out = static_cast<const uint8_t*>(dest->get_pixels());
    const auto* a = static_cast<const uint8_t*>(first->get_pixels());
    const auto* b = static_cast<const uint8_t*>(second->get_pixels());
    EXPECT_EQ(std::memcmp(out, a + 5, 15), 0);      // rows 1..3 of the first move up
    EXPECT_EQ(std::memcmp(out + 15, b, 5), 0);      // row 0 of the second enters last
}

TEST(Slide, RightShowsSecondPictureEnteringFromTheLeft)
{
    KN::VideoPtr first = pattern(4, 2, KAL_VIDEO_DEPTH_32BIT, 1);
    KN::VideoPtr second = pattern(4, 2, KAL_VIDEO_DEPTH_32BIT, 2);
    KN::VideoPtr dest = KN::Video::create(4, 2, KAL_VIDEO_DEPTH_32BIT);
    // Half of 4 columns is 2, so the right half of the second picture comes first, followed by the
    // left half of the first. Only row 0 is compared.
    slide_apply(SlideDirection::Right, 0.5f, dest.get(), first.get(), second.get());
    const auto* out = static_cast<const uint32_t*>(dest->get_pixels());
    const auto* a = static_cast<const uint32_t*>(first->get_pixels());
    const auto* b = static_cast<const uint32_t*>(second->get_pixels());
    EXPECT_EQ(out[0], b[2]);
    EXPECT_EQ(out[1], b[3]);
    EXPECT_EQ(out[2], a[0]);
    EXPECT_EQ(out[3], a[1]);
}

TEST(Alphablend, HalfWayMixesEveryChannel)
{
    KN::VideoPtr first = KN::Video::create(3, 1, KAL_VIDEO_DEPTH_32BIT);
    KN::VideoPtr second = KN::Video::create(3, 1, KAL_VIDEO_DEPTH_32BIT);
    KN::VideoPtr dest = KN::Video::create(3, 1, KAL_VIDEO_DEPTH_32BIT);
    // Only the middle pixel is set and checked. At weight 128 the bytes C8, 64 and 20 halve to 64,
    // 32 and 10, while FF mixed with FF stays FF.
    static_cast<uint32_t*>(first->get_pixels())[1] = 0xFF000000u;
    static_cast<uint32_t*>(second->get_pixels())[1] = 0xFFC86420u;
    alphablend_apply(0.5f, dest.get(), first.get(), second.get());
    EXPECT_EQ(static_cast<const uint32_t*>(dest->get_pixels())[1], 0xFF643210u);
}

} // namespace
