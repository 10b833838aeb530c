// The spectrum analysis and the beat detector on synthetic spectra.
#include "fixture.h"

#include <cmath>

namespace swarmel::test {
namespace {

using BeatDetector = EngineTest;

// A frame whose every bin of both channels reads level; the mean row follows.
void frame(float level)
{
    float spectrum[3][256];
    for (int i = 0; i < 256; ++i)
        spectrum[0][i] = spectrum[1][i] = spectrum[2][i] = level;
    dp_render_freq(spectrum);
}

TEST_F(BeatDetector, SilenceGivesNoBeatAndAFiniteLoudness)
{
    for (int f = 0; f < 100; ++f)
        frame(0);
    EXPECT_EQ(beatcnt, 0);
    EXPECT_EQ(detector.weighted_loudness, 0);
    EXPECT_EQ(gloudness, 0);
}

TEST_F(BeatDetector, BeatsFireOnRisesAboveTheBandAndOnlyAfterAFallBelowIt)
{
    // Before the first beat every bin weighs the same, so a loud frame is heard.
    frame(100);
    EXPECT_EQ(detector.is_beat, 1);
    EXPECT_EQ(beatcnt, 1);
    EXPECT_TRUE(std::isfinite(detector.filter_total));
    // Still loud: no second beat until the loudness has fallen below the lower band.
    frame(100);
    frame(150);
    EXPECT_EQ(beatcnt, 1);
    // A loud attack every 20 frames: one beat per bar once the bands have settled.
    for (int bar = 0; bar < 12; ++bar) {
        const int before = beatcnt;
        for (int f = 0; f < 20; ++f)
            frame(f < 17 ? 20 : 400);
        if (bar >= 2)
            EXPECT_EQ(beatcnt - before, 1) << bar;
    }
    const int beats_seen = beatcnt;
    for (int f = 0; f < 100; ++f)
        frame(50);
    EXPECT_EQ(beatcnt, beats_seen);
}

TEST_F(BeatDetector, StepsFollowTheirFormulas)
{
    detector.avg_loudness = 100;
    detector.max_loudness = 200;
    detector.min_loudness = 50;
    detector.weighted_loudness = 300;
    detector.detect_beat();
    EXPECT_EQ(detector.avg_loudness, (19u * 100 + 300) / 20);
    EXPECT_EQ(detector.max_loudness, 300u);
    EXPECT_EQ(detector.min_loudness, (9u * 50 + 110) / 10);
    EXPECT_EQ(detector.is_beat, 1);
    EXPECT_EQ(detector.above, 1);

    float left[256] = {}, right[256] = {};
    left[3] = 30;
    right[3] = 40;
    detector.filter[3] = 10;
    detector.smooth[3] = 5;
    detector.learnbeat(left, right);
    EXPECT_FLOAT_EQ(detector.filter[3], (48 * 10 + 50 - 5) / 50.0f);
    EXPECT_FLOAT_EQ(detector.filter_total, detector.filter[3]);
    detector.calc_loudness(left, right);
    EXPECT_FLOAT_EQ(detector.weighted_loudness, detector.filter[3] * 50 / detector.filter_total);
    EXPECT_FLOAT_EQ(detector.smooth[3], (49 * 5 + 50) / 50.0f);
}

TEST_F(BeatDetector, HeightsSmoothTheFirst32BandsOfTheMean)
{
    float spectrum[3][256] = {};
    for (int i = 0; i < 256; ++i)
        spectrum[2][i] = float(i);
    dp_render_freq(spectrum);
    dp_render_freq(spectrum);
    EXPECT_FLOAT_EQ(heights[10], 7.5f);
    EXPECT_EQ(heights[32], 0);
}

TEST_F(BeatDetector, NegativeAndHugeWeightsGiveNoUndefinedLoudness)
{
    detector.filter_total = -1e-30f;
    for (float& w : detector.filter)
        w = -1e-30f;
    detector.filter[0] = 1e30f;
    frame(1e6f);
    frame(-1e30f);
    EXPECT_LE(gloudness, 2147483647);
    SUCCEED();
}

} // namespace
} // namespace swarmel::test
