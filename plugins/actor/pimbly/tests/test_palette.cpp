/* Gradient building, the choice of fade lengths and the fade itself. */
#include "engine_fixture.h"

#include <gtest/gtest.h>

#include <set>

namespace {

/* Which curve produced a channel: 0 cube, 1 square, 2 ramp, 3 sine, 4 black; -1 none. */
int curve_of(const KalColor* colors, uint8_t KalColor::*channel)
{
    // Three probes are enough to tell the curves apart. At 64 the cube gives 64³ / 256² = 4, the
    // square 64² / 256 = 16 and the ramp 64, while the sine is at its 127 peak and back at 0 by
    // 128.
    const int probe[] = {64, 128, 255};
    const int expected[5][3] = {{4, 32, 253}, {16, 64, 254}, {64, 128, 255}, {127, 0, 3}, {0, 0, 0}};
    for (int type = 0; type < 5; type++) {
        bool all = true;
        for (int k = 0; k < 3; k++)
            all = all && colors[probe[k]].*channel == expected[type][k];
        if (all)
            return type;
    }
    // A channel that misses even one probe fits no row, and -1 then makes both the set comparison
    // and the distinct flag fail in the callers.
    return -1;
}

// Builds one gradient for each seed from 1 to seeds and returns the union of the curves met.
// distinct is set afresh on each call and stays true only if, for every seed, the three channels
// were recognised and differed from each other.
std::set<int> curves_seen(int acid_palette, int seeds, bool* distinct)
{
    std::set<int> seen;
    *distinct = true;
    for (int seed = 1; seed <= seeds; seed++) {
        TestEngine e(16, 12, static_cast<uint32_t>(seed));
        _pimb_gfx_palette_build_gradient(e.get(), acid_palette);
        const KalColor* colors = kal_palette_get_colors(e->pal_cur);
        const int r = curve_of(colors, &KalColor::r);
        const int g = curve_of(colors, &KalColor::g);
        const int b = curve_of(colors, &KalColor::b);
        *distinct = *distinct && r != g && g != b && r != b && r >= 0 && g >= 0 && b >= 0;
        seen.insert({r, g, b});
    }
    return seen;
}

// A flat palette makes the expected fade value the same at every index and in every channel.
void fill(KalPalette* palette, uint8_t value)
{
    KalColor* colors = kal_palette_get_colors(palette);
    for (int i = 0; i < 256; i++)
        colors[i].r = colors[i].g = colors[i].b = value;
}

} // namespace

// With three curves for three channels, distinct means that each gradient is a permutation of
// cube, square and ramp.
TEST(PimblyPalette, GradientUsesThreeDistinctCurvesWithoutAcid)
{
    bool distinct = false;
    EXPECT_EQ(curves_seen(0, 40, &distinct), (std::set<int>{0, 1, 2}));
    EXPECT_TRUE(distinct);
    /* Only the low byte of the setting counts. */
    EXPECT_EQ(curves_seen(256, 40, &distinct), (std::set<int>{0, 1, 2}));
}

TEST(PimblyPalette, AcidGradientDrawsFromAllFiveCurves)
{
    bool distinct = false;
    EXPECT_EQ(curves_seen(1, 80, &distinct), (std::set<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(distinct);
    // 257 has the low byte 1, so it must select acid just as 1 does, while 256 above has the low
    // byte 0 and must not.
    EXPECT_EQ(curves_seen(257, 80, &distinct).size(), 5u);
}

TEST(PimblyPalette, FirstFadeRunsAHundredStepsFromBlack)
{
    TestEngine e;
    _pimb_gfx_palette_build(e.get(), 0);
    EXPECT_EQ(e->pal_steps, 100);
    // Copied by value before the fade starts, so the comparison below does not depend on what the
    // fade does to pal_cur.
    const KalColor target = kal_palette_get_colors(e->pal_cur)[255];

    KalPalette* shown = nullptr;
    for (int step = 0; step < 99; step++)
        shown = pimbly_palette_get(e.get());
    EXPECT_EQ(shown, e->pal_old);
    EXPECT_EQ(e->pal_active, 1);
    EXPECT_LT(kal_palette_get_colors(shown)[255].b + kal_palette_get_colors(shown)[255].g, target.b + target.g);

    // The hundredth call is the one that ends the fade and clears pal_first; from the next call
    // on, pal_cur itself is returned.
    pimbly_palette_get(e.get());
    EXPECT_EQ(e->pal_active, 0);
    EXPECT_EQ(e->pal_first, 0);
    EXPECT_EQ(pimbly_palette_get(e.get()), e->pal_cur);
}

// The distance of a step is measured against 100, not against pal_steps: from 0 to 200 that is 2 a
// step, so 20 steps end at 40.
TEST(PimblyPalette, TwentyStepFadeStopsAFifthOfTheWayAndStaysThere)
{
    TestEngine e;
    fill(e->pal_old, 0);
    fill(e->pal_cur, 200);
    e->pal_steps = 20;
    e->pal_active = 1;

    for (int step = 0; step < 20; step++)
        pimbly_palette_get(e.get());
    EXPECT_EQ(e->pal_active, 0);
    // Both palettes must hold the stopping value. If pal_cur still held 200, the colours would
    // jump once the fade was over.
    for (KalPalette* palette : {e->pal_old, e->pal_cur}) {
        const KalColor c = kal_palette_get_colors(palette)[17];
        EXPECT_EQ(c.r, 40);
        EXPECT_EQ(c.g, 40);
        EXPECT_EQ(c.b, 40);
    }
    EXPECT_EQ(kal_palette_get_colors(pimbly_palette_get(e.get()))[17].r, 40);
}

TEST(PimblyPalette, LaterFadesDrawTheirLengthFromTheAllowedRanges)
{
    std::set<int> lengths;
    for (uint32_t seed = 1; seed <= 200; seed++) {
        TestEngine e(16, 12, seed);
        // Clearing pal_first takes the build off the fixed hundred steps of the first fade and
        // lets it draw a length.
        e->pal_first = 0;
        _pimb_gfx_palette_build(e.get(), 0);
        const int n = e->pal_steps;
        EXPECT_TRUE((n >= 20 && n <= 33) || (n >= 40 && n <= 50) || (n >= 60 && n <= 100)) << n;
        lengths.insert(n);
    }
    // The seeds must also reach the extremes: the upper limit of 100 itself and at least one
    // length from the lowest range.
    EXPECT_TRUE(lengths.count(100));
    EXPECT_LE(*lengths.begin(), 33);
}
