// Text targets: the rasterised title and the targets its pixels receive.
#include "fixture.h"
#include "text.h"

#include <cmath>

namespace swarmel::test {
namespace {

// Checks the path from a string to particle targets with a real font: rasteriseText draws the
// bitmap and generateTextParticles shares the targets out among its pixels. The fixture loads the
// font after the engine is set up and destroys it before the engine goes. The tests set ptsNum
// directly and read the results from the shared Centers and numCenters, which later calls
// overwrite.
class Text : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        ASSERT_TRUE(initFontRasterizer());
    }
    void TearDown() override
    {
        destroyFontRasterizer();
        EngineTest::TearDown();
    }

    // A copy, because the next generateTextParticles writes over Centers.
    std::vector<FloatPoint> targets() const
    {
        return std::vector<FloatPoint>(Centers.begin(), Centers.begin() + numCenters);
    }
};

// Compares exactly: both sides come from the same arithmetic on equal bitmaps, so no tolerance is
// needed.
bool same(const std::vector<FloatPoint>& a, const std::vector<FloatPoint>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t j = 0; j < a.size(); ++j)
        if (a[j].x != b[j].x || a[j].y != b[j].y || a[j].z != b[j].z)
            return false;
    return true;
}

TEST_F(Text, PixelsGetTargetsInProportionToTheirBrightness)
{
    // 3 x 2: a full pixel at (0, 0), a half one at (2, 0), a quarter one at (1, 1).
    KalVideo* bitmap = kal_video_new_with_buffer(3, 2, KAL_VIDEO_DEPTH_8BIT);
    auto* px = static_cast<uint8_t*>(kal_video_get_pixels(bitmap));
    const int pitch = kal_video_get_pitch(bitmap);
    px[0] = 200;
    px[2] = 100;
    // A row may be longer in memory than its three pixels, so the second row starts at pitch, not
    // at 3.
    px[pitch + 1] = 50;
    ptsNum = 7;
    // The pixels not written above must be 0 for the sums below to hold.
    ASSERT_TRUE(generateTextParticles(bitmap));
    ASSERT_EQ(numCenters, 7);
    // Running sums 200, 300, 350 of 350: 4, 6 and 7 targets placed.
    const float want[7][2] = {{-6, 16}, {-6, 20}, {-6, 24}, {-6, 28}, {2, 16}, {2, 20}, {-2, 0}};
    // With w = 3 and h = 2, x is 4x - 6 and the top row starts at y = 16, rising by 4 for each
    // further target of the same pixel.
    for (int j = 0; j < 7; ++j) {
        EXPECT_EQ(Centers[j].x, want[j][0]) << j;
        EXPECT_EQ(Centers[j].y, want[j][1]) << j;
    }
    kal_video_unref(bitmap);
    KalVideo* dark = kal_video_new_with_buffer(3, 2, KAL_VIDEO_DEPTH_8BIT);
    EXPECT_FALSE(generateTextParticles(dark));
    // The bitmap without light must leave the seven targets of the first one in place.
    EXPECT_EQ(numCenters, 7);
    kal_video_unref(dark);
}

TEST_F(Text, TheTitleShowsOneCharacterPer50Particles)
{
    // 2000 / 50 = 40 is more than the seven letters; 100 / 50 allows 2 and 349 / 50 rounds down to
    // 6.
    const struct {
        int particles;
        const char* shown;
    } cases[] = {{2000, "Revedod"}, {100, "Re"}, {349, "Revedo"}};
    for (const auto& c : cases) {
        ptsNum = c.particles;
        loadString("Revedod");
        const std::vector<FloatPoint> got = targets();
        // Every particle gets a target, however few letters are shown.
        ASSERT_EQ(int(got.size()), c.particles);
        KalVideo* bitmap = rasteriseText(ftFace, c.shown);
        ASSERT_NE(bitmap, nullptr);
        EXPECT_GT(kal_video_get_width(bitmap), 10 * int(std::string(c.shown).size()));
        EXPECT_LT(kal_video_get_height(bitmap), 30);
        generateTextParticles(bitmap);
        kal_video_unref(bitmap);
        EXPECT_TRUE(same(got, targets())) << c.shown;
    }
}

TEST_F(Text, TooFewParticlesOrNoFontKeepTheTargets)
{
    // 49 / 50 is 0 characters, so the string is cut to nothing and no bitmap is made.
    ptsNum = 49;
    numCenters = 2;
    Centers[0] = {7, 7, 7};
    loadString("Revedod");
    EXPECT_EQ(numCenters, 2);
    EXPECT_EQ(rasteriseText(ftFace, ""), nullptr);
    // Clears ftLibrary and ftFace, which loadString checks before it draws.
    destroyFontRasterizer();
    ptsNum = 2000;
    loadString("Revedod");
    EXPECT_EQ(numCenters, 2);
    EXPECT_EQ(Centers[0].x, 7);
    ASSERT_TRUE(initFontRasterizer());
}

TEST_F(Text, CharactersOutsideTheFontStillRasterise)
{
    // The space also ends the hexadecimal escape; an A right after \xff would be read as part of
    // it.
    KalVideo* bitmap = rasteriseText(ftFace, "\xe9\xff A");
    ASSERT_NE(bitmap, nullptr);
    kal_video_unref(bitmap);
}

} // namespace
} // namespace swarmel::test
