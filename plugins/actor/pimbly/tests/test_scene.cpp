/* The scene director: the extra stereo scope, the shooting ball, the moving phases and the
 * pictures it refuses. */
#include "engine_fixture.h"

#include <gtest/gtest.h>

// The scope mode, whether the extra scope starts out in motion, and whether any of its pixels may
// appear.
struct ExtraCase {
    int scopemode;
    int moving;
    bool drawn;
};

class PimblyStereoExtra : public testing::TestWithParam<ExtraCase> {};

TEST_P(PimblyStereoExtra, IsNeverDrawnOverTheAnalyserOrTheSpinningScope)
{
    const ExtraCase& c = GetParam();
    TestEngine e(64, 48);
    e->scopemode = c.scopemode;
    e->stereo_active = 1;
    e->stereo_moving = c.moving;
    e->stereo_spacing = 34;
    /* Enough frames for the random trigger to flip the motion several times. */
    for (int frame = 0; frame < 3000; frame++)
        _pimb_scene_stereo_extra(e.get());
    // The loop never clears the picture, so a single frame drawn in a forbidden mode would be
    // enough to fail the case.
    EXPECT_EQ(e.count(235) > 0, c.drawn);
}

// Modes 2 and 6 are tried both at rest and in motion, because neither state may let the extra
// scope through.
INSTANTIATE_TEST_SUITE_P(Modes, PimblyStereoExtra,
                         testing::Values(ExtraCase{2, 0, false}, ExtraCase{2, 1, false},
                                         ExtraCase{6, 0, false}, ExtraCase{6, 1, false},
                                         ExtraCase{0, 0, true}, ExtraCase{7, 1, true}));

TEST(PimblyStereoExtra, GlidesToTheMiddleOnceTriggered)
{
    TestEngine e(64, 400);
    int frames = 0;
    // The trigger is random, so the test waits for it. The limit keeps a trigger that never comes
    // from hanging the run; the assertion below then fails instead.
    while (!e->stereo_active && frames++ < 100000)
        _pimb_scene_stereo_extra(e.get());
    ASSERT_EQ(e->stereo_active, 1);
    EXPECT_EQ(e->stereo_speed, 2.0f);
    EXPECT_EQ(e->stereo_spacing, 208) << "210 less one step";
    // Even at a steady 2 a frame, 208 falls below 200 on the fifth call, at 198, so five calls are
    // enough for the glide to end.
    for (int frame = 0; frame < 5 && e->stereo_moving; frame++)
        _pimb_scene_stereo_extra(e.get());
    EXPECT_EQ(e->stereo_moving, 0);
    EXPECT_LT(e->stereo_spacing, 200);
}

TEST(PimblyBall, OfLengthZeroIsOnePixelAtTheCentreAndThenEnds)
{
    TestEngine e(64, 48);
    e->ball_active = 1;
    e->ball_x = 10;
    e->ball_y = 48;
    e->ball_len = 0;
    e->ball_step = 1;
    _pimb_scene_background_special(e.get());
    EXPECT_EQ(e.lit(250), (std::vector<std::pair<int, int>>{{32, 24}}));
    EXPECT_EQ(e->ball_active, 0);

    // The picture is wiped so that the pixel of the last frame cannot hide a ball that is still
    // being drawn.
    e.pixels.assign(e.pixels.size(), 0);
    _pimb_scene_background_special(e.get());
    EXPECT_EQ(e.count(250), 0);
}

TEST(PimblyBall, IsLaunchedOnlyOnABeatFromTheBottomEdge)
{
    TestEngine e(64, 48);
    // Without a beat no number of frames may launch the ball. The later loop sets beat and still
    // has to wait, since the launch is also a matter of chance.
    for (int frame = 0; frame < 2000; frame++)
        _pimb_scene_background_special(e.get());
    EXPECT_EQ(e->ball_active, 0);

    e->beat = 1;
    int frames = 0;
    while (!e->ball_active && frames++ < 100000)
        _pimb_scene_background_special(e.get());
    ASSERT_EQ(e->ball_active, 1);
    EXPECT_EQ(e->ball_y, 48);
    const int length = _pimb_line_length(24, 48, 32, e->ball_x);
    // The added 1 keeps the step above zero on short paths: a length of 24 gives 24 / 26 + 1 = 1.
    // The launching frame already takes one step, which leaves ball_len at 23.
    EXPECT_EQ(e->ball_step, length / 26 + 1);
    EXPECT_EQ(e->ball_len, length - e->ball_step);
}

TEST(PimblyScene, ScopeRotationAdvancesPerModeAndWraps)
{
    // Three frames at 10 a frame give 30 in mode 6, and at 2 a frame give 6 in mode 7; the other
    // two modes leave the rotation alone.
    const std::pair<int, int> cases[] = {{6, 30}, {7, 6}, {0, 0}, {5, 0}};
    for (auto [mode, rotation] : cases) {
        TestEngine e(64, 48);
        e->scopemode = mode;
        for (int frame = 0; frame < 3; frame++)
            _pimb_scene_scope_select(e.get(), e.buf(), 250, 12);
        EXPECT_EQ(e->scope_rotation, rotation) << "mode " << mode;
    }
    TestEngine e(64, 48);
    e->scopemode = 6;
    // 1195 + 10 = 1205 passes the full turn of 1200 and must continue at 5.
    e->scope_rotation = 1195;
    _pimb_scene_scope_select(e.get(), e.buf(), 250, 12);
    EXPECT_EQ(e->scope_rotation, 5);
}

// The phase moves by four times the bass, so 3 gives 12. With the direction set to 1 it goes back
// to 0, and the next step, to -12, wraps to 1200 - 12 = 1188.
TEST(PimblyScene, FloaterPhaseFollowsTheBassInItsDirection)
{
    TestEngine e(64, 48);
    e->backgroundmode = 3;
    e->bass = 3;
    _pimb_scene_background_select(e.get());
    EXPECT_EQ(e->bg_phase, 12);
    e->bg_direction = 1;
    _pimb_scene_background_select(e.get());
    _pimb_scene_background_select(e.get());
    EXPECT_EQ(e->bg_phase, 1188);
    EXPECT_EQ(e.count(245), 0) << "background mode 3 draws nothing";
}

TEST(PimblyScene, DrawsNothingWithoutAPictureItCanBlur)
{
    TestEngine tiny(3, 3);
    tiny->bass = 5;
    tiny->bass_level = 1;
    _pimb_scene_render(tiny.get());
    EXPECT_EQ(tiny.pixels, std::vector<uint8_t>(9, 0));

    TestEngine none(64, 48);
    // The pixels stay with the fixture when the engine loses its pointer, so the test can still
    // check that all of them are 0.
    none->drawbuf = nullptr;
    _pimb_scene_render(none.get());
    EXPECT_EQ(none.count(0), 64 * 48);
}

// The limits are inclusive and differ by mode. A randomised scene must also have started a palette
// fade.
TEST(PimblyScene, RandomizeKeepsEveryModeInRange)
{
    for (uint32_t seed = 1; seed <= 50; seed++) {
        TestEngine e(64, 48, seed);
        _pimb_scene_randomize(e.get());
        EXPECT_GE(e->scopemode, 0);
        EXPECT_LE(e->scopemode, 8);
        EXPECT_GE(e->blurmode, 0);
        EXPECT_LE(e->blurmode, 2);
        EXPECT_GE(e->backgroundmode, 0);
        EXPECT_LE(e->backgroundmode, 6);
        EXPECT_EQ(e->pal_active, 1);
    }
}
