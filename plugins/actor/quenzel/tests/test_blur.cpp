// Blur motions, the choice of motion and its transition.
#include "blur.h"
#include "fixture.h"

#include <set>

namespace quenzel::test {
namespace {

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
    salt = 0;
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(grainy(0), expected[i]) << "call " << i + 1;
}

TEST_F(BlurTest, FourWayStepsByPixelParity)
{
    const int32_t b = img_bpl;
    const struct {
        int x, y;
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
            ASSERT_EQ(o + fractal(o), uint32_t((2 * x) % w + ((2 * y) % h) * b)) << x << "," << y;
        }
}

TEST_F(BlurTest, BinaryTakesFromTwiceTheOffsetAndLeavesTheBottomHalf)
{
    choose("Binary");
    settle();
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
        settle();
        choose("Swirl");
        frame();
        EXPECT_EQ(styletransition, transition_passes - c.passes) << c.speed;
    }
}

TEST_F(BlurTest, DitherOrderIsAPermutationWithItsFixedEnds)
{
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
        while (idle < 1000 && (frame(), styletransition < 0))
            ++idle;
        EXPECT_EQ(idle, c.frames) << c.style;
    }
}

TEST_F(BlurTest, RandomQuietIsRenewedOnlyWhenAQuietSpellStarts)
{
    choose("Random quiet");
    settle();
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
    const int expected[] = {1, 2, 1, 0, -1, -2, -1, 0, 1, 2};
    for (int step : expected) {
        randval[0] = 5; // a fresh choice
        backward(0);
        EXPECT_EQ(wobble, step);
        backward(1); // later calls of the same choice keep the step
        EXPECT_EQ(wobble, step);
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
