/*
 * Exercises the particle actor from surface set-up to the finished picture, using a fixed random
 * seed. The image begins with the water strip, and the particle area follows in the same buffer,
 * so most pixel checks depend on that split. Surface set-up must come before drawing, smear,
 * reflection and blur, while beat detection and particle movement also work without a surface.
 * Beat state is split between the actor, which keeps the average, and the level, whose last-beat
 * time the detector writes back, so tests reuse one level across frames.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "sorvane.h"

namespace {

TimedLevel quietLevel()
{
    TimedLevel level{};
    level.stateCode = 9;
    return level;
}

// Channel 0 bins 50..249 summing to total, spread as evenly as the bytes allow.
TimedLevel levelWithBeatSum(int total)
{
    TimedLevel level = quietLevel();
    // The remainder goes to the first bins: 3683 gives 19 to 83 bins and 18 to the other 117. A
    // byte holds at most 255, so 51000 is the largest total that fits.
    for (int i = 0; i < 200; ++i)
        level.spectrum[0][50 + i] = static_cast<unsigned char>(total / 200 + (i < total % 200 ? 1 : 0));
    return level;
}

struct SorvaneTest : ::testing::Test {
    // Members are built in this order, and the actor's constructor takes the random source, so rng
    // must stay first.
    KN::RandomContext rng{20240611};
    Sorvane sorvane{rng};

    // Pixels of the particle area that are not zero, as (x, y) pairs.
    std::set<std::pair<int, int>> litAreaPixels() const
    {
        // Rows count from the start of the particle area, not of the image, so y = 0 is the row
        // next to the water.
        std::set<std::pair<int, int>> lit;
        for (int y = 0; y < sorvane.getAreaHeight(); ++y)
            for (int x = 0; x < sorvane.getWidth(); ++x)
                if (sorvane.getParticleArea()[y * sorvane.getWidth() + x] != 0)
                    lit.insert({x, y});
        return lit;
    }

    bool waterStripIsBlank() const
    {
        const int bytes = sorvane.getWidth() * (sorvane.getHeight() - sorvane.getAreaHeight());
        return std::all_of(sorvane.getImage(), sorvane.getImage() + bytes,
                           [](unsigned char v) { return v == 0; });
    }
};

struct GeometryCase {
    int width, height, areaHeight, waterRows, particles;
};

class SurfaceGeometry : public SorvaneTest, public ::testing::WithParamInterface<GeometryCase> {};

TEST_P(SurfaceGeometry, SplitsWaterStripAndSizesParticles)
{
    const GeometryCase c = GetParam();
    ASSERT_TRUE(sorvane.setUpSurface(c.width, c.height));
    EXPECT_EQ(sorvane.getAreaHeight(), c.areaHeight);
    EXPECT_EQ(sorvane.getHeight() - sorvane.getAreaHeight(), c.waterRows);
    EXPECT_EQ(sorvane.getParticleCount(), c.particles);
    EXPECT_EQ(sorvane.getParticleArea(), sorvane.getImage() + c.width * c.waterRows);
}

// The area gets four fifths of the height, cut to a whole row, and the water gets the rest: of 32
// rows, 25.6 becomes 25 and 7 remain. Both smaller sizes have 2000 particles.
INSTANTIATE_TEST_SUITE_P(Sizes, SurfaceGeometry,
                         ::testing::Values(GeometryCase{640, 480, 384, 96, 2000},
                                           GeometryCase{1920, 1080, 864, 216, 3863},
                                           GeometryCase{32, 32, 25, 7, 2000}));

TEST_F(SorvaneTest, StartsWithoutSurfaceAndThousandParticlesInsideUnitSquare)
{
    EXPECT_FALSE(sorvane.hasSurface());
    EXPECT_EQ(sorvane.getWidth(), -1);
    EXPECT_EQ(sorvane.getHeight(), -1);
    ASSERT_EQ(sorvane.getParticleCount(), 1000);
    for (int i = 0; i < 1000; ++i) {
        const Particle& p = sorvane.getParticles()[i];
        EXPECT_TRUE(p.x >= 0 && p.x <= 1 && p.y >= 0 && p.y <= 1) << i;
        EXPECT_EQ(p.vx, 0);
        EXPECT_EQ(p.vy, 0);
    }
    const Swirl& s = sorvane.getSwirl();
    EXPECT_TRUE(s.cx >= 0.2 && s.cx <= 0.8 && s.cy >= 0.2 && s.cy <= 0.8);
    EXPECT_TRUE(s.spin >= -0.01 && s.spin <= 0.01 && s.zoom >= 1.0 && s.zoom <= 1.04);
}

TEST_F(SorvaneTest, ResizeKeepsSurvivingParticlesAndAddsFreshOnes)
{
    // A copy is needed because the resize may replace the array behind getParticles.
    std::vector<Particle> before(sorvane.getParticles(), sorvane.getParticles() + 1000);
    ASSERT_TRUE(sorvane.setUpSurface(1920, 1080));
    ASSERT_EQ(sorvane.getParticleCount(), 3863);
    for (int i = 0; i < 1000; ++i)
        EXPECT_EQ(std::memcmp(&before[i], &sorvane.getParticles()[i], sizeof(Particle)), 0) << i;
    for (int i = 1000; i < 3863; ++i) {
        const Particle& p = sorvane.getParticles()[i];
        EXPECT_TRUE(p.x >= 0 && p.x <= 1 && p.y >= 0 && p.y <= 1 && p.vx == 0 && p.vy == 0) << i;
    }

    // Shrinking drops particles from the end, so the first thousand must still be bit for bit
    // those from before either resize.
    ASSERT_TRUE(sorvane.setUpSurface(640, 480));
    EXPECT_EQ(sorvane.getParticleCount(), 2000);
    for (int i = 0; i < 1000; ++i)
        EXPECT_EQ(std::memcmp(&before[i], &sorvane.getParticles()[i], sizeof(Particle)), 0) << i;
}

TEST_F(SorvaneTest, RefusesEmptyOrOversizedSurfacesAndKeepsMovingParticles)
{
    // Starting from a valid surface shows that a refusal also drops the old one. 70000 * 70000 is
    // 4.9 billion pixels, more than 32 bits can count.
    ASSERT_TRUE(sorvane.setUpSurface(64, 64));
    for (auto [w, h] : {std::pair{0, 10}, {10, 0}, {-5, 10}, {10, -1}, {70000, 70000}}) {
        EXPECT_FALSE(sorvane.setUpSurface(w, h)) << w << "x" << h;
        EXPECT_FALSE(sorvane.hasSurface());
        EXPECT_EQ(sorvane.getImage(), nullptr);
    }
    TimedLevel level = quietLevel();
    const double y = sorvane.getParticles()[0].y;
    const double x = sorvane.getParticles()[0].x;
    // Without a surface update must still move the particles, and a later valid size must be
    // accepted.
    sorvane.update(&level);
    const Particle& p = sorvane.getParticles()[0];
    EXPECT_TRUE(p.y != y || p.x != x);
    EXPECT_TRUE(sorvane.setUpSurface(64, 64));
}

struct BeatCase {
    const char* name;
    int beatSum;          // channel-0 sum over bins 50..249
    uint32_t timeMs;
    uint32_t lastBeatMs;
    int expected;         // getBeatVal result
};

class BeatDetector : public SorvaneTest, public ::testing::WithParamInterface<BeatCase> {};

TEST_P(BeatDetector, FiresAboveFloorAndAfterSpacing)
{
    const BeatCase c = GetParam();
    // One silent frame brings the average down to its floor.
    TimedLevel silence = quietLevel();
    // This call has to come first: the cases below assume an average of exactly 1000, and the
    // result depends on how far the sum stands above it.
    ASSERT_EQ(sorvane.getBeatVal(&silence), 0);
    ASSERT_EQ(sorvane.getBeatAverage(), 1000.0);

    TimedLevel level = levelWithBeatSum(c.beatSum);
    level.timeMs = c.timeMs;
    level.lastBeatMs = c.lastBeatMs;
    EXPECT_EQ(sorvane.getBeatVal(&level), c.expected);
    if (c.expected != 0) {
        // A beat stamps its time into the level and lifts the average straight to a third of the
        // band sum; without a beat the stamp stays as it was.
        EXPECT_EQ(level.lastBeatMs, c.timeMs);
        EXPECT_EQ(sorvane.getBeatAverage(), c.beatSum / 3);
    } else {
        EXPECT_EQ(level.lastBeatMs, c.lastBeatMs);
    }
}

// The detector works on a third of the sum: 3684 / 3 = 1228 fires, one unit less does not, and
// 51000 / 3 = 17000 is capped at 2500. The gap must exceed 750 ms and is taken modulo 2^32: from
// 0xFFFFFF00 to 100 is 356 ms, too soon, and to 600 it is 856 ms, enough.
INSTANTIATE_TEST_SUITE_P(
    Cases, BeatDetector,
    ::testing::Values(BeatCase{"JustBelowFloor", 3683, 5000, 0, 0},
                      BeatCase{"AtFloor", 3684, 5000, 0, 1228},
                      BeatCase{"CappedAt2500", 51000, 5000, 0, 2500},
                      BeatCase{"Only750MsAfterLastBeat", 51000, 1750, 1000, 0},
                      BeatCase{"751MsAfterLastBeat", 51000, 1751, 1000, 2500},
                      BeatCase{"SpacingAcrossClockWrap", 51000, 100, 0xFFFFFF00u, 0},
                      BeatCase{"SpacingAfterClockWrap", 51000, 600, 0xFFFFFF00u, 2500}),
    [](const ::testing::TestParamInfo<BeatCase>& info) { return std::string(info.param.name); });

TEST_F(SorvaneTest, BeatAverageRestsOnFloorInSilenceAndIgnoresBinsOutsideBand)
{
    TimedLevel level = quietLevel();
    // Bins 49 and 250 sit just outside the band on either side, and channel 1 does not count. The
    // clock runs for 2000 ms, so the spacing rule cannot be what holds beats back.
    level.spectrum[0][49] = 255;
    level.spectrum[0][250] = 255;
    level.spectrum[1][100] = 255;
    for (int frame = 0; frame < 100; ++frame) {
        level.timeMs += 20;
        EXPECT_EQ(sorvane.getBeatVal(&level), 0);
    }
    EXPECT_EQ(sorvane.getBeatAverage(), 1000.0);
}

TEST_F(SorvaneTest, BeatsAreNeverCloserThan751Ms)
{
    TimedLevel level = levelWithBeatSum(51000);
    std::vector<uint32_t> beats;
    for (uint32_t t = 0; t < 10000; t += 17) {
        level.timeMs = t;
        // Alternate loud and quiet so the average never catches up with the loud frames.
        std::memset(&level.spectrum[0][50], (t / 17) % 2 ? 255 : 0, 200);
        if (sorvane.getBeatVal(&level) != 0)
            beats.push_back(t);
    }
    // Requiring several beats keeps the loop below from passing on an empty list. Loud frames are
    // 34 ms apart, so the shortest gap they allow is 23 * 34 = 782 ms.
    ASSERT_GE(beats.size(), 5u);
    for (size_t i = 1; i < beats.size(); ++i)
        EXPECT_GT(beats[i] - beats[i - 1], 750u);
}

TEST_F(SorvaneTest, BeatMovesImpactHalfWayAndKickActsForOneFrame)
{
    ASSERT_TRUE(sorvane.setUpSurface(64, 64));
    TimedLevel level = levelWithBeatSum(20000);
    level.timeMs = 1000;
    sorvane.update(&level);
    EXPECT_EQ(level.lastBeatMs, 1000u);
    // The impact goes from 0 half way to 1 - exp(-1), about 0.316. The kick counter is already
    // back at 0 because the same update uses it up.
    EXPECT_NEAR(sorvane.getBeatImpact(), (1 - std::exp(-1.0)) / 2, 1e-12);
    EXPECT_EQ(sorvane.getKickFramesLeft(), 0);

    // Only 100 ms later no beat can fire, and the impact must hold its value rather than decay.
    level.timeMs = 1100;
    sorvane.update(&level);
    EXPECT_EQ(level.lastBeatMs, 1000u);
    EXPECT_NEAR(sorvane.getBeatImpact(), (1 - std::exp(-1.0)) / 2, 1e-12);
}

struct BounceCase {
    const char* name;
    Particle before;
    Particle after;
};

class ParticleBounce : public ::testing::TestWithParam<BounceCase> {};

TEST_P(ParticleBounce, MirrorsBackInsideAndDampsSpeed)
{
    const BounceCase c = GetParam();
    Particle p = c.before;
    Sorvane::moveParticle(p);
    EXPECT_NEAR(p.x, c.after.x, 1e-12);
    EXPECT_NEAR(p.y, c.after.y, 1e-12);
    EXPECT_NEAR(p.vx, c.after.vx, 1e-12);
    EXPECT_NEAR(p.vy, c.after.vy, 1e-12);
}

// A position past an edge is mirrored, 0.05 - 0.1 = -0.05 becoming 0.05, and each hit flips the
// speed across that edge and quarters both speeds. The corner counts as two hits, so 0.04 shrinks
// to 0.04 / 16 = 0.0025. At the far edge the vertical speed becomes 0 instead.
INSTANTIATE_TEST_SUITE_P(
    Edges, ParticleBounce,
    ::testing::Values(
        BounceCase{"Inside", {0.5, 0.5, 0.04, -0.02}, {0.54, 0.48, 0.04, -0.02}},
        BounceCase{"LeftEdge", {0.05, 0.5, -0.1, 0.04}, {0.05, 0.54, 0.025, 0.01}},
        BounceCase{"WaterLine", {0.5, 0.02, 0.04, -0.05}, {0.54, 0.03, 0.01, 0.0125}},
        BounceCase{"RightEdge", {0.95, 0.5, 0.1, 0.04}, {0.95, 0.54, -0.025, 0.01}},
        BounceCase{"FarEdgeLosesVerticalSpeed", {0.5, 0.98, 0.08, 0.05}, {0.58, 0.97, 0.02, 0.0}},
        BounceCase{"Corner", {0.02, 0.01, -0.04, -0.04}, {0.02, 0.03, 0.0025, 0.0025}}),
    [](const ::testing::TestParamInfo<BounceCase>& info) { return std::string(info.param.name); });

struct LineCase {
    const char* name;
    int x0, y0, x1, y1;
    std::set<std::pair<int, int>> lit;
};

class StreakDrawing : public SorvaneTest, public ::testing::WithParamInterface<LineCase> {};

// A 12 × 10 picture: 2 water rows and an 8-row particle area.
TEST_P(StreakDrawing, WritesOnlyInsideParticleArea)
{
    const LineCase c = GetParam();
    ASSERT_TRUE(sorvane.setUpSurface(12, 10));
    ASSERT_EQ(sorvane.getAreaHeight(), 8);
    sorvane.drawLine(c.x0, c.y0, c.x1, c.y1, 255);
    EXPECT_EQ(litAreaPixels(), c.lit);
    EXPECT_TRUE(waterStripIsBlank());
}

// The steep line steps along y and rounds x to the nearest column: 2, 2.4, 2.8, 3.2, 3.6 gives 2,
// 2, 3, 3, 4. Rows below 0 must be dropped, since rows -1 and -2 would land in the water strip.
// The range check is on the pixel index, not the column, so column 13 of a 12-wide row becomes
// index 13, which is (1, 1).
INSTANTIATE_TEST_SUITE_P(
    Lines, StreakDrawing,
    ::testing::Values(
        LineCase{"ZeroLengthIsOnePixel", 4, 3, 4, 3, {{4, 3}}},
        LineCase{"EndPointNotWritten", 1, 2, 5, 2, {{1, 2}, {2, 2}, {3, 2}, {4, 2}}},
        LineCase{"OnePixelLong", 7, 7, 7, 6, {{7, 7}}},
        LineCase{"SteepLine", 2, 1, 4, 6, {{2, 1}, {2, 2}, {3, 3}, {3, 4}, {4, 5}}},
        LineCase{"BelowAreaDropped", 3, -3, 3, 3, {{3, 0}, {3, 1}, {3, 2}}},
        LineCase{"BeyondAreaDropped", 5, 6, 5, 12, {{5, 6}, {5, 7}}},
        LineCase{"ColumnPastRowEndWrapsToNextRow", 13, 0, 13, 0, {{1, 1}}},
        LineCase{"EntirelyOutside", 2, -9, 9, -4, {}}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST_F(SorvaneTest, ParticlesAtRestDrawOnePixelEach)
{
    ASSERT_TRUE(sorvane.setUpSurface(640, 480));
    Particle* particles = sorvane.getParticles();
    // The 2000 particles form a 40 by 50 grid, 16 columns and over 7 rows apart, so no two share a
    // pixel. The speeds span less than one pixel, and such a streak must still light one.
    for (int i = 0; i < sorvane.getParticleCount(); ++i)
        particles[i] = Particle{(i % 40) / 40.0, (i / 40) / 50.0, 0.001, -0.001};
    sorvane.drawParticules();
    EXPECT_EQ(litAreaPixels().size(), static_cast<size_t>(sorvane.getParticleCount()));
}

TEST_F(SorvaneTest, SmearFadesToBlackWithoutWrapping)
{
    ASSERT_TRUE(sorvane.setUpSurface(64, 48));
    const int pixels = 64 * sorvane.getAreaHeight();
    std::memset(sorvane.getParticleArea(), 255, pixels);
    // By the rule the delta-field tests check, max((a + b) / 2 - 1, 0), the brightest pixel loses
    // at least one level per pass, so 255 passes suffice and 300 leave a margin. A byte wrapping
    // below 0 would show as a lit pixel.
    for (int i = 0; i < 300; ++i)
        sorvane.applyDeltaField();
    EXPECT_TRUE(litAreaPixels().empty());
}

// Delta-field entries that changed after a number of frames.
int changedDeltaEntries(Sorvane& sorvane, int frames)
{
    const int entries = sorvane.getWidth() * sorvane.getAreaHeight();
    std::vector<uint32_t> before(sorvane.getDeltaField(), sorvane.getDeltaField() + entries);
    TimedLevel level = quietLevel();
    for (int i = 0; i < frames; ++i) {
        Swirl s = sorvane.getSwirl();
        // Flipping the spin each frame makes a recomputed entry likely to differ from the
        // original. An entry that lands on its old value is not counted, so the result is a lower
        // bound on the refreshes.
        s.spin = i % 2 ? 0.01 : -0.01;
        sorvane.setSwirl(s);
        sorvane.update(&level);
    }
    int changed = 0;
    for (int i = 0; i < entries; ++i)
        changed += before[i] != sorvane.getDeltaField()[i];
    return changed;
}

TEST_F(SorvaneTest, TinyAreaGetsNoDeltaFieldRefresh)
{
    ASSERT_TRUE(sorvane.setUpSurface(11, 10)); // 11 × 8 = 88 pixels
    EXPECT_EQ(changedDeltaEntries(sorvane, 40), 0);
}

TEST_F(SorvaneTest, HundredPixelAreaRefreshesOneEntryPerFrame)
{
    ASSERT_TRUE(sorvane.setUpSurface(10, 13)); // 10 × 10 = 100 pixels
    EXPECT_GT(changedDeltaEntries(sorvane, 40), 0);
}

TEST_F(SorvaneTest, ReflectionMirrorsRowsAboveWaterLineEveryOtherRow)
{
    ASSERT_TRUE(sorvane.setUpSurface(64, 50)); // 10 water rows, 40 area rows
    const int w = 64;
    const int water = 10;
    unsigned char* image = sorvane.getImage();
    // Each area row is filled with its own index, so a reflected pixel tells which row it came
    // from.
    for (int row = water; row < 50; ++row)
        std::memset(image + row * w, row, w);
    sorvane.drawReflected();
    for (int d = 0; d < water; ++d) {
        // Water row 9, next to the area, shows row 10, and water row 0 shows row 28: ten water
        // rows cover twenty area rows.
        const int m = water - 1 - d;
        // Away from the row ends the sideways wave shift cannot show.
        for (int k = 8; k < w - 8; ++k)
            ASSERT_EQ(image[d * w + k], water + 2 * m) << "water row " << d << " column " << k;
    }
}

TEST_F(SorvaneTest, RipplesAreWidestAtBottomAndAtMostThreePixelsAtWaterLine)
{
    ASSERT_TRUE(sorvane.setUpSurface(640, 480));
    const int rows = 96;
    int bottom = 0;
    int waterLine = 0;
    for (int i = 0; i < 2000; ++i) {
        // Many phases are sampled so that the wave comes close to its peak. The bottom amplitude
        // for 96 rows is 7.68 + 3 - 0.08 = 10.6, cut to 10. At the water line the amplitude is
        // about 3, and cutting to whole pixels usually leaves 2, hence the range.
        sorvane.genReflectedWaves(i * 0.0137);
        bottom = std::max(bottom, std::abs(sorvane.getWaveOffsets()[0]));
        waterLine = std::max(waterLine, std::abs(sorvane.getWaveOffsets()[rows - 1]));
    }
    EXPECT_EQ(bottom, static_cast<int>(0.08 * rows + 3 - 0.08));
    EXPECT_LE(waterLine, 3);
    EXPECT_GE(waterLine, 2);
}

TEST_F(SorvaneTest, BlurAveragesNeighboursInPlaceAndLeavesOuterRows)
{
    ASSERT_TRUE(sorvane.setUpSurface(4, 3));
    unsigned char* p = sorvane.getImage();
    const unsigned char start[12] = {100, 100, 100, 100, 0, 0, 0, 0, 100, 100, 100, 100};
    std::memcpy(p, start, sizeof start);
    sorvane.blurImage();
    // Each pixel of the middle row reads its left neighbour already blurred.
    const unsigned char expected[12] = {100, 100, 100, 100, 75, 68, 67, 91, 100, 100, 100, 100};
    EXPECT_EQ(std::memcmp(p, expected, sizeof expected), 0);
}

class SmallSurface : public SorvaneTest, public ::testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(SmallSurface, DeltaFieldNeverLeavesParticleArea)
{
    const auto [w, h] = GetParam();
    ASSERT_TRUE(sorvane.setUpSurface(w, h));
    const int entries = w * sorvane.getAreaHeight();
    auto allInside = [&] {
        for (int i = 0; i < entries; ++i)
            if (sorvane.getDeltaField()[i] >= static_cast<uint32_t>(entries))
                return false;
        return true;
    };
    EXPECT_TRUE(allInside());

    // The first two are corners of the range a new actor's swirl is drawn from; the others go far
    // beyond it, so entries are kept inside by setPointDelta itself and not by mild settings.
    const Swirl extremes[] = {{0.2, 0.2, 0.01, 1.04}, {0.8, 0.8, -0.01, 1.04},
                              {0.0, 1.0, 1.0, 3.0},   {1.0, 0.0, -1.0, 0.1}};
    for (const Swirl& s : extremes) {
        // setPointDelta computes an entry from the current swirl, so the swirl must be set before
        // the whole field is rebuilt.
        sorvane.setSwirl(s);
        for (int x = 0; x < w; ++x)
            for (int y = 0; y < sorvane.getAreaHeight(); ++y)
                sorvane.setPointDelta(x, y);
        EXPECT_TRUE(allInside());
    }

    // Loud, frequent beats through whole frames: every pass must stay inside the picture.
    TimedLevel level = levelWithBeatSum(40000);
    for (int frame = 0; frame < 60; ++frame) {
        // 800 ms clears the 750 ms spacing on every frame, so spacing alone never holds back a
        // beat.
        level.timeMs += 800;
        sorvane.update(&level);
    }
    EXPECT_TRUE(allInside());
}

INSTANTIATE_TEST_SUITE_P(Sizes, SmallSurface,
                         ::testing::Values(std::pair{32, 32}, std::pair{33, 35}, std::pair{36, 90},
                                           std::pair{90, 36}, std::pair{1, 1}, std::pair{7, 3},
                                           std::pair{2, 200}, std::pair{200, 2}));

} // namespace
