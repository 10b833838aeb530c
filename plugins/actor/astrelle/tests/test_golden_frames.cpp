// Golden frames: every scene, and every change from one scene to another, draws the same bytes
// as when these checksums were written. They guard the speed work on the scenes (state the GL
// does not need, copies, culling) against changing a single pixel; a change that alters the
// pictures on purpose rewrites them (`measure_actor_astrelle --checksums 166x118` prints them)
// and says why in its commit message.
#include "astrelle.h"
#include "tests/fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace astrelle::test {
namespace {

// Odd enough that no side is a multiple of the rasteriser's tiles.
constexpr int kWidth = 166;
constexpr int kHeight = 118;

const std::vector<int> kMarks = {1, 5, 20, 40};

// Chained checksums after frames 1, 5, 20 and 40 of each scene.
constexpr uint32_t kScene[kSceneCount][4] = {
    {0x3e5d968c, 0x1867032c, 0x039abe9c, 0xe21fbc1e}, // Knot
    {0x3fff1130, 0x964f4c7e, 0x43af457f, 0x788ef8e4}, // Spectrum
    {0x95968d8f, 0x7e24747e, 0x2e6794fc, 0x57ebccab}, // Face blur
    {0x77c65cc1, 0x05305128, 0x698adb1f, 0xc98bda2f}, // Glthreads
    {0xfa06bc3d, 0xb3825f4d, 0xfc4113ba, 0x09ef693e}, // Tunnel
    {0x22303206, 0xabb88d53, 0xd10a495b, 0xfdcbb786}, // Tentacles
    {0x73c28a43, 0xa00ecdda, 0xdbe76db0, 0x45e12c12}, // Twist
    {0x154d3482, 0x94ff6cd4, 0x1f691655, 0x75f247ae}, // Child
    {0x2eeae407, 0x970228d9, 0xf4a98695, 0xa14e7e77}, // Energy
};

// Chained checksums at the end of each first scene's row of changes, 3 frames a turn.
constexpr uint32_t kSequence[kSceneCount] = {0x7f7097c5, 0xb7949c65, 0x78f2f2c1,
                                             0x335c65d8, 0xac9b74a8, 0xa2c37a48,
                                             0x6f0bdbbc, 0x29c67d59, 0xe684e517};

std::string hex(const std::vector<uint32_t>& sums)
{
    std::string out;
    char word[16];
    for (uint32_t s : sums) {
        std::snprintf(word, sizeof word, "0x%08x, ", s);
        out += word;
    }
    return out;
}

class GoldenScene : public ::testing::TestWithParam<int> {};

TEST_P(GoldenScene, DrawsTheCommittedFrames)
{
    const int scene = GetParam();
    const std::vector<uint32_t> sums = scene_checksums(scene, kWidth, kHeight, kMarks);
    ASSERT_EQ(sums.size(), kMarks.size()) << "no Astrelle instance";
    const std::vector<uint32_t> want(std::begin(kScene[scene]), std::end(kScene[scene]));
    EXPECT_EQ(sums, want) << my_effect[scene].name << ": other pixels; drawn now: " << hex(sums);
}

INSTANTIATE_TEST_SUITE_P(All, GoldenScene, ::testing::Range(0, kSceneCount),
                         [](const ::testing::TestParamInfo<int>& info) {
                             std::string name = my_effect[info.param].name;
                             std::erase(name, ' ');
                             return name;
                         });

// The blurred scenes' copy is kept as RGB read through a swizzle where the GL has one; the
// plain luminance copy of a GL without it must draw the same bytes.
TEST(GoldenScene, TheLuminanceCopyDrawsTheSameFramesAsTheSwizzledOne)
{
    for (int scene : {1, 2}) {
        const std::vector<uint32_t> swizzled = scene_checksums(scene, kWidth, kHeight, kMarks);
        ASSERT_EQ(swizzled.size(), kMarks.size()) << "no Astrelle instance";
        EXPECT_TRUE(copy_as_rgb) << "the GL has no texture swizzle: only one form was drawn";
        const std::vector<uint32_t> luminance =
            scene_checksums(scene, kWidth, kHeight, kMarks, [] { copy_as_rgb = false; });
        EXPECT_EQ(luminance, swizzled) << my_effect[scene].name;
    }
}

TEST(GoldenSequence, EverySceneAfterEveryOtherDrawsTheCommittedFrames)
{
    const std::vector<uint32_t> sums = sequence_checksums(kWidth, kHeight, 3);
    ASSERT_EQ(sums.size(), static_cast<size_t>(kSceneCount)) << "no Astrelle instance";
    const std::vector<uint32_t> want(std::begin(kSequence), std::end(kSequence));
    for (size_t a = 0; a < sums.size(); a++)
        ASSERT_EQ(sums[a], want[a]) << "first other pixels in the changes from "
                                    << my_effect[a].name << "; drawn now: " << hex(sums);
}

} // namespace
} // namespace astrelle::test
