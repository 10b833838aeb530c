// The SSE2 and AVX2 warp and fade rows against the plain ones, byte for byte, on seeded pictures of
// awkward widths, with table entries at the buffer's last pixels and fades of extreme factors.
#include "deform_rows.h"
#include "moriv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

// Each byte is the low eight bits of one generator draw. The generator is taken by reference, so
// successive calls give different bytes while a fixed seed repeats the whole run.
std::vector<uint8_t> noise(size_t size, std::mt19937& rng)
{
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(rng());
    return bytes;
}

// Widths on either side of 8 and 32, so that rows shorter than a vector, exact ones and ones with
// a remainder all occur; 322 is a long row of forty eights and two pixels over.
const int kWidths[] = {1, 7, 8, 9, 31, 33, 322};

TEST(WarpRows, Avx2GivesTheReferenceBytes)
{
    const MorivRowKernels fast = moriv_row_kernels_avx2();
    // An empty kernel set has null pointers, so this check must come before the first call through
    // it.
    if (!fast.warp32)
        GTEST_SKIP() << "no AVX2 on this processor";
    const MorivRowKernels plain = moriv_row_kernels_reference();
    std::mt19937 rng(20);
    for (int width : kWidths) {
        const int height = 3;
        const size_t pixels = static_cast<size_t>(width) * height;
        // Random entries, and the buffer's last four pixels at the start of every row.
        std::vector<uint32_t> table(pixels);
        for (size_t i = 0; i < pixels; i++)
            table[i] = static_cast<uint32_t>(rng() % pixels);
        // For width 7 there are 21 pixels and each row starts with entries 20, 19, 18, 17. A
        // kernel that loads more than a pixel's four bytes there would read past the buffer's end.
        for (int y = 0; y < height; y++)
            for (int k = 0; k < 4 && k < width; k++)
                table[static_cast<size_t>(y) * width + k] =
                    static_cast<uint32_t>(pixels - 1 - std::min<size_t>(k, pixels - 1));
        SCOPED_TRACE(testing::Message() << "width " << width);
        const std::vector<uint8_t> buffer = noise(4 * pixels, rng);
        // Both outputs start from the same noise, so a pixel that one kernel skips keeps its noise
        // and shows up in the comparison.
        std::vector<uint8_t> expected = noise(4 * pixels, rng), actual = expected;
        for (int y = 0; y < height; y++) {
            const size_t row = static_cast<size_t>(y) * width;
            // Output and table advance row by row, but the buffer is passed whole because table
            // entries index the entire picture.
            plain.warp32(expected.data() + 4 * row, buffer.data(), table.data() + row, width,
                         pixels);
            fast.warp32(actual.data() + 4 * row, buffer.data(), table.data() + row, width, pixels);
        }
        EXPECT_EQ(actual, expected);
    }
}

TEST(FadeRows, TablesOfEveryFactorAreExactMultiplications)
{
    const float inf = std::numeric_limits<float>::infinity();
    for (float factor : {0.0f, 1e-6f, 0.01f, 0.3f, 1.0f, -2.5f, 7.0f, 80.0f, inf,
                         std::nanf("")}) {
        uint8_t table[256];
        fade(factor, table);
        MorivFade f{};
        f.table[0] = table;
        moriv_fade_prepare(f, 1);
        ASSERT_TRUE(f.multiplies) << factor;
        // The multiplier is fixed point with 18 fractional bits: 262144 would give back v itself,
        // as v * 262144 >> 18 is v.
        for (int v = 0; v < 256; v++)
            ASSERT_EQ(table[v], (v * f.multiplier[0]) >> 18) << factor << ", v " << v;
    }
}

TEST(FadeRows, VectorRowsGiveTheReferenceBytes)
{
    const MorivRowKernels plain = moriv_row_kernels_reference();
    std::mt19937 rng(21);
    // Three fades of their own per byte, and a table no multiplication gives (the lookups).
    uint8_t tables[3][256], uneven[256];
    fade(0.02f, tables[0]);
    fade(1.5f, tables[1]);
    fade(30.0f, tables[2]);
    // Here 0 maps to 255, while any multiplier gives 0 for 0, so this table can only be looked up.
    for (int v = 0; v < 256; v++)
        uneven[v] = static_cast<uint8_t>(255 - v);
    for (bool multiplies : {true, false}) {
        MorivFade f{};
        // Just the middle table is replaced, so one unsuitable table must clear the flag for all
        // three.
        for (int k = 0; k < 3; k++)
            f.table[k] = multiplies || k != 1 ? tables[k] : uneven;
        moriv_fade_prepare(f, 3);
        ASSERT_EQ(f.multiplies, multiplies);
        for (int width : kWidths) {
            SCOPED_TRACE(testing::Message() << "width " << width << (multiplies ? "" : ", lookups"));
            std::vector<uint8_t> src = noise(4 * static_cast<size_t>(width), rng);
            std::fill(src.begin(), src.begin() + src.size() / 3, 255);
            const std::vector<uint8_t> dst = noise(src.size(), rng);
            // The buffers hold four bytes per pixel in both passes, so the 8-bit pass also catches
            // writes beyond its first width bytes.
            for (int bytes : {1, 4}) {
                std::vector<uint8_t> expected = dst;
                (bytes == 1 ? plain.fade8 : plain.fade32)(expected.data(), src.data(), width, f);
                for (const MorivRowKernels& fast :
                     {moriv_row_kernels_sse2(), moriv_row_kernels_avx2()}) {
                    if (!fast.fade8)
                        continue;
                    std::vector<uint8_t> actual = dst;
                    (bytes == 1 ? fast.fade8 : fast.fade32)(actual.data(), src.data(), width, f);
                    EXPECT_EQ(actual, expected) << 8 * bytes << " bits";
                }
            }
        }
    }
}

} // namespace
