// The AVX2 delta-field pass against the plain one, byte for byte, and the order it must keep.
#include "delta_field.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

struct Area {
    std::vector<unsigned char> pixels;
    std::vector<uint32_t> sources;
};

// Pixels over the full range with stretches of 0 and 255; sources spread over the whole area,
// a third of them one to seven pixels back (inside the same group of eight), some onto
// themselves and some onto the last three pixels.
Area randomArea(std::size_t count, std::mt19937& rng)
{
    Area a;
    a.pixels.resize(count);
    for (unsigned char& p : a.pixels)
        p = static_cast<unsigned char>(rng());
    std::fill(a.pixels.begin(), a.pixels.begin() + static_cast<long>(count / 4), 255);
    std::fill(a.pixels.end() - static_cast<long>(count / 5), a.pixels.end(), 0);
    a.sources.resize(count);
    for (std::size_t k = 0; k < count; ++k) {
        std::size_t s = rng() % count;
        switch (rng() % 6) {
        case 0:
        case 1:
            s = k >= 7 ? k - 1 - rng() % 7 : s;
            break;
        case 2:
            s = k;
            break;
        case 3:
            s = count - 1 - rng() % std::min<std::size_t>(3, count);
            break;
        default:
            break;
        }
        a.sources[k] = static_cast<uint32_t>(s);
    }
    return a;
}

TEST(SorvaneDeltaField, Avx2GivesTheReferenceBytes)
{
    const SorvaneDeltaKernel fast = sorvane_delta_apply_avx2();
    if (!fast)
        GTEST_SKIP() << "no AVX2 on this processor";
    std::mt19937 rng(21);
    for (std::size_t count : {1, 3, 7, 8, 9, 13, 64, 333, 4099}) {
        SCOPED_TRACE(testing::Message() << count << " pixels");
        for (int round = 0; round < 4; ++round) {
            Area area = randomArea(count, rng);
            std::vector<unsigned char> expected = area.pixels;
            sorvane_delta_apply_reference(expected.data(), area.sources.data(), count, 0, count);
            fast(area.pixels.data(), area.sources.data(), count, 0, count);
            EXPECT_EQ(area.pixels, expected);
        }
    }
}

// The actor runs the pass in steps (the blur follows it on another core): any split, including
// one inside a group of eight, gives the bytes of one run.
TEST(SorvaneDeltaField, StepsGiveTheBytesOfOneRun)
{
    std::mt19937 rng(22);
    for (SorvaneDeltaKernel kernel : {sorvane_delta_apply_reference, sorvane_delta_apply_avx2()}) {
        if (!kernel)
            continue;
        const std::size_t count = 4099;
        Area area = randomArea(count, rng);
        std::vector<unsigned char> expected = area.pixels;
        sorvane_delta_apply_reference(expected.data(), area.sources.data(), count, 0, count);
        for (std::size_t k = 0; k < count;) {
            const std::size_t next = std::min(count, k + 1 + rng() % 300);
            kernel(area.pixels.data(), area.sources.data(), count, k, next);
            k = next;
        }
        EXPECT_EQ(area.pixels, expected);
    }
}

TEST(SorvaneDeltaField, EarlierSourcesGiveTheirNewValueLaterOnesTheirOld)
{
    // Pixel 0 reads pixel 9 (old 200); pixels 1..8 each read the one before them (new values);
    // pixel 9 reads pixel 10 (old 50), pixel 10 itself.
    std::vector<unsigned char> p = {100, 100, 100, 100, 100, 100, 100, 100, 100, 200, 50};
    const std::vector<int> from = {9, 0, 1, 2, 3, 4, 5, 6, 7, 10, 10};
    std::vector<int> expected(p.begin(), p.end());
    for (std::size_t k = 0; k < p.size(); ++k)
        expected[k] = std::max((expected[static_cast<std::size_t>(from[k])] + expected[k]) / 2 - 1, 0);
    for (SorvaneDeltaKernel kernel : {sorvane_delta_apply_reference, sorvane_delta_apply_avx2()}) {
        if (!kernel)
            continue;
        std::vector<unsigned char> area = p;
        std::vector<uint32_t> sources(from.begin(), from.end());
        kernel(area.data(), sources.data(), area.size(), 0, area.size());
        EXPECT_EQ(std::vector<int>(area.begin(), area.end()), expected);
    }
}

} // namespace
