// Blur loops, fade and inversion, and the overall effects.
#include "fixture.h"
#include "loop.h"

#include <functional>
#include <random>

namespace quenzel::test {
namespace {

// Checks the pixel loops against plain reference formulas, then the whole-picture effects at each
// CPU speed. A blur loop reads img_buf through the per-pixel pointers in img_source and writes
// img_tmp; img_copyback brings the result back to img_buf. The fixtures set the size first,
// because resizing decides the buffers and strides that the tests then fill. The effect tests map
// surface pixels back to working pixels, since the working image is smaller at the lower speeds.
class LoopTest : public ModuleTest {
protected:
    // An odd size, so the last group of 8 runs past the image into the margin.
    void SetUp() override
    {
        ModuleTest::SetUp();
        resize(45, 35);
    }

    void fill_random(unsigned seed)
    {
        // A fixed seed gives the same picture and motion on each run, so a failing pixel can be
        // found again.
        std::mt19937 rng(seed);
        // The image and one margin row above and below it, which the kernels read.
        for (long k = -long(img_bpl); k < long(img_width) * (img_height + 1); ++k)
            img_buf[k] = uint8_t(rng());
        const long last = long(img_height) * img_bpl;
        // The remainder runs from 0 to last inclusive, so a source may also point at the first
        // byte behind the image.
        for (long k = 0; k < last; ++k)
            img_source[k] = img_buf + long(rng() % uint32_t(last + 1));
    }
};

using Pixel = const unsigned char*;
// Averages the pixel, the one above and the two diagonal ones below. The shift rounds down: 10,
// 10, 10 and 13 sum to 43 and give 10. A negative stride turns the pattern upside down.
int kernel_a(Pixel s, long b) { return (s[0] + s[-b] + s[b - 1] + s[b + 1]) >> 2; }
// The mirror image of kernel_a: one pixel below and two diagonal ones above.
int kernel_b(Pixel s, long b) { return (s[0] + s[b] + s[-b - 1] + s[-b + 1]) >> 2; }

// Pairs a loop with a formula for one output pixel. The argument p is the pixel's place, 0 to 7,
// in its group of eight, because several loops choose the kernel by position.
struct LoopCase {
    const char* name;
    void (*loop)();
    // The expected value of pixel k from its source s, its own value and the row stride.
    std::function<int(Pixel s, int own, int p, long b)> expected;
};

// Blurs two of eight pixels and copies the other six. With n = 1, place 0 takes kernel_a and place
// 4 kernel_b; with n = 4 these are places 3 and 7.
int reduced(Pixel s, int p, long b, int n)
{
    return p == n - 1 ? kernel_a(s, b) : p == n + 3 ? kernel_b(s, b) : s[0];
}

const LoopCase loop_cases[] = {
    {"blur", loopblur, [](Pixel s, int, int p, long b) { return p % 2 ? kernel_b(s, b) : kernel_a(s, b); }},
    {"sharp", loopsharp, [](Pixel s, int, int, long) { return int(s[0]); }},
    {"melt", loopmelt,
     [](Pixel s, int own, int p, long b) {
         // A pixel of 160 or more keeps its own value, and a darker one is blurred like in
         // loopblur.
         return own >= 160 ? own : p % 2 ? kernel_b(s, b) : kernel_a(s, b);
     }},
    {"smear", loopsmear,
     [](Pixel s, int own, int, long b) {
         // The average can brighten a pixel but not darken it: an own value of 50 stays over an
         // average of 40.
         return std::max(own, (s[b - 1] + s[-b - 1] + s[0] + s[1]) >> 2);
     }},
    {"reduced1", loopreduced1, [](Pixel s, int, int p, long b) { return reduced(s, p, b, 1); }},
    {"reduced2", loopreduced2, [](Pixel s, int, int p, long b) { return reduced(s, p, b, 2); }},
    {"reduced3", loopreduced3, [](Pixel s, int, int p, long b) { return reduced(s, p, b, 3); }},
    {"reduced4", loopreduced4, [](Pixel s, int, int p, long b) { return reduced(s, p, b, 4); }},
};

TEST_F(LoopTest, BlurLoopsMatchTheirKernelsWithEitherRowOrder)
{
    // The larger picture is split into row bands over the cores.
    for (const auto& [width, height] : {std::pair{45, 35}, std::pair{203, 171}}) {
        resize(width, height);
        for (const LoopCase& c : loop_cases) {
            for (int sign : {1, -1}) {
                SCOPED_TRACE(std::string(c.name) + (sign > 0 ? " rows down " : " rows up ")
                             + std::to_string(width) + "x" + std::to_string(height));
                fill_random(7);
                // The sign is turned just for the loop call. The stride it ran with is kept in b
                // for the formulas, and the second multiplication restores img_bpl before
                // fill_random uses it as a size again.
                img_bpl *= sign;
                c.loop();
                const long b = img_bpl;
                img_bpl *= sign;
                // Covers whole groups of eight, including the pixels of the last group that lie
                // past the image.
                for (long k = 0; k < 8L * img_chunks; ++k) {
                    ASSERT_EQ(img_tmp[k], c.expected(img_source[k], img_buf[k], int(k % 8), b))
                        << "pixel " << k;
                }
            }
        }
    }
}

TEST_F(LoopTest, SharpLoopWithIdentityMotionReproducesTheImage)
{
    fill_random(3);
    for (long k = 0; k < long(img_height) * img_bpl; ++k)
        img_source[k] = img_buf + k;
    const auto before = working_image();
    loopsharp();
    // The loop's output is in img_tmp, so it has to be copied back before working_image() can show
    // it.
    img_copyback();
    EXPECT_EQ(working_image(), before);
}

TEST_F(LoopTest, MeltKeepsBrightPixelsWhateverTheMotion)
{
    fill_random(5);
    loopmelt();
    for (long k = 0; k < long(img_height) * img_bpl; ++k) {
        // The sources are random, so a kept value can only come from the pixel itself. The limit
        // of 160 is included.
        if (img_buf[k] >= 160) {
            ASSERT_EQ(img_tmp[k], img_buf[k]) << "pixel " << k;
        }
    }
}

struct FadeCase {
    int amount;
    int before;
    int after;
};

// Takes the picture set-up from LoopTest and one FadeCase per run.
class LoopFadeTest : public LoopTest, public ::testing::WithParamInterface<FadeCase> {};

TEST_P(LoopFadeTest, AddsWithSaturation)
{
    const FadeCase c = GetParam();
    std::memset(img_buf, c.before, size_t(img_width) * img_height);
    loopfade(c.amount);
    EXPECT_EQ(img_buf[0], c.after);
    // The last pixel is checked too, so a fade that stops short of the end is caught.
    EXPECT_EQ(img_buf[long(img_width) * img_height - 1], c.after);
}

// The cases sit on both sides of the limits: 3 - 3 reaches 0 exactly and 2 - 3 is held there; 195
// + 60 reaches 255 exactly and 200 + 60 is held there.
INSTANTIATE_TEST_SUITE_P(Values, LoopFadeTest,
                         ::testing::Values(FadeCase{-3, 2, 0}, FadeCase{-3, 3, 0},
                                           FadeCase{-3, 10, 7}, FadeCase{-1, 1, 0},
                                           FadeCase{-9, 255, 246}, FadeCase{60, 200, 255},
                                           FadeCase{60, 194, 254}, FadeCase{60, 195, 255},
                                           FadeCase{60, 0, 60}));

TEST_F(LoopTest, InvertSwapsAroundTheSignalColourAndUndoesItself)
{
    fill_random(11);
    // A value v becomes 254 - v, so 0 and 254 trade places and 127, the middle, stays. 255 takes
    // no part in the swap.
    at(0, 0) = 0;
    at(1, 0) = 254;
    at(2, 0) = 127;
    at(3, 0) = 255;
    const auto before = working_image();
    img_invert();
    EXPECT_EQ(at(0, 0), 254);
    EXPECT_EQ(at(1, 0), 0);
    EXPECT_EQ(at(2, 0), 127);
    EXPECT_EQ(at(3, 0), 255);
    img_invert();
    EXPECT_EQ(working_image(), before);
}

TEST_F(LoopTest, InterpolationDoublesRowsAndAveragesAcrossTheRowEnd)
{
    resize(90, 35, "Medium CPU");
    fill_random(13);
    loopinterp();
    const int w = img_width;
    for (int x = 0; x < w; ++x) {
        EXPECT_EQ(img_tmp[2 * x], at(x, 0));
        // The loop runs on over row ends, so the last pixel of row 0 is averaged with the first of
        // row 1.
        const int next = x + 1 < w ? at(x + 1, 0) : at(0, 1);
        // The half is dropped: 10 and 13 give 11.
        EXPECT_EQ(img_tmp[2 * x + 1], (at(x, 0) + next) >> 1);
    }
}

// The overall effects at each speed, on an asymmetric picture.
class EffectTest : public ModuleTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        ModuleTest::SetUp();
        // The working image is 68x42 at "Fast CPU", 34x42 at "Medium CPU" and 34x21 at "Slow CPU".
        resize(68, 42, GetParam());
    }

    // Pixel (x, y) of a full-size picture, with the working pixel it shows.
    int working_x(int x) const { return speed == 'F' ? x : x / 2; }
    // At "Slow CPU" surface pixel (5, 7) shows working pixel (2, 3); at "Medium CPU" it shows (2,
    // 7).
    int working_y(int y) const { return speed == 'F' || speed == 'M' ? y : y / 2; }
};

TEST_P(EffectTest, ExpandGivesTheSurfaceSize)
{
    for (int y = 0; y < img_height; ++y)
        for (int x = 0; x < img_width; ++x)
            at(x, y) = uint8_t(x * 3 + y * 7);
    int w, h, bpl;
    unsigned char* p = img_expand(&w, &h, &bpl);
    // At full speed the working image already has the surface size, so the buffer itself is
    // returned.
    if (speed == 'F') {
        EXPECT_EQ(p, img_buf);
        EXPECT_EQ(bpl, img_bpl);
    }
    EXPECT_EQ(w, 68);
    EXPECT_EQ(h, 42);
    // Odd columns are left out, because at half width they can hold averages of two working
    // pixels.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; x += 2)
            ASSERT_EQ(p[long(y) * bpl + x], at(working_x(x), working_y(y))) << x << "," << y;
}

TEST_P(EffectTest, BumpOfAFlatImageIsFlat)
{
    std::memset(img_buf, 77, size_t(img_width) * img_height);
    at(20, 20) = 255;
    set_string(config.signal_color, "White signal");
    int w, h, bpl;
    unsigned char* p = img_bump(&w, &h, &bpl);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool signal = working_x(x) == 20 && working_y(y) == 20;
            // Only the signal pixel and the pixel it lights, three rows down, stand out.
            const bool lit = working_x(x) == 22 && working_y(y) == 23;
            // Flat ground comes out as 128 whatever its own value, here 77. At "Slow CPU" the
            // working image has 21 rows, so the lit pixel in row 23 falls outside it.
            if (!lit) {
                ASSERT_EQ(p[long(y) * bpl + x], signal ? 255 : 128) << x << "," << y;
            }
        }
}

TEST_P(EffectTest, AntiFadeKeepsBackgroundAndHoldsStillWithoutFade)
{
    for (int x = 0; x < img_width; ++x)
        at(x, 0) = uint8_t(x);
    set_string(config.fade_speed, "No fade");
    int w, h, bpl;
    const unsigned char* p = img_travel(&w, &h, &bpl);
    // Copied, because the next call may write into the same buffer.
    const std::vector<unsigned char> first(p, p + w);
    p = img_travel(&w, &h, &bpl);
    EXPECT_EQ(std::vector<unsigned char>(p, p + w), first);

    // One frame of medium fade moves the offset by the 3 the fade takes away.
    set_string(config.fade_speed, "Medium fade");
    p = img_travel(&w, &h, &bpl);
    for (int x = 0; x < w; ++x) {
        const int v = working_x(x);
        // Values 0 to 2 count as background and stay. The rest is compared with the first picture,
        // which keeps the starting offset out of the check, and the cast makes the sum wrap like a
        // byte.
        if (v <= 2)
            EXPECT_EQ(p[x], v);
        else
            EXPECT_EQ(p[x], uint8_t(first[x] + 3)) << x;
    }
}

TEST_P(EffectTest, RippleKeepsBothEndsOfTheColourMap)
{
    for (int x = 0; x < img_width; ++x)
        at(x, 0) = x % 2 ? 255 : 0;
    // Runs through the full range of the byte-sized phase, so no position of the ripple may move 0
    // or 255.
    for (int phase = 0; phase < 256; ++phase) {
        img_rippleshift = uint8_t(phase);
        int w, h, bpl;
        const unsigned char* p = img_ripple(&w, &h, &bpl);
        // At half width working pixels are repeated and not averaged: columns 2 and 3 both show
        // pixel 1.
        for (int x = 0; x < w; ++x)
            ASSERT_EQ(p[x], working_x(x) % 2 ? 255 : 0) << "phase " << phase;
    }
}

INSTANTIATE_TEST_SUITE_P(Speeds, EffectTest,
                         ::testing::Values("Fast CPU", "Medium CPU", "Slow CPU"));

} // namespace
} // namespace quenzel::test
