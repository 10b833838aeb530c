/* The three blurs against plain in-place loops that follow their definitions, on seeded
 * pictures of awkward sizes, plus the fade on chosen values. */
#include "engine_fixture.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// std::mt19937 yields the same sequence on all platforms, so a seed fixes the picture; the cast
// keeps the low eight bits.
std::vector<uint8_t> noise(size_t size, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> pixels(size);
    for (uint8_t& p : pixels)
        p = static_cast<uint8_t>(rng());
    return pixels;
}

// Four bytes, the pixel and three neighbours one row away, sum to at most 1020, so the shift gives
// at most 255. A negative row looks at the row above.
uint8_t average(const std::vector<uint8_t>& p, int i, int row)
{
    return static_cast<uint8_t>((p[i + row] + p[i] + p[i + row + 1] + p[i + row - 1]) >> 2);
}

// The first loop reads ahead of what it has written, so it sees original bytes. The second reads
// upward, and just past the middle it meets bytes the first loop has already changed; swapping the
// loops would change the result. Index half is written by neither.
void reference_middle(std::vector<uint8_t>& p, int w)
{
    const int size = static_cast<int>(p.size()), half = size / 2;
    for (int i = 0; i < half; i++)
        p[i] = average(p, i, w);
    for (int i = size - 1; i > half; i--)
        p[i] = average(p, i, -w);
}

// Both loops run outward from the middle and read back towards it, so they pick up bytes already
// averaged and the blur feeds on itself. Index half is averaged twice; index 0 and the last two
// bytes stay as they were.
void reference_midstrange(std::vector<uint8_t>& p, int w)
{
    const int size = static_cast<int>(p.size()), half = size / 2;
    for (int i = half; i >= 1; i--)
        p[i] = average(p, i, w);
    for (int i = half; i <= size - 3; i++)
        p[i] = average(p, i, -w);
}

} // namespace

struct BlurSize {
    int width, height;
};

class PimblyBlur : public testing::TestWithParam<BlurSize> {};

TEST_P(PimblyBlur, MiddleMatchesItsInPlaceDefinition)
{
    const BlurSize& s = GetParam();
    TestEngine e(s.width, s.height);
    e.pixels = noise(e.pixels.size(), 11);
    std::vector<uint8_t> expected = e.pixels;
    // Saved beforehand, because the blur overwrites its input.
    const uint8_t centre = e.pixels[e.pixels.size() / 2];

    _pimb_gfx_blur_middle(e.get(), e.buf());
    reference_middle(expected, s.width);
    EXPECT_EQ(e.pixels, expected);
    EXPECT_EQ(e.pixels[e.pixels.size() / 2], centre);
}

TEST_P(PimblyBlur, MidstrangeMatchesItsInPlaceDefinition)
{
    const BlurSize& s = GetParam();
    TestEngine e(s.width, s.height);
    e.pixels = noise(e.pixels.size(), 12);
    std::vector<uint8_t> expected = e.pixels;
    const uint8_t first = e.pixels[0];
    const size_t size = e.pixels.size();
    const uint8_t last2 = e.pixels[size - 2], last1 = e.pixels[size - 1];

    _pimb_gfx_blur_midstrange(e.get(), e.buf());
    reference_midstrange(expected, s.width);
    EXPECT_EQ(e.pixels, expected);
    EXPECT_EQ(e.pixels[0], first);
    EXPECT_EQ(e.pixels[size - 2], last2);
    EXPECT_EQ(e.pixels[size - 1], last1);
}

// With odd sizes the middle falls inside a row: 5×7 has 35 bytes, so half is 17, column 2 of row
// 3. At 4×4 it is 8, the start of a row.
INSTANTIATE_TEST_SUITE_P(Sizes, PimblyBlur,
                         testing::Values(BlurSize{4, 4}, BlurSize{5, 7}, BlurSize{17, 9},
                                         BlurSize{32, 6}, BlurSize{33, 5}, BlurSize{64, 33},
                                         BlurSize{640, 400},
                                         BlurSize{1920, 1080}));

/* Each vector pass against the one-pixel pass, both directions and both row signs, on rows
 * just wider than its block and on long ones, over noise with a stretch of 255s (the largest
 * sums) and of 0s; the passes stop mid-block so the tails run too. */
TEST(PimblyBlurPasses, VectorBlocksGiveTheOnePixelBytes)
{
    const PimblyBlurPasses plain = pimbly_blur_passes_reference();
    for (const PimblyBlurPasses& fast : {pimbly_blur_passes_sse2(), pimbly_blur_passes_avx2()}) {
        // A set without an up pass has nothing to run and is skipped.
        if (!fast.up)
            continue;
        // With rows of block + 1 bytes, the nearest neighbour read lies directly beside the block
        // being written, the tightest spacing tried here.
        for (int width : {fast.block + 1, 2 * fast.block + 3, 97, 1000}) {
            SCOPED_TRACE(testing::Message() << "block " << fast.block << ", width " << width);
            const int height = 7, size = width * height;
            std::vector<uint8_t> start = noise(static_cast<size_t>(size), 13);
            std::fill(start.begin() + width, start.begin() + 3 * width, 255);
            std::fill(start.end() - 2 * width, start.end() - width, 0);
            /* Pixels of rows 1 .. height − 2 but for one pixel at each end keep every read
             * inside the picture. */
            const int first = width + 1, last = size - width - 2;
            // One sign reads bytes not yet rewritten, the other reads results of the same pass, so
            // both orders of dependence are compared.
            for (int row : {width, -width}) {
                std::vector<uint8_t> a = start, b = start;
                plain.up(a.data(), first, last, row);
                fast.up(b.data(), first, last, row);
                EXPECT_EQ(a, b) << "up, row " << row;
                a = start;
                b = start;
                plain.down(a.data(), last, first, row);
                fast.down(b.data(), last, first, row);
                EXPECT_EQ(a, b) << "down, row " << row;
            }
        }
    }
}

TEST(PimblyBlurFade, SubtractsAndStopsAtBlack)
{
    struct Case {
        int amount;
        std::vector<uint8_t> expected;
    };
    // An amount of 300 does not fit a byte: cut to eight bits it would be 44 and leave 200 at 156
    // instead of 0.
    const std::vector<uint8_t> input = {0, 3, 10, 200, 255};
    const Case cases[] = {
        {0, {0, 3, 10, 200, 255}},
        {5, {0, 0, 5, 195, 250}},
        {255, {0, 0, 0, 0, 0}},
        {300, {0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        TestEngine e(5, 1);
        e.pixels = input;
        _pimb_gfx_blur_fade(e.get(), e.buf(), c.amount);
        EXPECT_EQ(e.pixels, c.expected) << "amount " << c.amount;
    }
}
