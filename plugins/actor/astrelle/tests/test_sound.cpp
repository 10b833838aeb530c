// The per-frame analysis: sample conversion, bands, level, the beat test on crafted loudness
// histories, and the scene changes it drives (beats, long silence, the Knot's index 9).
#include "astrelle.h"

#include <kaleon/kaleon.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace astrelle {
namespace {

class SoundTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        astrelle_reset();
        samples.fill(0);
        spectrum.fill(0);
    }

    // Bin values given on the analysis's own scale (host magnitude × kSpectrumScale).
    void set_bin(int bin, float scaled) { spectrum[static_cast<size_t>(bin)] = scaled / kSpectrumScale; }

    void analyse() { astrelle_analyse(samples.data(), spectrum.data()); }

    std::array<float, 1024> samples{};
    std::array<float, 256> spectrum{};
};

TEST_F(SoundTest, SamplesBecomeTheLow16BitsOfTheTruncatedProduct)
{
    const struct {
        float sample;
        int16_t expected;
    } cases[] = {
        {0.5f, 16383},     // 16383.5 truncated
        {-0.5f, -16383},   // toward zero
        {-1.0f, -32767},
        {1.5f, -16386},    // 49150 keeps its low 16 bits
        {NAN, 0},          // no undefined conversion
    };
    for (size_t i = 0; i < std::size(cases); i++)
        samples[i] = cases[i].sample;
    analyse();
    for (size_t i = 0; i < std::size(cases); i++)
        EXPECT_EQ(pcm_data[i], cases[i].expected) << "sample " << cases[i].sample;
}

TEST_F(SoundTest, BandsFillTheWaterfallThroughTheScale)
{
    scale = 0.24044918f;
    set_bin(0, 8192);   // band 0: y = 8192, >> 7 = 64, ln 64 × scale = 1
    set_bin(3, 100);    // band 3 (bins 3, 4): 100 >> 7 = 0
    set_bin(200, 1024); // band 15 (bins 187..254): 1024 >> 7 = 8
    analyse();
    EXPECT_NEAR(heights[0][0], 1.0f, 1e-6f);
    EXPECT_EQ(heights[0][3], 0.0f);
    EXPECT_FLOAT_EQ(heights[0][15], static_cast<float>(0.24044918f * std::log(8.0)));
    analyse();
    EXPECT_NEAR(heights[1][0], 1.0f, 1e-6f) << "last frame's row moves down";
}

TEST_F(SoundTest, LevelFollowsTheSquaredSixteenthsOfEveryBin)
{
    const struct {
        float bin; // every bin, scaled
        float level;
    } cases[] = {
        {0, 7.2f},
        {256, 8.4f},   // v = 16: sum 256 × 256, (1 + 6) × 1.2
        {512, 12.0f},  // v = 32: (4 + 6) × 1.2, capped at 10 below
        {15.9f, 7.2f}, // v truncates to 0
    };
    for (const auto& c : cases) {
        SetUp();
        for (int b = 0; b < 256; b++)
            set_bin(b, c.bin);
        analyse();
        EXPECT_FLOAT_EQ(general.level, std::min(10.0f, c.level)) << "bins at " << c.bin;
    }
}

// One frame after a crafted history. The frame's loudness is y / 2 from bin 0 alone (band 0
// weighs y / 2 by 16 × 4 and the sum is divided by 64; the previous loudness is 0).
struct BeatCase {
    const char* name;
    int aged;
    int elapsed;
    int prevbeat;
    int history0, history79; // the entries read back for elapsed 21 (from h = 21)
    int y;
    bool beat;
};

TEST_F(SoundTest, BeatTestOnLoudnessHistories)
{
    // With aged 3000, elapsed 20 and loudness 8000: aged becomes 3625, elapsed 21, h = 21,
    // history[21] = 4375; n = 4, so two more entries are read: 0 and 79.
    const BeatCase cases[] = {
        // sum 4375, base 918, d = 1: threshold 9 × 918 = 8262 > 3625.
        {"loud after a quiet stretch", 3000, 20, 20, 0, 0, 16000, true},
        {"too soon after the last beat", 3000, 10, 20, 0, 0, 16000, false},
        // aged (7000 + 8000) / 8 = 1875: below 2000, history cleared.
        {"too quiet overall", 1000, 20, 20, 0, 0, 16000, false},
        // loudness 3500: aged 3062, 4 × 3500 = 14000 is not above 5 × 3062.
        {"not loud enough against the average", 3000, 20, 20, 0, 0, 7000, false},
        // elapsed 51: 100 / 51 = 1.
        {"a beat too long ago to compare", 3000, 50, 20, 0, 0, 16000, false},
        // sum 375, base 78, threshold 702.
        {"loud history before", 3000, 20, 20, -3000, -1000, 16000, false},
        // sum 2400, base 504: 9 × 504 = 4536 > 3625 when d = 1 ...
        {"on the previous tempo", 3000, 20, 20, -1975, 0, 16000, true},
        // ... d = 4: (9 - 2) × 504 = 3528 is not above 3625 ...
        {"near the previous tempo", 3000, 20, 17, -1975, 0, 16000, false},
        // ... d = 21: 6 × 504 = 3024.
        {"off the previous tempo", 3000, 20, 0, -1975, 0, 16000, false},
    };
    for (const BeatCase& c : cases) {
        SetUp();
        aged = c.aged;
        elapsed = c.elapsed;
        prevbeat = c.prevbeat;
        beathistory[0] = c.history0;
        beathistory[79] = c.history79;
        set_bin(0, static_cast<float>(c.y));
        analyse();
        EXPECT_EQ(beat, c.beat ? 1 : 0) << c.name;
        if (c.beat) {
            EXPECT_EQ(elapsed, 0) << c.name;
            EXPECT_EQ(prevbeat, 21) << c.name;
            EXPECT_EQ(beatbase, 21) << c.name;
        }
    }
}

TEST_F(SoundTest, EveryFourthBeatChangesSceneFromTheFifthOn)
{
    kal_set_seed(3);
    auto one_beat = [this] {
        // The first case of the table above: a beat every time.
        aged = 3000;
        elapsed = 20;
        prevbeat = 20;
        loudness = 0;
        beatbase = 0;
        std::fill(beathistory, beathistory + 100, 0);
        set_bin(0, 16000);
        analyse();
        EXPECT_EQ(beat, 1);
    };
    for (int b = 1; b <= 4; b++) {
        one_beat();
        EXPECT_EQ(general.changed, 0) << "beat " << b;
    }
    one_beat();
    EXPECT_EQ(general.changed, 1);
    EXPECT_EQ(beat_compteur, 1u);
    general.changed = 0;
    for (int b = 2; b <= 4; b++) {
        one_beat();
        EXPECT_EQ(general.changed, 0) << "beat " << b << " after the change";
    }
    one_beat();
    EXPECT_EQ(general.changed, 1) << "the fourth beat after the change";
}

TEST_F(SoundTest, SilenceChangesSceneOnlyAfter1001Frames)
{
    for (int f = 1; f <= 1000; f++) {
        analyse();
        ASSERT_EQ(general.changed, 0) << "frame " << f;
        ASSERT_EQ(beat, 0);
    }
    EXPECT_EQ(loudness, 0);
    EXPECT_EQ(aged, 0);
    EXPECT_FLOAT_EQ(general.level, 7.2f);
    analyse();
    EXPECT_EQ(general.changed, 1);
    EXPECT_EQ(too_long, 0);
    EXPECT_GE(general.effect, 1);
    EXPECT_LE(general.effect, 9);
}

TEST_F(SoundTest, RandomEffectWalksTheWeightsAndGivesTheKnotAs9)
{
    bool knot_seen = false;
    for (uint32_t seed = 1; seed <= 60; seed++) {
        kal_set_seed(seed);
        const uint32_t r = kal_random_context_int(kal_get_rng()) % 90000;
        int expected = 0;
        while (static_cast<uint32_t>(expected + 1) * 10000 < r)
            expected++;
        kal_set_seed(seed);
        const int got = random_effect();
        EXPECT_EQ(got, expected == 0 ? 9 : expected) << "seed " << seed << ", r " << r;
        knot_seen = knot_seen || got == 9;
    }
    EXPECT_TRUE(knot_seen) << "no seed chose the Knot; widen the range";
}

} // namespace
} // namespace astrelle
