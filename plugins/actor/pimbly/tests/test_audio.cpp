/* The engine's reading of the four-bin spectrum: bass, treble, level and beat. */
#include "engine_fixture.h"

#include <gtest/gtest.h>

struct BassCase {
    int bass, level, beat;
};

class PimblyAudio : public testing::TestWithParam<BassCase> {};

TEST_P(PimblyAudio, BassSetsLevelAndBeat)
{
    const BassCase& c = GetParam();
    TestEngine e;
    /* Half a unit above the integer, split over the two low bins, truncates to it. */
    const float sum = (c.bass + 0.5f) / 20.0f;
    e->freq_mixed[0] = sum * 0.75f;
    e->freq_mixed[1] = sum * 0.25f;
    _pimb_audio_analyse(e.get());
    EXPECT_EQ(e->bass, c.bass);
    EXPECT_EQ(e->bass_level, c.level);
    EXPECT_EQ(e->beat, c.beat);
}

INSTANTIATE_TEST_SUITE_P(Levels, PimblyAudio,
                         testing::Values(BassCase{0, 0, 0}, BassCase{2, 0, 0}, BassCase{3, 1, 0},
                                         BassCase{6, 1, 0}, BassCase{7, 2, 0}, BassCase{8, 2, 0},
                                         BassCase{9, 2, 1}, BassCase{10, 2, 1},
                                         BassCase{11, 0, 1}, BassCase{40, 0, 1}));

TEST(PimblyAudio, TrebleAndHighestComeFromTheUpperBins)
{
    TestEngine e;
    e->freq_mixed[0] = 0.1f;
    e->freq_mixed[2] = 0.0255f;
    e->freq_mixed[3] = 0.01f;
    _pimb_audio_analyse(e.get());
    EXPECT_EQ(e->bass, 2);
    EXPECT_EQ(e->tripple, 3);
    EXPECT_EQ(e->highest, 3);
}
