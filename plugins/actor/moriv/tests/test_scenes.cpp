// Scenes: rockets, oscilloscopes, the star field, the burning spirals and the spectral particles.
#include "fixture.h"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>

namespace {

TEST(Rocket, FliesFromItsTargetTowardsTheCentreShrinking)
{
    TestRecord rec(640, 480);
    TestRecord ref(640, 480);
    rec->rocketX[0] = 100;
    rec->rocketY[0] = 40;
    rec->rocketLife[0] = 5.0f;
    // Position and radius shrink with the life left, in fifths: with 4 of 5 left, 100 * 4 / 5 =
    // 80, 40 * 4 / 5 = 32 and the radius is 42 * 4 = 168.
    const int want[5][3] = {{100, 40, 210}, {80, 32, 168}, {60, 24, 126}, {40, 16, 84},
                            {20, 8, 42}};
    for (const auto& w : want) {
        rec.clear();
        ref.clear();
        fusee(rec.get(), rec->pixels, 0);
        ball(ref.get(), w[0], w[1], w[2], 250);
        ASSERT_EQ(rec.surface, ref.surface) << "at " << w[0] << "," << w[1];
    }
    // Five calls use up the life of 5, and a sixth must draw nothing.
    EXPECT_EQ(rec->rocketLife[0], 0.0f);
    rec.clear();
    fusee(rec.get(), rec->pixels, 0);
    EXPECT_EQ(rec.count_nonzero(), 0);
}

TEST(Rocket, LaunchesAimAtTheUpperHalfAndAFullSetIgnoresMore)
{
    TestRecord rec(320, 200);
    // Each launch is expected in slot i, so the slots must fill in index order. y points up, so 0
    // to 99 is the upper half of a 200-row picture.
    for (int i = 0; i < MORIV_ROCKETS; i++) {
        fusee(rec.get(), rec->pixels, 1);
        EXPECT_EQ(rec->rocketLife[i], 5.0f);
        EXPECT_GE(rec->rocketX[i], -160);
        EXPECT_LT(rec->rocketX[i], 160);
        EXPECT_GE(rec->rocketY[i], 0);
        EXPECT_LT(rec->rocketY[i], 100);
    }
    const int x0 = rec->rocketX[0];
    rec->rocketLife[3] = 0.0f;
    fusee(rec.get(), rec->pixels, 1);
    EXPECT_EQ(rec->rocketLife[3], 5.0f) << "the first free rocket is reused";
    // All slots are taken again, so this launch must leave rocket 0 with its old target.
    fusee(rec.get(), rec->pixels, 1);
    EXPECT_EQ(rec->rocketX[0], x0);
}

TEST(Scope, OscilloscopesSpanTheVisibleCentreOf320)
{
    TestRecord rec(320, 200);
    courbes(rec.get(), rec->pcm, 0); // silent samples: two flat lines at ±height / 6
    EXPECT_GT(rec.at(-159, 33), 0);
    EXPECT_GT(rec.at(62, 33), 0);
    EXPECT_EQ(rec.at(63, 33), 0) << "the last segment ends at i = 62";
    EXPECT_GT(rec.at(0, -33), rec.at(-150, -33)) << "brightest at the centre";
    EXPECT_EQ(rec.at(0, 0), 0);
}

// Stars set directly in shape 0 with the morph at rest on it.
void place_stars(TestRecord& rec, std::initializer_list<std::array<float, 3>> stars)
{
    // Every star is reset, so nothing from an earlier call remains. The old position -7 is a
    // marker: a star that still has it was not reached by the drawing.
    for (int i = 0; i < MORIV_STARS; i++) {
        rec->starShape[0][0][i] = 10.0f; // far outside unless placed below
        rec->starShape[0][1][i] = 0.0f;
        rec->starShape[0][2][i] = 0.0f;
        rec->starPos[0][i] = -7.0f;
    }
    int i = 0;
    // The index is not checked, so a caller may pass at most MORIV_STARS stars.
    for (const auto& s : stars) {
        for (int c = 0; c < 3; c++)
            rec->starShape[0][c][i] = s[c];
        i++;
    }
    rec->starMorph = 0.0f;
    rec->starTarget = 0;
}

TEST(Stars, DrawingStopsAtTheFirstStarOutside)
{
    TestRecord rec(320, 200);
    // The second star sits at the centre and would show by itself; an empty picture proves that
    // the loop stops at the first star instead of skipping it.
    place_stars(rec, {{10.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}});
    stars_manage(rec.get(), rec->pixels, 0, 0.0f, 0, 0.0f, 200.0f, 130.0f);
    EXPECT_EQ(rec.count_nonzero(), 0);

    TestRecord one(320, 200);
    place_stars(one, {{0.1f, 0.2f, 0.0f}});
    stars_manage(one.get(), one->pixels, 0, 0.0f, 0, 0.0f, 200.0f, 130.0f);
    EXPECT_GT(one.count_nonzero(), 0);

    place_stars(rec, {{0.1f, 0.2f, 0.0f}, {10.0f, 0.0f, 0.0f}, {-0.2f, 0.1f, 0.0f}});
    rec.clear();
    stars_manage(rec.get(), rec->pixels, 0, 0.0f, 0, 0.0f, 200.0f, 130.0f);
    EXPECT_EQ(rec.surface, one.surface) << "only the star before the outside one";
    EXPECT_EQ(rec->starPos[0][2], -7.0f) << "stars after it keep their old positions";
}

TEST(Stars, NewFieldBurstsFromTheCentreIntoACube)
{
    TestRecord rec(320, 200);
    // The argument 2 asks for a new field: shape 0 collapses to the centre, shape 1 is scattered
    // over a cube of side 1, and the morph starts at 0 towards shape 1.
    stars_manage(rec.get(), rec->pixels, 2, 0.0f, 0, 0.0f, 200.0f, 130.0f);
    EXPECT_EQ(rec->starMorph, 0.0f);
    EXPECT_EQ(rec->starTarget, 1);
    for (int i = 0; i < MORIV_STARS; i++) {
        for (int c = 0; c < 3; c++) {
            ASSERT_EQ(rec->starShape[0][c][i], 0.0f);
            ASSERT_GE(rec->starShape[1][c][i], -0.5f);
            ASSERT_LE(rec->starShape[1][c][i], 0.5f);
        }
    }
    // One second at half a unit per second brings the morph to 0.5.
    rec->frameTime = 1.0f;
    stars_manage(rec.get(), rec->pixels, 0, 0.0f, 0, 0.0f, 200.0f, 130.0f);
    EXPECT_FLOAT_EQ(rec->starMorph, 0.5f) << "the morph takes two seconds";
}

TEST(Stars, GridStateIsFlat16By16)
{
    TestRecord rec(32, 32);
    float shape[3][MORIV_STARS];
    // The state is written to a local array, so the record's own shapes play no part in the
    // checks.
    stars_create_state(rec.get(), shape, 2);
    EXPECT_EQ(shape[0][0], -1.0f);
    EXPECT_EQ(shape[1][0], -1.0f);
    // Index 16 * 3 + 12 is row 3, column 12: x = 12 / 8 - 1 = 0.5 and y = 3 / 8 - 1 = -0.625.
    EXPECT_EQ(shape[0][16 * 3 + 12], 0.5f);
    EXPECT_EQ(shape[1][16 * 3 + 12], -0.625f);
    EXPECT_EQ(shape[2][200], 0.0f);
}

TEST(Burn, SceneThreeWaitsAfterABeat)
{
    TestRecord rec(640, 400);
    rec->drawMode = 3;
    rec->burnMode = 0;
    // A large timer shows that the beat resets it to 0; the wait below is measured from there.
    rec->burnTimer = 5000;
    rec->beat = 1;
    draw_mode(rec.get(), 3);
    rec->beat = 0;
    ASSERT_EQ(rec->burnTimer, 0);
    rec->rocketLife[0] = 0.0f; // the beat's rocket is not what this test looks at

    int first_drawn = -1;
    for (int frame = 1; frame <= 80 && first_drawn < 0; frame++) {
        rec.clear();
        // Read before the call, so first_drawn is the timer value with which the frame began.
        const int timer = rec->burnTimer;
        draw_mode(rec.get(), 3);
        // Pictures are counted from timer 300 on. If none comes within 80 frames, first_drawn
        // stays -1 and the check fails.
        if (timer >= 300 && rec.count_nonzero() > 0)
            first_drawn = timer;
    }
    EXPECT_EQ(first_drawn, 710) << "nothing until burnTimer passes 700";
}

TEST(Burn, SpiralsDrawOnlyPointsInsideThePicture)
{
    for (int style = 0; style < 4; style++) {
        TestRecord rec(320, 200);
        rec->energySlopeAvg = 1e-3f;
        burn_3d(rec.get(), rec->pcm, 0.3f, 0, 0.7f, 200.0f, 130.0f, style);
        EXPECT_GT(rec.count_nonzero(), 0) << "style " << style;
    }
}

// The lives of one band's slots, where 0 means free, and the slot that the new mark should take.
struct SlotCase {
    float lives[MORIV_SLOTS];
    int want;
};

void PrintTo(const SlotCase& c, std::ostream* os)
{
    *os << "slot " << c.want;
}

class SlotChoice : public ::testing::TestWithParam<SlotCase> {};

TEST_P(SlotChoice, NewMarkTakesFirstFreeSlotElseSlot9)
{
    const SlotCase c = GetParam();
    TestRecord rec(320, 200);
    std::copy(c.lives, c.lives + MORIV_SLOTS, rec->ballLife[20]);
    rec->bandBeat[20] = 1;
    super_spectral_balls(rec.get());
    EXPECT_EQ(rec->bandBeat[20], 0);
    // The mark has already lost one of its sixty frames in the call that created it. In the full
    // set, slot 9 goes from 5 to 59, so its old mark is replaced.
    EXPECT_EQ(rec->ballLife[20][c.want], 59.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Slots, SlotChoice,
    ::testing::Values(SlotCase{{0, 5, 5, 5, 5, 5, 5, 5, 5, 5}, 0},
                      SlotCase{{5, 5, 0, 0, 5, 5, 5, 5, 5, 5}, 2},
                      SlotCase{{5, 5, 5, 5, 5, 5, 5, 5, 5, 0}, 9},
                      SlotCase{{5, 5, 5, 5, 5, 5, 5, 5, 5, 5}, 9}));

TEST(Spectral, SticksConsumeEveryMarkAndLiveSixtyFrames)
{
    TestRecord rec(320, 200);
    rec->bandBeat[3] = rec->bandBeat[250] = 1;
    // Band 3 alone gets an average, yet the marks of both bands must be cleared.
    rec->bandAvg[3] = 0.01f;
    rec->frameTime = 0.02f;
    super_spectral(rec.get());
    EXPECT_EQ(rec->bandBeat[3], 0);
    EXPECT_EQ(rec->bandBeat[250], 0);
    EXPECT_EQ(rec->stickLife[3][0], 59.0f);
    // After the first call 59 frames are left, so 59 more bring the life to exactly 0.
    for (int frame = 0; frame < 59; frame++)
        super_spectral(rec.get());
    EXPECT_EQ(rec->stickLife[3][0], 0.0f);
    // The surface is not cleared between frames, so a stick drawn in any of the sixty satisfies
    // this.
    EXPECT_GT(rec.count_nonzero(), 0);
}

} // namespace
