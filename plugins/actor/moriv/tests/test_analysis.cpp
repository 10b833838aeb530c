// Timing, energy analysis, beats, reprises and palettes.
#include "fixture.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Calls the size, timing, energy, beat, reprise and palette functions directly on a TestRecord,
// without drawing whole frames. analyse_frame() runs the chain from spectrum to flags, while
// open_beat_frame() writes the energies itself and evaluates only the flags. The record carries
// averages, marks and flags from one call to the next, so order counts: set the clock, store
// analysisTime, analyse, react with on_beat() or on_reprise(), and close the states last.
struct Spectrum {
    int16_t s[2][MORIV_BANDS] = {};
};

Spectrum flat_spectrum(int16_t value)
{
    Spectrum sp;
    for (auto& channel : sp.s)
        for (int16_t& v : channel)
            v = value;
    return sp;
}

// One frame of analysis and flags, as the render path runs them.
void analyse_frame(TestRecord& rec, const Spectrum& sp)
{
    // The order matters for the last three calls: C_E_moyen() updates the energy, C_dEdt_moyen()
    // takes the slope of its average over analysisTime, and the flags are decided from both. The
    // caller must set analysisTime beforehand.
    spectre_moyen(rec.get(), sp.s);
    C_E_moyen(rec.get(), sp.s);
    C_dEdt_moyen(rec.get());
    manage_dynamic_and_states_open(rec.get());
}

// A frame whose energy is ten times its average, on rising or falling energy.
void open_beat_frame(TestRecord& rec, float slope)
{
    rec->energy = 10.0f;
    rec->energyAvg = 1.0f;
    rec->energySlopeAvg = slope;
    manage_dynamic_and_states_open(rec.get());
}

struct RequisitionCase {
    int width, height, want_width, want_height;
};

void PrintTo(const RequisitionCase& c, std::ostream* os)
{
    *os << c.width << "x" << c.height;
}

class Requisition : public ::testing::TestWithParam<RequisitionCase> {};

TEST_P(Requisition, RoundsDownToMultipleOf4AtLeast32)
{
    const RequisitionCase c = GetParam();
    int w = c.width, h = c.height;
    // The plugin pointer is null, so the answer can depend only on the size passed in. 30 would
    // round down to 28 and is raised to 32, as are zero and negative sizes.
    act_moriv_requisition(nullptr, &w, &h);
    EXPECT_EQ(w, c.want_width);
    EXPECT_EQ(h, c.want_height);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Requisition,
                         ::testing::Values(RequisitionCase{643, 481, 640, 480},
                                           RequisitionCase{30, 30, 32, 32},
                                           RequisitionCase{34, 34, 32, 32},
                                           RequisitionCase{36, 35, 36, 32},
                                           RequisitionCase{0, -5, 32, 32}));

TEST(Analysis, SilenceNeverBeatsAndFirstEnergyAfterSilenceDoes)
{
    TestRecord rec(64, 64);
    const Spectrum silence = flat_spectrum(0);
    // Starts at 1 because the fixture leaves the clock at 0: the first frame then measures 20 ms
    // like the others, not zero.
    for (int frame = 1; frame <= 50; frame++) {
        set_clock_ms(frame * 20);
        rec->analysisTime = time_last(rec.get(), 2, 1);
        analyse_frame(rec, silence);
        EXPECT_EQ(rec->beat, 0) << "frame " << frame;
        EXPECT_EQ(rec->energySlopeAvg, 0.0f);
        // Runs after the checks, because it clears the beat flag they read.
        manage_states_close(rec.get());
    }
    set_clock_ms(51 * 20);
    rec->analysisTime = time_last(rec.get(), 2, 1);
    // Level 1000 is 3 after the shift by 8, so the energy is above zero; a level below 256 would
    // still count as silence.
    analyse_frame(rec, flat_spectrum(1000));
    EXPECT_EQ(rec->beat, 1);
    // The average was zero, so a ratio of 130 means that the first energy entered it with a weight
    // of 1/130.
    EXPECT_NEAR(rec->energy / rec->energyAvg, 130.0f, 0.01f);
    // The energy rose, so this first beat is also a reprise.
    EXPECT_EQ(rec->rising, 1);
    EXPECT_EQ(rec->reprise, 1);
}

TEST(Analysis, EnergyUsesRightChannelShiftedBy8)
{
    TestRecord rec(64, 64);
    Spectrum sp;
    sp.s[0][3] = 30000; // left channel: ignored
    sp.s[1][0] = 512;   // 2² = 4
    sp.s[1][1] = -256;  // (-1)² = 1
    sp.s[1][2] = 255;   // 0
    C_E_moyen(rec.get(), sp.s);
    // The sum 4 + 1 + 0 = 5 is divided by 65536. Had the left channel counted, 30000 would have
    // become 117 and added 13689 to the sum.
    EXPECT_FLOAT_EQ(rec->energy, 5.0f / 65536.0f);
}

TEST(Analysis, BandPowerJumpMarksBandBeatUntilConsumed)
{
    TestRecord rec(64, 64);
    Spectrum steady = flat_spectrum(1000);
    for (int frame = 0; frame < 400; frame++)
        spectre_moyen(rec.get(), steady.s);
    // The long steady run lets the band averages settle. Marks made while they climbed from zero
    // are wiped, so that a mark seen below can come only from the jump.
    std::memset(rec->bandBeat, 0, sizeof rec->bandBeat);

    Spectrum jump = steady;
    jump.s[0][40] = jump.s[1][40] = 4000; // 16 times the power
    spectre_moyen(rec.get(), jump.s);
    EXPECT_EQ(rec->bandBeat[40], 1);
    EXPECT_EQ(rec->bandBeat[41], 0);
    spectre_moyen(rec.get(), steady.s);
    EXPECT_EQ(rec->bandBeat[40], 1) << "marks stay until a spectral scene consumes them";
}

TEST(Analysis, SpectrumValuesSaturateInsteadOfWrapping)
{
    // Values are scaled by 32768, so 0.5 gives 16384. 1.0 would give 32768, one more than int16_t
    // holds, and is held at 32767; -2.0 would give -65536 and is held at -32768. NaN needs its own
    // answer because converting it to an integer is undefined.
    EXPECT_EQ(moriv_spectrum_value(0.0f), 0);
    EXPECT_EQ(moriv_spectrum_value(0.5f), 16384);
    EXPECT_EQ(moriv_spectrum_value(1.0f), 32767);
    EXPECT_EQ(moriv_spectrum_value(1.5f), 32767);
    EXPECT_EQ(moriv_spectrum_value(-2.0f), -32768);
    EXPECT_EQ(moriv_spectrum_value(std::numeric_limits<float>::quiet_NaN()), 0);
}

TEST(Timing, IpsMeasuresFrameTimeAndKeepsRateWhenClockStandsStill)
{
    TestRecord rec(64, 64);
    // The fixture started the ticks at clock 0, so this first frame lasts a full second and gives
    // 1 frame per second. The next one lasts 25 ms, and 1 / 0.025 = 40.
    set_clock_ms(1000);
    ips(rec.get());
    EXPECT_FLOAT_EQ(rec->frameTime, 1.0f);
    EXPECT_EQ(rec->fps, 1);

    set_clock_ms(1025);
    ips(rec.get());
    EXPECT_FLOAT_EQ(rec->frameTime, 0.025f);
    EXPECT_EQ(rec->fps, 40);

    ips(rec.get()); // same millisecond: no rate to measure
    // After a standstill the two fields disagree: frameTime is 0 while fps keeps 40. Code that
    // divides by frameTime has to allow for that.
    EXPECT_EQ(rec->frameTime, 0.0f);
    EXPECT_EQ(rec->fps, 40);
}

TEST(Timing, TimeLastMeasuresSinceMarkAndStoresOnlyWhenAsked)
{
    TestRecord rec(64, 64);
    set_clock_ms(250);
    EXPECT_FLOAT_EQ(time_last(rec.get(), 2, 0), 0.25f);
    // The call before passed 0 and left the mark at 0 ms, so this one measures 0.25 s again.
    // Passing 1 moves the mark to 250 ms, and at 300 ms only 0.05 s have passed.
    EXPECT_FLOAT_EQ(time_last(rec.get(), 2, 1), 0.25f);
    set_clock_ms(300);
    EXPECT_FLOAT_EQ(time_last(rec.get(), 2, 1), 0.05f);
}

TEST(Timing, SlopeWaitsForMeasurableTime)
{
    TestRecord rec(64, 64);
    rec->energySlopeAvg = 0.5f;
    rec->energyAvg = 2.0f;
    rec->prevEnergyAvg = 1.0f;
    rec->analysisTime = 0.0f;
    // With no time elapsed the slope would be a division by zero, so the smoothed value stays at
    // 0.5.
    C_dEdt_moyen(rec.get());
    EXPECT_EQ(rec->energySlopeAvg, 0.5f);

    rec->analysisTime = 0.1f;
    C_dEdt_moyen(rec.get());
    // The raw slope is (2 - 1) / 0.1 = 10. It enters the running average with a weight of 1/100:
    // 0.1 + 0.495 = 0.595.
    EXPECT_FLOAT_EQ(rec->energySlopeAvg, 10.0f * 0.01f + 0.5f * 0.99f);
    // The current average becomes the start of the next slope.
    EXPECT_EQ(rec->prevEnergyAvg, 2.0f);
}

TEST(States, BeatWithFallingEnergyLaunchesRocketButNoReprise)
{
    TestRecord rec(320, 200);
    rec->drawMode = 1;
    rec->deformMode = 4;
    // A large count makes a scene change visible: a change resets it to 0, while a plain beat only
    // adds one.
    rec->framesSinceChange = 1000;
    open_beat_frame(rec, -0.001f);
    EXPECT_EQ(rec->beat, 1);
    EXPECT_EQ(rec->rising, 0);
    EXPECT_EQ(rec->reprise, 0);

    const float speed = rec->angle2Speed;
    on_beat(rec.get());
    EXPECT_EQ(rec->rocketLife[0], 5.0f);
    // Compared as a distance, so the test accepts a step of 256 in either direction.
    EXPECT_FLOAT_EQ(std::fabs(rec->angle2Speed - speed), 256.0f);
    EXPECT_EQ(rec->drawMode, 1);
    EXPECT_EQ(rec->deformMode, 4);
    EXPECT_EQ(rec->framesSinceChange, 1001);

    manage_states_close(rec.get());
    EXPECT_EQ(rec->beat, 0);
}

TEST(States, FirstRepriseChangesSceneWithFlashAndPalette)
{
    TestRecord rec(64, 48);
    open_beat_frame(rec, 0.001f);
    ASSERT_EQ(rec->reprise, 1);
    on_reprise(rec.get());
    EXPECT_EQ(rec->framesSinceChange, 0);
    // The flash writes 250 over the picture. This surface has no padding, so the whole vector can
    // be checked.
    for (uint8_t b : rec.surface)
        ASSERT_EQ(b, 250);
    EXPECT_GE(rec->drawMode, 0);
    EXPECT_LE(rec->drawMode, 6);
    // Scene and modes are drawn at random, so only their ranges are checked. Scene 2 is the
    // exception, as it comes with deformation mode 0.
    if (rec->drawMode == 2) {
        EXPECT_EQ(rec->deformMode, 0);
    }
    EXPECT_GE(rec->burnMode, 0);
    EXPECT_LE(rec->burnMode, 3);
    EXPECT_NE(kal_palette_get_colors(rec->palette)[255].r +
                  kal_palette_get_colors(rec->palette)[255].g,
              0);
}

struct InsideFiveSecondsCase {
    int draw_mode;
    // False for scene 2, which keeps deformation mode 0 through a reprise.
    bool deform_may_change;
};

void PrintTo(const InsideFiveSecondsCase& c, std::ostream* os)
{
    *os << "scene " << c.draw_mode;
}

class RepriseInsideFiveSeconds : public ::testing::TestWithParam<InsideFiveSecondsCase> {};

TEST_P(RepriseInsideFiveSeconds, OnlyRedrawsDeformation)
{
    const InsideFiveSecondsCase c = GetParam();
    TestRecord rec(64, 48);
    rec->drawMode = c.draw_mode;
    rec->deformMode = 0;
    rec->fps = 40;
    rec->framesSinceChange = 150; // 40 fps × 5 s = 200 frames not yet passed
    bool changed = false;
    // Forty reprises take the count from 150 to 190, still short of 200, so none may change the
    // scene. A single draw may pick mode 0 again; over forty draws another mode shows up, and the
    // fixture's fixed seed makes the outcome repeatable.
    for (int i = 0; i < 40; i++) {
        open_beat_frame(rec, 0.001f);
        ASSERT_EQ(rec->reprise, 1);
        on_reprise(rec.get());
        manage_states_close(rec.get());
        changed |= rec->deformMode != 0;
        ASSERT_GE(rec->deformMode, 0);
        ASSERT_LE(rec->deformMode, 4);
    }
    EXPECT_EQ(changed, c.deform_may_change);
    EXPECT_EQ(rec->drawMode, c.draw_mode);
    EXPECT_EQ(rec->framesSinceChange, 190);
    EXPECT_EQ(rec.count_nonzero(), 0) << "no flash";
    EXPECT_EQ(kal_palette_get_colors(rec->palette)[255].r, 0) << "palette untouched";
}

INSTANTIATE_TEST_SUITE_P(Scenes, RepriseInsideFiveSeconds,
                         ::testing::Values(InsideFiveSecondsCase{1, true},
                                           InsideFiveSecondsCase{2, false}));

TEST(States, ResizeResetsDeformationToTable1)
{
    TestRecord rec(64, 48);
    rec->deformMode = 0;
    moriv_resize(rec.get(), 96, 64);
    // Mode 1 reads tables[0]; mode 0 would be a plain copy.
    EXPECT_EQ(rec->deformMode, 1);
    EXPECT_EQ(rec->halfWidth, 48);
    EXPECT_EQ(rec->halfHeight, 32);
}

TEST(Palette, CurvesGiveCubeSquareLinearAndSine)
{
    // Curve 0 is i³ / 65536, so 128 gives 32, and curve 1 is i² / 256, so 16 gives 1. An unknown
    // curve number such as 7 gives 0.
    EXPECT_EQ(courbes_palette(255, 0), 253);
    EXPECT_EQ(courbes_palette(128, 0), 32);
    EXPECT_EQ(courbes_palette(255, 1), 254);
    EXPECT_EQ(courbes_palette(16, 1), 1);
    EXPECT_EQ(courbes_palette(200, 2), 200);
    EXPECT_EQ(courbes_palette(64, 3), 127);
    EXPECT_EQ(courbes_palette(0, 3), 0);
    EXPECT_EQ(courbes_palette(100, 7), 0);
}

TEST(Palette, RandomPaletteAssignsThreeDifferentCurves)
{
    for (uint32_t seed = 1; seed <= 12; seed++) {
        TestRecord rec(32, 32, 8, 0, seed);
        random_palette(rec.get());
        const KalColor* colors = kal_palette_get_colors(rec->palette);
        int types[3];
        for (int channel = 0; channel < 3; channel++) {
            // Finds the curve from the colours alone: a channel gets a type only if its 256
            // entries agree with that curve. -1 remains when none of curves 0 to 2 fits, which
            // would also expose the sine curve, number 3.
            types[channel] = -1;
            for (int type = 0; type < 3; type++) {
                bool match = true;
                for (int i = 0; i < 256; i++) {
                    const uint8_t v = channel == 0 ? colors[i].r
                                      : channel == 1 ? colors[i].g
                                                     : colors[i].b;
                    match &= v == courbes_palette(i, type);
                }
                if (match)
                    types[channel] = type;
            }
            ASSERT_NE(types[channel], -1) << "seed " << seed << " channel " << channel;
        }
        // Three channels with three different types out of three means that each curve is used
        // once.
        EXPECT_NE(types[0], types[1]);
        EXPECT_NE(types[1], types[2]);
        EXPECT_NE(types[0], types[2]);
    }
}

} // namespace
