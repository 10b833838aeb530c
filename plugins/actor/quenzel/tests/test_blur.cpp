// Blur motions, the choice of motion and its transition.
#include "blur.h"
#include "fixture.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>
#include <utility>

namespace quenzel::test {
namespace {

// Exercises the blur motions in two ways: by calling a motion function on a pixel offset y *
// img_bpl + x, and by running whole frames of blur() and reading the table of sources it builds.
// In the frame tests choose() writes the settings, frame() lets blur() act on them, settle() waits
// for the transition to end and source_of() turns a table entry back into an offset. The motion
// functions share salt, randval, wobble and dir with the tests, which set them before calls that
// depend on them. A negative styletransition means that no transition is running.
class BlurTest : public ModuleTest {
protected:
    void SetUp() override
    {
        ModuleTest::SetUp();
        resize(64, 48);
    }

    void choose(const char* style, const char* when = "Full blur")
    {
        set_string(config.blur_style, style);
        set_string(config.blur_when, when);
    }

    int frame(int beat = 0, int quiet = 0) { return blur(&priv, beat, quiet); }

    // Runs frames until the motion chosen by the settings has fully replaced the old one.
    void settle()
    {
        // One frame has to run before the loop looks at styletransition, which may still be
        // negative from the last motion; without it the loop would end at once and the old motion
        // would be tested.
        frame();
        for (int i = 0; i < 1000 && styletransition >= 0; ++i)
            frame();
        ASSERT_LT(styletransition, 0);
    }

    long source_of(long o) const { return img_source[o] - img_buf; }
};

TEST_F(BlurTest, GrainyRunsItsFourteenStepCycle)
{
    const int32_t b = img_bpl;
    const int32_t expected[15] = {-b,    1 - b,  1,      b + 1, b,  b - 1, -1,    b + 2,
                                  2,     b - 2,  -b - 2, -2,    2 - b, -b - 1, -b};
    // The place in the cycle is kept in salt, not in the pixel, so the same offset 0 yields a
    // different step from call to call. The fifteenth call shows the wrap back to -b.
    salt = 0;
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(grainy(0), expected[i]) << "call " << i + 1;
}

TEST_F(BlurTest, FourWayStepsByPixelParity)
{
    const int32_t b = img_bpl;
    const struct {
        int x, y;
        // The parities of x and y decide the step: (31, 20) is odd and even like (1, 0), so both
        // give 2 * b.
        int32_t step;
    } cases[] = {{0, 0, -2}, {1, 0, 2 * b}, {0, 1, -2 * b}, {1, 1, 2}, {31, 20, 2 * b}, {6, 7, -2 * b}};
    for (const auto& c : cases)
        EXPECT_EQ(fourway(uint32_t(c.y * b + c.x)), c.step) << c.x << "," << c.y;
}

TEST_F(BlurTest, FractalFoldsThePictureIntoATwoByTwoCopy)
{
    const int w = img_width, h = img_height, b = img_bpl;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t o = uint32_t(y * b + x);
            // Doubling both coordinates and wrapping them makes (40, 30) read from (80 % 64, 60 %
            // 48) = (16, 12). The step is then negative; added to the unsigned o it wraps round
            // and still lands on the right offset.
            ASSERT_EQ(o + fractal(o), uint32_t((2 * x) % w + ((2 * y) % h) * b)) << x << "," << y;
        }
}

TEST_F(BlurTest, BinaryTakesFromTwiceTheOffsetAndLeavesTheBottomHalf)
{
    choose("Binary");
    settle();
    // The step equals the offset itself, so with 64 pixels to a row offset 330, (10, 5), reads
    // from 660, (20, 10). Once 2 * o passes blurlast the pixel stays its own source.
    for (long o = 0; o < blurlast; ++o)
        ASSERT_EQ(source_of(o), 2 * o <= blurlast ? 2 * o : o) << "offset " << o;
}

TEST_F(BlurTest, RiseMovesTheCentreLineDownASixthOfTheHeight)
{
    for (int height : {48, 120}) {
        resize(64, height);
        choose("Rise");
        settle();
        EXPECT_EQ(frame(), height / 6) << "height " << height;
    }
}

TEST_F(BlurTest, SimpleWithoutBlurLeavesThePictureUntouched)
{
    for (const char* style : {"Simple", "No such motion"}) {
        choose(style, "No blur");
        settle();
        for (int y = 0; y < img_height; ++y)
            for (int x = 0; x < img_width; ++x)
                at(x, y) = uint8_t(x * y + 3 * x);
        const auto before = working_image();
        EXPECT_EQ(frame(), 0) << style;
        EXPECT_EQ(working_image(), before) << style;
    }
}

TEST_F(BlurTest, ARandomlyChosenWobbleKeepsMovingWithoutBlur)
{
    choose("Random", "No blur");
    settle();
    // Simple and Wobble share the function simple; they are told apart by randval[0], which is 0
    // for the motion that stands still.
    auto wobble_settled = [] { return stylefunc == simple && randval[0] != 0 && styletransition < 0; };
    for (int i = 0; i < 100000 && !wobble_settled(); ++i)
        frame();
    ASSERT_TRUE(wobble_settled());
    for (int y = 0; y < img_height; ++y)
        for (int x = 0; x < img_width; ++x)
            at(x, y) = uint8_t(x * 5 + y * 11);
    const auto before = working_image();
    frame();
    EXPECT_NE(working_image(), before);
}

TEST_F(BlurTest, TheFirstFrameAfterAResizeRebuildsTheWholeTable)
{
    choose("Rise");
    settle();
    resize(72, 40);
    frame();
    EXPECT_LE(styletransition, 0);
    for (long o = 0; o < blurlast; ++o)
        ASSERT_EQ(source_of(o), o + img_bpl <= blurlast ? o + img_bpl : o) << "offset " << o;
}

TEST_F(BlurTest, ATransitionRunsThePassesOfItsSpeedEachFrame)
{
    const struct {
        const char* speed;
        int passes;
    } cases[] = {{"Fast switch", 72}, {"Medium switch", 12}, {"Slow switch", 3}};
    for (const auto& c : cases) {
        set_string(config.transition_speed, c.speed);
        choose("Spin");
        // Spin must be fully in place first, so that the switch to Swirl starts a transition from
        // its full count and one frame takes off one frame's passes.
        settle();
        choose("Swirl");
        frame();
        EXPECT_EQ(styletransition, transition_passes - c.passes) << c.speed;
    }
}

TEST_F(BlurTest, DitherOrderIsAPermutationWithItsFixedEnds)
{
    // A set drops duplicates: as many distinct values as there are passes, running from 0 to
    // transition_passes - 1, must hold each number once.
    std::set<int> seen(dither.begin(), dither.end());
    EXPECT_EQ(seen.size(), size_t(transition_passes));
    EXPECT_EQ(*seen.begin(), 0);
    EXPECT_EQ(*seen.rbegin(), transition_passes - 1);
    EXPECT_EQ(dither[0], 1);
    EXPECT_EQ(dither[19], 346);
    EXPECT_EQ(dither[561], 426);
    EXPECT_EQ(dither[570], 169);
}

TEST_F(BlurTest, RandomMotionsAreRenewedOnTheirTimer)
{
    const struct {
        const char* style;
        int frames;
    } cases[] = {{"Random", 30}, {"Random slow", 300}};
    for (const auto& c : cases) {
        choose("Simple"); // so that the random style is chosen afresh
        frame();
        choose(c.style);
        settle();
        int idle = 0;
        // The comma runs a frame before the test, so the frame that starts the next transition
        // ends the loop uncounted and idle holds just the frames in between.
        while (idle < 1000 && (frame(), styletransition < 0))
            ++idle;
        EXPECT_EQ(idle, c.frames) << c.style;
    }
}

TEST_F(BlurTest, RandomQuietIsRenewedOnlyWhenAQuietSpellStarts)
{
    choose("Random quiet");
    settle();
    // More frames than the 300 after which "Random slow" is renewed, to show that no such timer is
    // at work here.
    for (int i = 0; i < 400; ++i)
        frame();
    EXPECT_LT(styletransition, 0);
    frame(0, 1);
    EXPECT_GE(styletransition, 0);
}

TEST_F(BlurTest, WobbleBackRocksOneStepPerChoice)
{
    wobble = 0;
    dir = 1;
    // wobble swings between -2 and 2 in a cycle of eight choices, turning round at either end;
    // starting from 0 with dir at 1 it goes up first.
    const int expected[] = {1, 2, 1, 0, -1, -2, -1, 0, 1, 2};
    for (int step : expected) {
        randval[0] = 5; // a fresh choice
        backward(0);
        EXPECT_EQ(wobble, step);
        backward(1); // later calls of the same choice keep the step
        EXPECT_EQ(wobble, step);
    }
}

// The flow field at (x, y) for ten points, with the dither of salt s, as the formula gives it.
int32_t flow_step(const int (&points)[20], int x, int y, int s, bool around)
{
    const double k = (48 + 64) / 300.0;
    double fx = 0, fy = 0;
    for (int i = 0; i < 10; ++i) {
        const double ux = points[2 * i] - x, uy = points[2 * i + 1] - y;
        // Adding 15 keeps d above zero even on a point. Since ux / d stays below k, about 0.373, a
        // single point moves the source by less than 0.38 pixels along either axis.
        const double d = std::sqrt(ux * ux + uy * uy + 15) / k;
        // The source is pushed away from points with an even index and drawn towards those with an
        // odd one.
        const double sign = i % 2 == 0 ? -1 : 1;
        fx += sign * ux / d;
        fy += sign * uy / d;
    }
    // For s from 0 to 80 the dither covers a 9 x 9 grid from -1 to 1 in quarter pixels: 17 adds -1
    // to fx and -0.75 to fy, 80 adds -1 and 1.
    fx += ((s + 1) % 9 - 4) * 0.25;
    fy += (s / 9 - 4) * 0.25;
    // The flow around is the same vector given a quarter turn: fx counts rows and -fy pixels. Both
    // parts are truncated towards zero before they are joined, so a fraction of a row never turns
    // into pixels.
    return around ? int32_t(fx) * 64 - int32_t(fy) : int32_t(fy) * 64 + int32_t(fx);
}

// A few pixels of every motion on a 64 x 48 picture (centre 32, 24) at "Fast CPU".
TEST_F(BlurTest, EveryMotionStepsItsPixelsByItsFormula)
{
    choose("Simple", "No blur");
    frame();
    ASSERT_EQ(img_bpl, 64);
    ASSERT_EQ(blurheight, 48);
    const int32_t b = 64;
    const struct {
        const char* motion;
        MotionFunc func;
        // Goes into randval[0], which chooses the variant where a motion has several: Spin steps
        // one way with 1 and the opposite way with 2 at (40, 30).
        int32_t first_randval;
        int salt, x, y;
        int32_t step;
        // Motions that step through salt add 1 and go back to 0 at the end of their own cycle:
        // Grainy after 13, Gravity after 47, Forward after 62. Some of their pixels leave it as it
        // was, such as Spin at (50, 1).
        int salt_after;
    } cases[] = {
        {"Simple", simple, 0, 0, 5, 5, 0, 0},
        {"Wobble", simple, 0x13, 0, 5, 5, b - 1, 0},
        {"Wobble", simple, 6, 0, 5, 5, -b, 0},
        {"Grainy", grainy, 0, 0, 5, 5, -b, 1},
        {"Grainy", grainy, 0, 13, 5, 5, -b - 1, 0},
        {"Four way", fourway, 0, 0, 1, 0, 2 * b, 0},
        {"Rise", rise, 0, 0, 9, 9, b, 0},
        {"Wiggle", wiggle, 0, 0, 0, 1, b, 0},     // t = 1
        {"Wiggle", wiggle, 0, 0, 1, 5, b + 1, 0}, // t = 6
        {"Wiggle", wiggle, 0, 0, 0, 20, b - 1, 0},
        // Whole rows: trunc(2.5 sin(pi y / h) + salt / 100) with integer division.
        {"Cylinder", cylinder, 0, 98, 7, 1, 0, 99},
        {"Cylinder", cylinder, 0, 60, 7, 8, b, 61},
        {"Cylinder", cylinder, 0, 60, 7, 24, 2 * b, 61},
        {"Cylinder", cylinder, 0, 99, 7, 24, 2 * b, 0},
        {"Gravity", gravity, 0, 0, 3, 5, 0, 1},
        {"Gravity", gravity, 0, 0, 3, 20, -b, 1},   // 60 / 48
        {"Gravity", gravity, 0, 30, 3, 40, -3 * b, 31}, // 150 / 48
        {"Gravity", gravity, 0, 47, 3, 30, -2 * b, 0}, // 137 / 48
        {"Up down", updown, 0, 0, 3, 23, b, 0},
        {"Up down", updown, 0, 0, 3, 24, -b, 0},
        {"Left right", leftright, 0, 0, 15, 3, 2, 0},
        {"Left right", leftright, 0, 0, 16, 3, 1, 0},
        {"Left right", leftright, 0, 0, 40, 3, -1, 0},
        {"Left right", leftright, 0, 0, 48, 3, -2, 0},
        // Forward at (8, 15) from the centre's row: q = (63 8) / 64 = 7, (63 9) / 64 = 8.
        {"Spray", spray, 0, 0, 40, 30, b - 1, 1},
        {"Forward", forward, 0, 0, 40, 30, -b - 1, 1},
        {"Forward", forward, 0, 62, 40, 30, 0, 0},
        {"Forward", forward, 0, 0, 10, 40, 1 - b, 1},
        {"Fast forward", fastfwd, 0, 0, 40, 30, -b - 1, 1},
        {"Fast forward", fastfwd, 0, 15, 40, 30, 0, 0},
        {"Backward", backward, 0, 0, 40, 30, 0, 1},
        {"Backward", backward, 0, 62, 40, 30, b + 1, 0},
        {"Backward", backward, 0, 62, 10, 40, b - 1, 0},
        // r^2 = 288: (8, 6) is inside the lens and looks from (4, 3), (28, 16) outside from
        // (-9, -5); both then step as "Fast forward".
        {"Sphere", sphere, 0, 0, 33, 25, 0, 0},
        {"Sphere", sphere, 0, 0, 40, 30, -b - 1, 1},
        {"Sphere", sphere, 0, 0, 60, 40, b + 1, 1},
        {"Fractal sphere", sphere, 1, 0, 40, 30, -b - 1, 1},
        {"Fractal sphere", sphere, 1, 0, 60, 40, 56 + 32 * b - (40 * b + 60), 0},
        {"Spin", spin, 1, 0, 40, 30, 1 - b, 1},
        {"Spin", spin, 2, 0, 40, 30, b - 1, 1},
        {"Spin", spin, 1, 0, 50, 1, 32, 0},
        {"Spin", spin, 2, 0, 10, 1, 32 + b, 0},
        {"Spin", spin, 1, 0, 53, 2, -(32 + b), 0},
        {"Spin", spin, 1, 0, 11, 45, 32 + b, 0},
        {"Spin", spin, 1, 0, 19, 46, -32, 0},
        // ring from bit 12 of dx^2 + dy^2 + 3000: 3100 clear, 4225 set.
        {"Bullseye", bullseye, 0, 0, 40, 30, b - 1, 1},
        {"Bullseye", bullseye, 0, 0, 60, 45, 1 - 2 * b, 1},
        {"Spiral", spiral, 1, 0, 40, 30, -2 * b, 1},
        {"Drain", drain, 1, 0, 40, 30, 2 * b, 1},
        {"Drain", drain, 1, 0, 50, 1, -32, 0},
        // ring from bit 11 of dx^2 + dy^2 + 5000: 5100 clear, 6225 set.
        {"Ripple", ripple, 0, 0, 40, 30, -2, 1},
        {"Ripple", ripple, 0, 0, 60, 45, -3 * b, 1},
        {"Prismatic", prismatic, 0, 0, 32, 24, -1, 0},
        {"Prismatic", prismatic, 0, 0, 40, 30, b, 0},
        {"Prismatic", prismatic, 0, 0, 32, 32, -b, 0},
        {"Prismatic", prismatic, 0, 0, 40, 32, 1, 0},
        {"Swirl", swirl, 0, 0, 40, 30, b - 2, 1},   // dy + 2 = 8, k = 0
        {"Swirl", swirl, 0, 1, 50, 26, -(b + 1), 2}, // dx + 2 = 20, k = 8
        {"Swirl", swirl, 0, 0, 32, 42, b + 2, 1},   // dy + 2 = 20, k = 16
        {"Swirl", swirl, 0, 2, 50, 44, 2 - b, 3},   // k = 24
        {"Swirl", swirl, 0, 4, 50, 24, 2 - b, 5},   // dy - 2 = -2, k = 24
        {"Shred", shred, 0, 0, 20, 0, b - 1, 0},
        {"Shred", shred, 4, 0, 5, 0, 1 - b, 0},
        {"Shred", shred, 1, 0, 5, 0, -b - 1, 0},
        {"Shred", shred, 2, 0, 20, 3, b, 0},
        {"Shred", shred, 3, 0, 20, 5, -1, 0},
        {"Shred", shred, 3, 0, 20, 17, 1, 0},
        // 16-pixel cells: (col, row) from (dx >> 4) & 3 and (dy >> 4) & 3.
        {"Weave", weave, 0, 0, 48, 24, -17 * b, 0},
        {"Weave", weave, 0, 0, 49, 25, -b, 0},
        {"Weave", weave, 0, 0, 47, 40, 17, 0},
        {"Weave", weave, 0, 0, 20, 10, b, 0},
        {"Weave", weave, 0, 0, 32, 10, -17, 0},
        {"Weave", weave, 0, 0, 33, 10, -1, 0},
        {"Binary", binary, 0, 0, 10, 5, 5 * b + 10, 0},
        {"Fractal", fractal, 0, 0, 40, 30, 16 + 12 * b - (30 * b + 40), 0},
    };
    for (const auto& c : cases) {
        randval[0] = c.first_randval;
        salt = c.salt;
        EXPECT_EQ(c.func(uint32_t(c.y * b + c.x)), c.step) << c.motion << " at " << c.x << "," << c.y;
        EXPECT_EQ(salt, c.salt_after) << c.motion << " at " << c.x << "," << c.y;
    }

    // "Wobble back": the first call of a choice turns (dx, dy) by the next wobble step, here 1:
    // (8, 6) becomes (8 + 3, 6 - 4), which steps as "Backward" does from (11, 2).
    wobble = 0;
    dir = 1;
    randval[0] = 5;
    salt = 62;
    EXPECT_EQ(backward(uint32_t(30 * b + 40)), b + 1);
    EXPECT_EQ(wobble, 1);

    // "Tangram": 16 x 16 tiles, the tile's index from unsigned shifts of (dx, dy).
    for (int i = 0; i < 64; ++i)
        randval[i] = 5 * i + i / 8;
    const auto tangram_step = [&](int x, int y) {
        // Left of or above the centre the unsigned difference wraps to a huge number, and the
        // masks bring its tile numbers back to 0 to 7. For (10, 30) dx is -22: column 6, and dx >>
        // 7 adds 7 to row 0, giving tile 62, randval 317 and, as 317 & 7 is 5, a step of 1.
        const uint32_t dx = uint32_t(x - 32), dy = uint32_t(y - 24);
        switch (randval[(((dy >> 4) + (dx >> 7)) & 7) * 8 + ((dx >> 4) & 7)] & 7) {
        case 0: return b - 1;
        case 1: return b + 1;
        case 2: return -b - 1;
        case 3: return 1 - b;
        case 4: return -1;
        case 5: return 1;
        case 6: return b;
        default: return -b;
        }
    };
    for (auto [x, y] : {std::pair{40, 30}, {60, 44}, {10, 30}, {10, 3}, {50, 5}})
        EXPECT_EQ(tangram(uint32_t(y * b + x)), tangram_step(x, y)) << "Tangram at " << x << "," << y;
    EXPECT_EQ(tangram(uint32_t(44 * b + 60)), b); // tile 9, randval 46

    // "Divided": five lines, here x = 10, 20 (leaning, -y), 30 and y = 10, 40; region k steps by
    // randval[10 + k].
    salt = 1;
    // Pairs of position and slope, the slope in 256ths. The first three lines are upright or
    // leaning, so 20, -256 means x = 20 - y; the last two are level.
    const int32_t lines[10] = {10, 0, 20, -256, 30, 0, 10, 0, 40, 0};
    std::copy(std::begin(lines), std::end(lines), randval);
    for (int k = 0; k < 32; ++k)
        randval[10 + k] = 1000 + k;
    // A region's number adds 1, 2 and 4 for being left of the upright lines and 8 and 16 for being
    // above the level ones. (15, 20) is left of x = 30 and above y = 40, so 4 + 16; (15, 5) lies
    // exactly on x = 20 - y and does not count as left of it.
    const struct {
        int x, y, region;
    } regions[] = {{25, 20, 4 + 16}, {15, 20, 4 + 16}, {15, 5, 4 + 8 + 16}, {5, 45, 1 + 4}, {2, 1, 31},
                   {5, 20, 1 + 4 + 16}, {35, 45, 0}};
    for (const auto& r : regions)
        EXPECT_EQ(divided(uint32_t(r.y * b + r.x)), 1000 + r.region) << "Divided at " << r.x << "," << r.y;

    // "Flow between" and "Flow around": the field of ten points, none on a point.
    const int points[20] = {12, 10, 45, 14, 20, 30, 50, 40, 8, 40, 30, 8, 60, 25, 33, 33, 5, 5, 40, 20};
    for (bool around : {false, true}) {
        for (auto [x, y, s] : {std::tuple{20, 24, 1}, {40, 10, 17}, {55, 35, 40}, {3, 44, 80}}) {
            std::copy(std::begin(points), std::end(points), randval);
            salt = s;
            EXPECT_EQ((around ? flowaround : flow)(uint32_t(y * b + x)), flow_step(points, x, y, s, around))
                << (around ? "Flow around" : "Flow between") << " at " << x << "," << y;
        }
        salt = 5;
        // A pixel right on a point stays in place, whatever the other nine and the dither would
        // add. The points are still in randval from the loop above.
        EXPECT_EQ((around ? flowaround : flow)(uint32_t(30 * b + 20)), 0) << "on point 2";
    }
}

TEST_F(BlurTest, DividedRegionsStepByItsTwentyDirections)
{
    choose("Divided");
    settle();
    const long b = img_bpl;
    const std::set<long> steps = {-2 * b - 1, -2 * b, 1 - 2 * b, -2 - b, -1 - b, -b, 1 - b,
                                  -2,         -1,     1,         2,      b - 2,  b - 1, b,
                                  b + 1,      b + 2,  2 * b - 1, 2 * b,  2 * b + 1};
    for (int i = 10; i < 42; ++i)
        EXPECT_TRUE(steps.count(randval[i])) << "region " << i - 10;
    for (long o = 0; o < blurlast; ++o) {
        const long step = source_of(o) - o;
        // A source outside the picture leaves the pixel in place.
        ASSERT_TRUE(steps.count(step) || step == 0) << "offset " << o;
    }
}

} // namespace
} // namespace quenzel::test
