// The clock, the plasma, the overlays and the two drawing primitives.
#include "zembra_fixture.hpp"

#include <climits>
#include <set>
#include <utility>

namespace zembra::test {
namespace {

using Points = std::set<std::pair<int, int>>;

class ZembraSilence : public ZembraTest, public ::testing::WithParamInterface<int> {};

// The half is an integer division, so sensitivities 0, 1, 5 and 40 give steps of 1, 1, 3 and 21.
TEST_P(ZembraSilence, ClockAdvancesByOnePlusHalfTheSensitivityAndThePlasmaMoves)
{
    const int sensitivity = GetParam();
    resize(320, 200);
    set("bass_sensitivity", std::to_string(sensitivity).c_str());
    // Nothing is pushed into this audio, so the bass stays 0 and the step comes from the
    // sensitivity alone.
    KN::Audio audio;
    act_zembra_render(plugin(), video.get(), &audio);
    const std::vector<uint8_t> first = frame();
    for (int f = 0; f < 3; ++f) {
        const int clock = priv->clock;
        act_zembra_render(plugin(), video.get(), &audio);
        EXPECT_EQ(priv->bass, 0);
        EXPECT_EQ(priv->clock, clock + 1 + sensitivity / 2);
        // A full render brings previous_clock level with the clock once it is done, whereas
        // _zembra_advance_clock on its own leaves the old value there, as the ZembraClock cases
        // check.
        EXPECT_EQ(priv->previous_clock, priv->clock);
    }
    // A step of the clock can move a window by less than a pixel; three always show.
    EXPECT_NE(frame(), first);
}

INSTANTIATE_TEST_SUITE_P(Sensitivities, ZembraSilence, ::testing::Values(0, 1, 5, 40));

struct ClockCase {
    int clock, bass, sensitivity, want;
};

class ZembraClock : public ZembraTest, public ::testing::WithParamInterface<ClockCase> {};

// Calls the clock step directly on the record, without audio or drawing, so that bass and
// sensitivity can take values a render would not easily produce.
TEST_P(ZembraClock, AdvancesByBassAndHalfTheSensitivityAtLeastOne)
{
    const ClockCase c = GetParam();
    priv->clock = c.clock;
    priv->bass = c.bass;
    priv->bass_sensitivity = c.sensitivity;
    _zembra_advance_clock(priv);
    EXPECT_EQ(priv->previous_clock, c.clock);
    EXPECT_EQ(priv->clock, c.want);
}

// The expected step is bass + sensitivity / 2, held at 0 or above, plus 1. For bass 2 and
// sensitivity 7 that is 2 + 3 + 1 = 6, so 1368 becomes 1374; for bass 0 and sensitivity -10 the
// sum of -5 counts as 0 and the clock moves to 1369. In the last case the step is 1073741830: six
// of it carry INT_MAX - 5 to INT_MIN and 1073741824 remain.
INSTANTIATE_TEST_SUITE_P(
    Steps, ZembraClock,
    ::testing::Values(ClockCase{1368, 0, 0, 1369}, ClockCase{1368, 3, 0, 1372},
                      ClockCase{1368, 2, 7, 1374},
                      // Negative sensitivities (only settable in the record) still step forward.
                      ClockCase{1368, 2, -4, 1369}, ClockCase{1368, 0, -10, 1369},
                      ClockCase{1368, 9, -6, 1375},
                      // The clock wraps instead of overflowing.
                      ClockCase{INT_MAX, 0, 0, INT_MIN},
                      ClockCase{INT_MAX - 5, 6, INT_MAX, INT_MIN + 1073741823 + 1}));

TEST_F(ZembraTest, LoudBassRaisesBassAndHurriesTheClock)
{
    resize(64, 48);
    KN::Audio audio;
    audio.set_rate(44100);
    // A full-scale tone low enough to land in the first spectrum values.
    std::vector<float> tone(4096);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = float(std::sin(2 * 3.14159265358979 * 60.0 * double(i) / 44100.0));
    audio.push(tone.data(), tone.data(), tone.size());
    const int clock = priv->clock;
    act_zembra_render(plugin(), video.get(), &audio);
    EXPECT_GT(priv->bass, 0);
    // No sensitivity has been set here, so it adds nothing and the step is the bass plus one.
    EXPECT_EQ(priv->clock, clock + priv->bass + 1);
}

TEST_F(ZembraTest, OnlyThePlasmaIsDrawnBeforeAnyParameterEvent)
{
    resize(64, 48);
    // Samples and spectrum are both non-zero, so a wave or bars drawn by mistake would show up as
    // a difference from the plain plasma.
    fill_pcm(0.5f);
    fill_spectrum(0.5f);
    hold_clock(3000);
    draw();
    EXPECT_EQ(frame(), plasma_at(3000));
}

TEST_F(ZembraTest, PlasmaKeepsToTheSurfaceItIsGiven)
{
    resize(64, 48);
    // Wider rows than the picture, and a surface smaller than the last resize.
    const int pitch = 50;
    // Rows are 50 bytes apart but 40 pixels wide, and the filler value makes a write into the ten
    // spare bytes of a row visible.
    std::vector<uint8_t> pixels(size_t(pitch) * 30, 0xEE);
    video = KN::Video::wrap(pixels.data(), false, 40, 30, KAL_VIDEO_DEPTH_8BIT, pitch);
    // The wave (rows 33 to 39) and the bars (rows 38 to 44) fall below the small surface.
    set_modes(false, false, true, true);
    fill_pcm(-0.5f);
    fill_spectrum(0.0f);
    hold_clock(1500);
    draw();

    // The expected plasma has the 64 by 48 layout of the last resize, hence the row step of 64
    // below. The small surface must show its top left corner, cut off rather than scaled.
    const std::vector<uint8_t> plasma = plasma_at(1500);
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(pixels[size_t(y * pitch + x)], plasma[size_t(y * 64 + x)]) << x << "," << y;
        for (int x = 40; x < pitch; ++x)
            ASSERT_EQ(pixels[size_t(y * pitch + x)], 0xEE) << x << "," << y;
    }
}

// The colour is used by the three-dimensional cases; the flat case compares against its own two
// values and leaves it 0.
struct BlendCase {
    bool effect_3d, option;
    uint8_t colour; // the one colour the lines draw with plasma_effect 0
};

class ZembraBlend : public ZembraTest, public ::testing::WithParamInterface<BlendCase> {};

// Flat lines replace the plasma under them; three-dimensional ones are ORed into it.
TEST_P(ZembraBlend, LinesOverwriteWhenFlatAndOrWhenThreeDimensional)
{
    const BlendCase c = GetParam();
    resize(96, 128);
    set("plasma_effect", "0");
    set_modes(c.effect_3d, c.option, true, false);
    fill_pcm(0.25f);
    hold_clock(2500);
    draw();

    const std::vector<uint8_t> plasma = plasma_at(2500);
    const std::vector<uint8_t> drawn = frame();
    int touched = 0;
    for (size_t i = 0; i < drawn.size(); ++i) {
        // An OR can leave a pixel as it was when the plasma already has those bits, so unchanged
        // pixels say nothing and are skipped. The count of touched pixels then makes sure that
        // something was drawn at all.
        if (drawn[i] == plasma[i])
            continue;
        ++touched;
        if (c.effect_3d)
            ASSERT_EQ(drawn[i], plasma[i] | c.colour) << i;
        else
            ASSERT_TRUE(drawn[i] == 55 || drawn[i] == 117) << i;
    }
    EXPECT_GT(touched, 0);
}

INSTANTIATE_TEST_SUITE_P(Styles, ZembraBlend,
                         ::testing::Values(BlendCase{false, false, 0}, BlendCase{true, true, 74},
                                           BlendCase{true, false, 66}));

TEST_F(ZembraTest, FlatWaveIsSevenRowsThickWithABrightCentre)
{
    resize(40, 100);
    set("plasma_effect", "1");
    set_modes(false, false, true, false);
    fill_pcm(0.25f);
    hold_clock(2100);
    draw();
    // y = trunc(0.25 × 154 + (100 / 2 − 3) + k) = 85 + k for k = 0 … 6.
    const int top = 85;
    const std::vector<uint8_t> plasma = plasma_at(2100);
    // The sample gives 38.5 + 47 = 85.5, cut to row 85. Rows 84 and 92 must still be plasma, which
    // fixes the thickness at seven rows, and the bright pair lies on rows 87 and 88.
    for (int x = 0; x < 40; ++x) {
        EXPECT_EQ(at(x, top - 1), plasma[size_t((top - 1) * 40 + x)]);
        for (int k = 0; k < 7; ++k)
            EXPECT_EQ(at(x, top + k), k == 2 || k == 3 ? 227 : 102) << x << "," << k;
        EXPECT_EQ(at(x, top + 7), plasma[size_t((top + 7) * 40 + x)]);
    }
}

// The colour of column d of bar n in rows 2 to 4: m grows by 0.08 for every column drawn.
uint8_t bar_inside(int n, int d)
{
    // The steps are added one at a time, because a single product could round differently in float
    // and shift a colour by one. Column 0 of bar 0 gives 36 + 7.4 + 71 = 114.4, so 114; column 3
    // of bar 1 comes after ten steps and gives 36 + 7.4 + 71.8 + 6 = 121.2, so 121.
    float m = 71;
    for (int column = 0; column < 7 * n + d; ++column)
        m += 0.08f;
    return static_cast<uint8_t>(int(36 + 7.4f + m + 2 * d));
}

// Bars are seven columns wide and start at x = 1, 11, 21 and 31. The fourth therefore has just its
// first column on a surface of 32 pixels and is clipped there, not left out.
TEST_F(ZembraTest, A32PixelWideSurfaceGetsFourBars)
{
    resize(32, 300);
    set_modes(false, false, false, true);
    fill_spectrum(0.0f);
    hold_clock(1700);
    draw();

    const std::vector<uint8_t> plasma = plasma_at(1700);
    // A zero spectrum gives bars of length 0, which still show as blocks of seven rows, here rows
    // 290 to 296.
    const int top = 300 - 10;
    for (int x = 0; x < 32; ++x) {
        const bool in_bar = x % 10 >= 1 && x % 10 <= 7;
        const int n = x / 10, d = x % 10 - 1;
        for (int k = 0; k < 7; ++k) {
            const uint8_t pixel = at(x, top + k);
            if (!in_bar)
                EXPECT_EQ(pixel, plasma[size_t((top + k) * 32 + x)]) << x << "," << k;
            else if (k >= 2 && k <= 4)
                EXPECT_EQ(pixel, bar_inside(n, d)) << x << "," << k;
            else
                EXPECT_EQ(pixel, 36 + 2 * d) << x << "," << k;
        }
    }
    EXPECT_EQ(priv->bar_mask, 300 - 280 + 130);
}

struct BarCase {
    int n;
    int divisor;
};

class ZembraBarHeight : public ZembraTest, public ::testing::WithParamInterface<BarCase> {};

// The divisor shrinks by 6 for the first four bars, 12 once, then 2 until it rests at 0.
TEST_P(ZembraBarHeight, FollowsTheSpectrumThroughTheShrinkingDivisor)
{
    const BarCase c = GetParam();
    resize(320, 405); // with lines off the mask is 405 − 280 + 130 = 255
    set_modes(false, false, false, true);
    fill_spectrum(0.25f);
    hold_clock(1900);
    draw();

    // The mask of 255 keeps the low eight bits, so long bars wrap. Bar 0 gives 8000 / 78 = 102 and
    // its top is row 293; bar 19 gives 8000 / 14 = 571, which wraps to 59 and puts the top on row
    // 336.
    const int length = int(0.25f * 32000 / (c.divisor + 14)) & 255;
    const int x = 1 + 10 * c.n;
    const int top = 405 - 10 - length;
    const std::vector<uint8_t> plasma = plasma_at(1900);
    // The length lifts a block of seven rows and does not stretch it: the rows just above and just
    // below the block must both still be plasma.
    EXPECT_EQ(at(x, top - 1), plasma[size_t((top - 1) * 320 + x)]);
    EXPECT_EQ(at(x, top), 36);
    EXPECT_EQ(at(x, top + 3), bar_inside(c.n, 0));
    EXPECT_EQ(at(x, top + 6), 36);
    EXPECT_EQ(at(x, top + 7), plasma[size_t((top + 7) * 320 + x)]);
}

// Bars 4 and 5 stand on either side of the single drop by 12, from 40 to 28. Bar 18 is the last
// with a divisor above 0, and bars 19 and 25 show that it stays at 0.
INSTANTIATE_TEST_SUITE_P(Bars, ZembraBarHeight,
                         ::testing::Values(BarCase{0, 64}, BarCase{1, 58}, BarCase{3, 46},
                                           BarCase{4, 40}, BarCase{5, 28}, BarCase{6, 26},
                                           BarCase{18, 2}, BarCase{19, 0}, BarCase{25, 0}));

TEST_F(ZembraTest, AVeryWideSurfaceDrawsNoMoreBarsThanSpectrumValues)
{
    // At ten pixels a bar, 260 bars would fit in this width. Bar 255 covers x = 2551 to 2557, and
    // a further one would start at 2561, inside the range that must stay plasma.
    resize(2600, 40);
    set_modes(false, false, false, true);
    fill_spectrum(0.0f);
    hold_clock(1400);
    draw();
    const std::vector<uint8_t> plasma = plasma_at(1400);
    EXPECT_EQ(at(2551, 30), 36) << "bar 255";
    for (int x = 2558; x < 2600; ++x)
        EXPECT_EQ(at(x, 30), plasma[size_t(30 * 2600 + x)]) << x;
}

class ZembraCanvas : public ZembraTest {
protected:
    // A zeroed surface drawn in OR mode, so every plotted pixel shows.
    void SetUp() override
    {
        ZembraTest::SetUp();
        resize(24, 16);
        // These tests call the drawing primitives directly, without a render, so the blend mode
        // and the target surface have to be put into the record by hand.
        priv->effect_3d = 1;
        _zembra_set_video(priv, video.get());
    }

    Points lit() const
    {
        // A set drops drawing order and repeated plots, so a comparison is about which pixels are
        // lit and nothing else.
        Points points;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 24; ++x)
                if (at(x, y))
                    points.insert({x, y});
        return points;
    }
};

struct LineCase {
    int x1, y1, x2, y2;
    Points want;
};

class ZembraDroite : public ZembraCanvas, public ::testing::WithParamInterface<LineCase> {};

TEST_P(ZembraDroite, StepsAlongTheLongerAxisAndStopsBeforeTheEnd)
{
    const LineCase& c = GetParam();
    droite(priv, c.x1, c.y1, c.x2, c.y2, 5);
    EXPECT_EQ(lit(), c.want);
}

// The number of steps is the larger of the two distances, and the shorter axis drops its fraction
// towards the start. From (0, 0) to (4, 2) the y offsets 0, 0.5, 1 and 1.5 become 0, 0, 1 and 1;
// from (9, 9) to (8, 5) the x offsets down to -0.75 become 0, so x stays 9. Equal end points give
// no steps and no pixel.
INSTANTIATE_TEST_SUITE_P(
    Lines, ZembraDroite,
    ::testing::Values(LineCase{2, 2, 6, 2, {{2, 2}, {3, 2}, {4, 2}, {5, 2}}},
                      LineCase{2, 2, 2, 5, {{2, 2}, {2, 3}, {2, 4}}},
                      LineCase{5, 5, 2, 2, {{5, 5}, {4, 4}, {3, 3}}},
                      LineCase{0, 0, 4, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
                      LineCase{9, 9, 8, 5, {{9, 9}, {9, 8}, {9, 7}, {9, 6}}},
                      LineCase{3, 3, 3, 3, {}},
                      // Clipped at the left edge, without wrapping into the row above.
                      LineCase{-2, 1, 2, 1, {{0, 1}, {1, 1}}},
                      LineCase{22, 15, 27, 15, {{22, 15}, {23, 15}}}));

TEST_F(ZembraCanvas, CercleDrawsTheRadiusThreeCircle)
{
    cercle(priv, 10, 8, 9);
    Points want;
    for (auto [dx, dy] : {std::pair{0, 3}, {1, 3}, {2, 2}, {3, 1}, {3, 0}})
        for (int sx : {-1, 1})
            for (int sy : {-1, 1})
                want.insert({10 + sx * dx, 8 + sy * dy});
    // Five offsets with four sign pairs make 20 combinations, but those with a zero offset
    // coincide in pairs, which leaves 2 + 4 + 4 + 4 + 2 = 16 points.
    EXPECT_EQ(want.size(), 16u);
    EXPECT_EQ(lit(), want);

    // Near a corner only the points on the surface are drawn.
    video = KN::Video::create(24, 16, KAL_VIDEO_DEPTH_8BIT);
    // The record still refers to the surface of the first circle, so the new blank one has to be
    // set before drawing again.
    _zembra_set_video(priv, video.get());
    cercle(priv, 0, 0, 9);
    EXPECT_EQ(lit(), (Points{{0, 3}, {1, 3}, {2, 2}, {3, 1}, {3, 0}}));
}

TEST_F(ZembraTest, DotSpiralWithoutARotationSpeedDrawsTheDefaultSpiral)
{
    resize(200, 160);
    set_modes(true, true, false, true);
    // A rising spectrum gives the dots different shifts, so the two pictures are compared on more
    // than an evenly moved figure.
    for (int i = 0; i < kSpectrumSize; ++i)
        priv->spectrum[i] = float(i) / kSpectrumSize;

    priv->rotation_speed = 0.0f;
    hold_clock(2222);
    draw();
    const std::vector<uint8_t> unset = frame();
    // One draw moves the phase on by 2500 with the waveform off; with it on the move is 1000, as
    // the wrap test below expects.
    EXPECT_EQ(priv->dot_phase, 2500);

    set("rotation_speed", "0.4");
    // The first draw has moved the phase on, so it goes back to 0 and the clock is held at the
    // same value. The rotation speed is then the one thing that could make the pictures differ.
    priv->dot_phase = 0;
    hold_clock(2222);
    draw();
    EXPECT_EQ(frame(), unset);
    // Two pictures without a spiral would also be equal, so the drawn one must differ from the
    // bare plasma.
    EXPECT_NE(frame(), plasma_at(2222));
}

TEST_F(ZembraTest, DotPhaseWrapsInsteadOfOverflowing)
{
    resize(64, 48);
    set_modes(true, true, true, true);
    priv->dot_phase = INT_MAX - 10;
    draw();
    // Adding 1000 to INT_MAX - 10 passes the top by 990. The first of these lands on INT_MIN, so
    // the result is INT_MIN + 989.
    EXPECT_EQ(priv->dot_phase, INT_MIN + 1000 - 11);
}

struct AngleCase {
    bool lines, spectrum;
    float grid, circle;
};

class ZembraAngles : public ZembraTest, public ::testing::WithParamInterface<AngleCase> {};

TEST_P(ZembraAngles, TurnOnlyWhileTheirLayerIsDrawn)
{
    const AngleCase c = GetParam();
    resize(128, 96);
    set_modes(true, false, c.lines, c.spectrum);
    fill_pcm(0.3f);
    fill_spectrum(0.002f);
    for (int frame_index = 0; frame_index < 3; ++frame_index)
        draw();
    EXPECT_FLOAT_EQ(priv->grid_angle, c.grid);
    EXPECT_FLOAT_EQ(priv->circle_angle, c.circle);
}

INSTANTIATE_TEST_SUITE_P(Layers, ZembraAngles,
                         ::testing::Values(AngleCase{true, true, 0.3f, -0.3f},
                                           AngleCase{true, false, 0.3f, 0.0f},
                                           AngleCase{false, true, 0.0f, -0.3f}));

// The wire grid's and the polar wave's points worked out from their formulas, over a blank
// plasma so that every lit pixel is the overlay's: each line's first point is drawn.
TEST_F(ZembraTest, WireGridAndPolarWaveStartTheirLinesWhereTheFormulasPutThem)
{
    const int w = 160, h = 120;
    resize(w, h);
    set("plasma_effect", "0");
    std::fill(priv->table1, priv->table1 + size_t(priv->table_width) * size_t(priv->table_height), 0);
    // Scaled by 82 in the polar part, this wave swings to about -65.6, below the limit of -50, so
    // the halving of deep troughs is covered as well.
    for (int i = 0; i < kPcmSize; ++i)
        priv->pcm[i] = 0.8f * std::sin(float(i) * 0.07f);
    fill_spectrum(0.0f);

    // The grid alone (spectrum off: camera 220, 0.8912074, 0.4535961, h / 5; u = 30).
    set_modes(true, false, true, false);
    priv->grid_angle = 4.2f;
    // The expected points use the angle as it stands before the draw, so the turn of 0.1 that a
    // draw adds must not affect the grid it is drawing.
    const float theta = 4.2f / 30;
    int16_t gx[32][32], gy[32][32];
    for (int i = 0; i < 32; ++i)
        for (int j = 0; j < 32; ++j) {
            // The grid is centred on the origin with points 10 apart, from -160 to 150. A point at
            // x = y = z = 0 has depth 220 and lands on (80, 24), the picture's w / 2 and h / 5.
            // The offset is cut to an integer before the centre is added, so it rounds towards the
            // centre on both sides.
            const float x = (i - 16) * 10.0f, y = (j - 16) * 10.0f;
            const float z = h / 30.0f * priv->pcm[i + 10 * j];
            const float xr = x * std::cos(theta) - y * std::sin(theta);
            const float yr = x * std::sin(theta) + y * std::cos(theta);
            const float depth = 220 - (yr * 0.8912074f + z * 0.4535961f);
            gx[i][j] = int16_t(w / 2 + int(xr * 300.0 / depth));
            gy[i][j] = int16_t(h / 5 + int((yr * 0.4535961f - z * 0.8912074f) * 300.0 / depth));
        }
    hold_clock(100);
    draw();
    int starts = 0;
    for (int i = 0; i < 32; ++i)
        for (int j = 1; j < 32; ++j) {
            const int x = gx[i][j], y = gy[i][j];
            // Each line runs from point j to point j - 1. When both fall on the same pixel the
            // line has no length and draws nothing, and starts outside the surface are clipped, so
            // neither kind is checked.
            if ((x != gx[i][j - 1] || y != gy[i][j - 1]) && x >= 0 && x < w && y >= 0 && y < h) {
                EXPECT_EQ(at(x, y), 66) << "grid point " << i << "," << j;
                ++starts;
            }
        }
    // The checks sit behind conditions, so this count makes sure that they were reached often
    // enough to mean something.
    EXPECT_GT(starts, 100);

    // The polar wave: four rings about (w / 2, h / 2) of radius h / 3.1 + e / q.
    set_modes(true, true, true, false);
    // A fresh surface removes the grid's pixels, which would otherwise be mixed with those of the
    // rings.
    video = KN::Video::create(w, h, KAL_VIDEO_DEPTH_8BIT);
    hold_clock(200);
    draw();
    // 120 / 3.1 is cut to 38. Where the sample is 0 the four rings share this radius, and the
    // divisors q spread them apart as the wave grows.
    const int r0 = int(h / 3.1);
    const float* cosines = priv->cos_table.values;
    const float* sines = priv->sin_table.values;
    int checked = 0;
    float previous = 82 * priv->pcm[0];
    for (int i = 1; i < w; ++i) {
        float e = 82 * priv->pcm[i];
        // The halving is applied before the value is kept as previous, so the end of one segment
        // and the start of the next use the same radius.
        if (e < -50)
            e /= 2;
        for (float q : {1.0f, 1.4f, 1.8f, 2.2f}) {
            const float ra = previous / q + r0, rb = e / q + r0;
            const float xa = cosines[i - 1] * ra, ya = h / 2 + sines[i - 1] * ra;
            const float xb = cosines[i] * rb, yb = h / 2 + sines[i] * rb;
            // The tables serve one side of the rings and the other is its mirror image about x = w
            // / 2. Unlike in the grid, the centre is added before the cut to an integer, so the
            // order of operations here must be kept.
            for (int side : {1, -1}) {
                const int x0 = int(w / 2 + side * xa), y0 = int(ya);
                if ((x0 != int(w / 2 + side * xb) || y0 != int(yb)) && x0 >= 0 && x0 < w && y0 >= 0 && y0 < h) {
                    EXPECT_EQ(at(x0, y0), 74) << "ring " << q << " at i " << i << " side " << side;
                    ++checked;
                }
            }
        }
        previous = e;
    }
    EXPECT_GT(checked, 500);
}

TEST_F(ZembraTest, CircleFieldOrsSmallCirclesIntoThePlasma)
{
    resize(640, 480);
    set("plasma_effect", "1");
    set_modes(true, false, false, true);
    fill_spectrum(0.0f);
    hold_clock(2600);
    draw();
    const std::vector<uint8_t> plasma = plasma_at(2600);
    const std::vector<uint8_t> drawn = frame();
    int touched = 0;
    for (size_t i = 0; i < drawn.size(); ++i) {
        // A pixel may either be untouched or have the bits of 99 added to its plasma value; a
        // pixel overwritten with the bare colour would fail unless the two happen to agree.
        ASSERT_EQ(drawn[i], drawn[i] == plasma[i] ? plasma[i] : plasma[i] | 99) << i;
        touched += drawn[i] != plasma[i];
    }
    EXPECT_GT(touched, 200);
}

// The default mode at a level music really gives (0.5 from the host, scaled as it arrives):
// every circle in front of the camera, a good part of the field on the picture.
TEST_F(ZembraTest, CircleFieldLandsInFrontOfTheCameraOnRealisticLevels)
{
    resize(640, 400);
    set("plasma_effect", "0");
    set_modes(true, false, true, true);
    fill_pcm(0.0f);
    fill_spectrum(0.5f * kSpectrumScale);
    priv->circle_angle = -12.3f;
    hold_clock(2600);
    int on_surface = 0;
    std::vector<std::pair<int, int>> centres;
    for (int i = 0; i < 16; ++i)
        for (int j = 0; j < 16; ++j) {
            int x = 0, y = 0;
            // The centres are collected before the draw, because drawing turns circle_angle and
            // would move them. The same function reports whether a circle is in front of the
            // camera.
            ASSERT_TRUE(zembra_circle_point(priv, i, j, 640, 400, &x, &y)) << i << "," << j;
            // The depth by the formula, with the field's own scale.
            const float theta = -12.3f / 30;
            const float yr = (i - 8) * 30.0f * std::sin(theta) + (j - 8) * 30.0f * std::cos(theta);
            const float z = -0.5f * kSpectrumScale * kCircleFieldScale * 32000;
            const float depth = 280 - (-0.44252035f * yr + -0.89675844f * z);
            ASSERT_GT(depth, 0) << i << "," << j;
            const int expected_x = 320 + int((((i - 8) * 30.0f) * std::cos(theta) -
                                              ((j - 8) * 30.0f) * std::sin(theta)) * 300 / depth);
            // One pixel of tolerance absorbs the different rounding of this rearranged formula.
            EXPECT_NEAR(x, expected_x, 1) << i << "," << j;
            // The margin of 3 is the radius of a circle, so the centres kept have their whole
            // circle on the surface.
            if (x >= 3 && x < 637 && y >= 3 && y < 397) {
                ++on_surface;
                centres.emplace_back(x, y);
            }
        }
    // The bound is 96 of the 256 circles.
    EXPECT_GE(on_surface, 256 * 3 / 8);
    draw();
    // Each circle's top point is ORed with colour 126.
    for (auto [x, y] : centres)
        EXPECT_EQ(at(x, y - 3) & 126, 126) << x << "," << y;
}

TEST_F(ZembraTest, NothingIsDrawnForCirclesBehindTheCamera)
{
    resize(320, 200);
    set_modes(true, false, false, true);
    // The function has to reject such points itself: with a negative depth the perspective
    // division would still give coordinates, mirrored, and the circles could appear on the
    // picture.
    fill_spectrum(100.0f); // lifted past the camera
    hold_clock(1234);
    for (int i = 0; i < 16; ++i)
        for (int j = 0; j < 16; ++j) {
            int x = 0, y = 0;
            EXPECT_FALSE(zembra_circle_point(priv, i, j, 320, 200, &x, &y)) << i << "," << j;
        }
    draw();
    EXPECT_EQ(frame(), plasma_at(1234));
}

// The spiral's dots follow the spectrum by kDotSpiralScale pixels per unit: at a level of 0.5
// from the host a dot stands well away from its place on the still figure.
TEST_F(ZembraTest, DotSpiralDotsMoveVisiblyWithTheMusic)
{
    resize(320, 240);
    set("plasma_effect", "0");
    set_modes(true, true, true, true);
    set("rotation_speed", "0.4");
    const float level = 0.5f * kSpectrumScale;
    fill_spectrum(level);
    // With the phase at 0, dot i uses n = i in the formulas below.
    priv->dot_phase = 0;
    hold_clock(1500);
    draw();
    // The sample takes in the first and the last of the 1000 dots. The spectrum is uniform, so
    // they share one shift whichever value they read.
    for (int i : {0, 7, 250, 999}) {
        const double n = i;
        const double shift = double(level) * kDotSpiralScale;
        // The shift counts in full vertically and by a twentieth horizontally, and the figure then
        // turns slightly with n. For dot 0 the sine terms vanish, so it stands at x = 204 + shift
        // / 20 and y = 120 - shift, against (204, 120) in silence.
        const double a = std::cos(n / (0.4f * 0.1)) * 44 + shift / 20;
        const double b = std::sin(n / 0.06000000089406967) * 44 + shift;
        const double c = std::cos(n * 0.00001), s = std::sin(n * 0.00001);
        const int x = int(a * c + b * s + 160), y = int(a * s - b * c + 120);
        // The dot is ORed into the plasma, which may have further bits set, so just the bits of 52
        // are compared.
        EXPECT_EQ(at(x, y) & 52, 52) << "dot " << i;
        EXPECT_GE(std::hypot(shift / 20, shift), 10.0) << "dot " << i;
    }
}

} // namespace
} // namespace zembra::test
