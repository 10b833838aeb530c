// The AVX2 blur against the plain one, byte for byte, on seeded pictures of awkward sizes.
#include "blur.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

TEST(SorvaneBlur, Avx2GivesTheReferenceBytes)
{
    const SorvaneBlurKernel fast = sorvane_blur_avx2();
    if (!fast)
        GTEST_SKIP() << "no AVX2 on this processor";
    struct Size {
        int width, height;
    };
    std::mt19937 rng(20);
    for (Size s : {Size{1, 5}, Size{7, 9}, Size{8, 3}, Size{9, 2}, Size{13, 11}, Size{64, 40},
                   Size{322, 202}, Size{3840, 12}}) {
        SCOPED_TRACE(testing::Message() << s.width << "x" << s.height);
        std::vector<uint8_t> picture(static_cast<std::size_t>(s.width) * s.height);
        // Full range, a flat 255 stretch (the largest sums) and zeros (the smallest).
        for (uint8_t& p : picture)
            p = static_cast<uint8_t>(rng());
        std::fill(picture.begin(), picture.begin() + static_cast<long>(picture.size() / 3), 255);
        std::fill(picture.end() - static_cast<long>(picture.size() / 4), picture.end(), 0);
        std::vector<uint8_t> expected = picture;
        sorvane_blur_reference(expected.data(), s.width, s.height, 0, s.height);
        fast(picture.data(), s.width, s.height, 0, s.height);
        EXPECT_EQ(picture, expected);
    }
}

// The actor blurs in steps of rows behind the smear: steps of any rows (the first and last
// included, and past the picture) give the bytes of one run.
TEST(SorvaneBlur, StepsOfRowsGiveTheBytesOfOneRun)
{
    std::mt19937 rng(23);
    for (SorvaneBlurKernel kernel : {sorvane_blur_reference, sorvane_blur_avx2()}) {
        if (!kernel)
            continue;
        for (int width : {7, 13, 322}) {
            SCOPED_TRACE(width);
            const int height = 37;
            std::vector<uint8_t> picture(static_cast<std::size_t>(width) * height);
            for (uint8_t& p : picture)
                p = static_cast<uint8_t>(rng());
            std::vector<uint8_t> expected = picture;
            sorvane_blur_reference(expected.data(), width, height, 0, height);
            for (int row = 0; row < height + 2;) {
                const int next = row + 1 + static_cast<int>(rng() % 5);
                kernel(picture.data(), width, height, row, next);
                row = next;
            }
            EXPECT_EQ(picture, expected);
        }
    }
}

TEST(SorvaneBlur, ReferenceAveragesBlurredLeftAndUpWithUnblurredRightAndDown)
{
    // 3 × 3: only the middle row moves; its first pixel takes the top row's last as its left.
    std::vector<uint8_t> p = {10, 20, 30,  //
                              40, 50, 60,  //
                              70, 80, 90};
    sorvane_blur_reference(p.data(), 3, 3, 0, 3);
    const int a = (30 + 50 + 10 + 70) / 4;
    const int b = (a + 60 + 20 + 80) / 4;
    const int c = (b + 70 + 30 + 90) / 4;
    EXPECT_EQ(p, (std::vector<uint8_t>{10, 20, 30, static_cast<uint8_t>(a),
                                       static_cast<uint8_t>(b), static_cast<uint8_t>(c), 70, 80,
                                       90}));
}

} // namespace
