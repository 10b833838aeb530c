/* The scopes, the analyser and the background elements, each on a silent or shaped signal. */
#include "engine_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using Points = std::vector<std::pair<int, int>>;

namespace {

// Only the rows matter here. An empty list gives (1 << 30, -1), a pair no drawn picture can
// produce, so a scope that draws nothing fails the comparison.
std::pair<int, int> row_range(const Points& points)
{
    int lo = 1 << 30, hi = -1;
    for (auto [x, y] : points) {
        lo = std::min(lo, y);
        hi = std::max(hi, y);
    }
    return {lo, hi};
}

} // namespace

// 512 samples over 64 columns are 8 to a column, so sample 256 falls in column 32. Silence lies on
// the middle row 20.
TEST(PimblyScopeNormal, JoinsEachSampleToThePreviousRow)
{
    TestEngine e(64, 40);
    e->pcm[2][256] = 0.6f; /* row 0.62 × 40 = 24 */
    _pimb_gfx_scope_normal(e.get(), e.buf(), 7);

    for (int x = 0; x < 64; x++)
        EXPECT_EQ(e.at(x, 20), 7) << x;
    for (int y = 21; y <= 24; y++)
        EXPECT_EQ(e.at(32, y), 7) << y;
    // The silent row accounts for 64 pixels, including row 20 of column 32; the join down to the
    // raised sample adds rows 21 to 24.
    EXPECT_EQ(e.count(7), 64 + 4);
}

// A picture width and the first and last column that each silent channel must cover.
struct StereoCase {
    int width, first_x, last_x;
};

class PimblyScopeStereo : public testing::TestWithParam<StereoCase> {};

// The spacing of 20 is split around the middle row 32 of the 64, which puts the left channel on
// row 22 and the right on row 42.
TEST_P(PimblyScopeStereo, CentresTheChannelsAroundTheSpacing)
{
    const StereoCase& c = GetParam();
    TestEngine e(c.width, 64);
    _pimb_gfx_scope_stereo(e.get(), e.buf(), 1, 2, 10, 20, 0);

    Points left, right;
    for (int x = c.first_x; x <= c.last_x; x++) {
        left.emplace_back(x, 22);
        right.emplace_back(x, 42);
    }
    EXPECT_EQ(e.lit(1), left);
    EXPECT_EQ(e.lit(2), right);
}

// Beyond 512 columns the scope keeps its width and is centred: (600 - 512) / 2 = 44 is the margin,
// so the columns run from 45 to 44 + 511 = 555.
INSTANTIATE_TEST_SUITE_P(Widths, PimblyScopeStereo,
                         testing::Values(StereoCase{64, 1, 63}, StereoCase{512, 1, 511},
                                         StereoCase{600, 45, 555}));

TEST(PimblyScopeStereo, RotatedStaysInsideThePicture)
{
    TestEngine e(96, 60);
    // Full-scale samples that keep changing sign push the points as far out as the signal allows,
    // and the different periods keep the two channels from being equal.
    for (int i = 0; i < PIMBLY_PCM_SAMPLES; i++) {
        e->pcm[0][i] = (i % 2) ? 1.0f : -1.0f;
        e->pcm[1][i] = (i % 3) ? -1.0f : 1.0f;
    }
    for (int angle = 450; angle <= 750; angle += 50)
        _pimb_gfx_scope_stereo(e.get(), e.buf(), 250, 250, 60, 45, angle);
    EXPECT_GT(e.count(250), 0);
}

TEST(PimblyScopeBulbous, BulgesBelowTheMiddleForAPositiveSignal)
{
    TestEngine e(64, 40);
    std::fill(std::begin(e->pcm[2]), std::end(e->pcm[2]), 1.0f);
    _pimb_gfx_scope_bulbous(e.get(), e.buf(), 3, 10);
    /* h peaks just under 10 mid-picture: the deeper span ends at 20 + 1.4 × 9.99. */
    EXPECT_EQ(row_range(e.lit(3)), std::make_pair(20, 33));
    // At the left edge the bulge has shrunk to nothing, leaving the middle row itself.
    EXPECT_EQ(e.at(0, 20), 3);

    // A negative signal bulges upwards. The height of 1000 reaches far above the picture, so the
    // spans must be cut at row 0.
    TestEngine loud(64, 40);
    std::fill(std::begin(loud->pcm[2]), std::end(loud->pcm[2]), -1.0f);
    _pimb_gfx_scope_bulbous(loud.get(), loud.buf(), 3, 1000);
    EXPECT_EQ(row_range(loud.lit(3)), std::make_pair(0, 20));
}

TEST(PimblyScopeCircle, DrawsARingAroundItsCentre)
{
    TestEngine e(64, 40);
    _pimb_gfx_scope_circle(e.get(), e.buf(), 250, 10, 32, 20);
    // Radius 10 straight below the centre (32, 20) is (32, 30).
    EXPECT_EQ(e.at(32, 30), 250);
    for (auto [x, y] : e.lit(250)) {
        /* Truncation moves points by up to a pixel up and to the left. */
        const double distance = std::hypot(x - 32, y - 20);
        EXPECT_GE(distance, 8.5) << x << "," << y;
        EXPECT_LE(distance, 11.5) << x << "," << y;
    }
}

// Left value i belongs at x 37 - i and right value i at x 37 + i, so the lowest bands meet in the
// middle. A value of 0.125 lifts its point by 10 rows to row 10; 1.0 would reach row -60 and is
// held at 0.
TEST(PimblyAnalyzer, WalksTheLeftSpectrumDownwardsThenTheRightUpwards)
{
    /* Width 72: bars of 1 pixel from margin 4; base row 20; a value v lifts its point by 80·v. */
    TestEngine silent(72, 40);
    _pimb_gfx_analyzer_stereo(silent.get(), silent.buf(), 9, 20);
    // 64 bars have 65 end points, from x 4 to x 68.
    EXPECT_EQ(silent.count(9), 65);
    EXPECT_EQ(row_range(silent.lit(9)), std::make_pair(20, 20));

    TestEngine e(72, 40);
    e->freq[0][32] = 0.125f;  /* first point, x 5 */
    e->freq[0][16] = 1.0f;    /* x 21, clamped to row 0 */
    e->freq[0][0] = 0.0625f;  /* x 37 */
    e->freq[1][1] = 0.125f;   /* x 38 */
    _pimb_gfx_analyzer_stereo(e.get(), e.buf(), 9, 20);
    EXPECT_EQ(e.at(5, 10), 9);
    EXPECT_EQ(e.at(21, 0), 9);
    EXPECT_EQ(e.at(37, 15), 9);
    EXPECT_EQ(e.at(38, 10), 9);
    // The starting point at the margin stays on the base row; only the points after it carry
    // values.
    EXPECT_EQ(e.at(4, 10), 0);
}

TEST(PimblyFloaters, SpreadAcrossTheWidthAndSwingWithThePhase)
{
    TestEngine e(64, 40);
    _pimb_gfx_background_floaters(e.get(), e.buf(), 245, 0, 6, 0, 0, 10, 0, 0);
    // The columns start at 20 and are (64 - 20) / 6 = 7 apart, rounded down; four floaters below
    // are 11 apart. At phase 0 the cosine adds its full 8 rows to row 10.
    EXPECT_EQ(e.lit(245), (Points{{20, 18}, {27, 18}, {34, 18}, {41, 18}, {48, 18}, {55, 18}}));

    /* A negative phase wraps: -300 is 900, a quarter turn back, so cos ≈ 0. */
    TestEngine wrapped(64, 40);
    _pimb_gfx_background_floaters(wrapped.get(), wrapped.buf(), 245, 0, 4, 0, -300, 10, 0, 0);
    EXPECT_EQ(wrapped.lit(245), (Points{{20, 10}, {31, 10}, {42, 10}, {53, 10}}));
}

// The length is counted from the last point given: 0 lands on (32, 20) itself, and 4 on the path
// from (10, 20) towards (40, 20) is (14, 20). The disc there must not reach back to x 10.
TEST(PimblyBall, ShrinksAlongItsPathTowardsTheCentre)
{
    TestEngine e(64, 40);
    _pimb_gfx_background_ball_shooting(e.get(), e.buf(), 250, 0, 50, 39, 32, 20);
    EXPECT_EQ(e.lit(250), (Points{{32, 20}}));

    TestEngine moving(64, 40);
    _pimb_gfx_background_ball_shooting(moving.get(), moving.buf(), 250, 4, 40, 20, 10, 20);
    EXPECT_EQ(moving.at(14, 20), 250);
    EXPECT_EQ(moving.at(10, 20), 0);
}
