// Every scene, headless: a frame with something in it, the same pixels for the same seed and
// sound, and the dispatcher's handling of the Knot's index 9 and of an index past the table.
#include "astrelle.h"
#include "tests/fixture.h"

#include <gtest/gtest.h>

namespace astrelle::test {
namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;

// The frame after `frames` frames of scene `scene` from a new instance.
std::vector<uint8_t> run_scene(int scene, int frames, uint32_t seed)
{
    Instance inst(kWidth, kHeight);
    if (!inst.ready()) {
        ADD_FAILURE() << inst.why();
        return {};
    }
    if (!inst.start(seed)) {
        ADD_FAILURE() << "init refused";
        return {};
    }
    Track track(0.5f, 0); // no beats: the scene stays
    Instance::switch_to(scene);
    inst.frame(track);
    // The first frame's set-up pops the stacks once more than they were pushed, as it always
    // has; the GL reports that and changes nothing.
    while (glGetError() != GL_NO_ERROR) {
    }
    for (int f = 1; f < frames; f++)
        inst.frame(track);
    EXPECT_EQ(general.effect, scene);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << my_effect[scene].name;
    return inst.pixels();
}

class Scene : public ::testing::TestWithParam<int> {};

TEST_P(Scene, DrawsAFilledDeterministicFrame)
{
    const int scene = GetParam();
    const std::vector<uint8_t> a = run_scene(scene, 30, 5);
    const std::vector<uint8_t> b = run_scene(scene, 30, 5);
    ASSERT_FALSE(a.empty());
    EXPECT_GT(lit_pixels(a), kWidth * kHeight / 200) << my_effect[scene].name;
    EXPECT_TRUE(a == b) << my_effect[scene].name << ": same seed and sound, other pixels";
}

INSTANTIATE_TEST_SUITE_P(All, Scene, ::testing::Range(0, kSceneCount),
                         [](const ::testing::TestParamInfo<int>& info) {
                             std::string name = my_effect[info.param].name;
                             std::erase(name, ' ');
                             return name;
                         });

TEST(Dispatcher, KnotComesAs9AndStartsWithTheBackgroundImage)
{
    Instance inst(kWidth, kHeight);
    ASSERT_TRUE(inst.ready()) << inst.why();
    ASSERT_TRUE(inst.start());
    Track track(0.5f, 0);
    Instance::switch_to(3);
    inst.frame(track);
    // Something else in texture 0: a 2 × 2 picture.
    const uint8_t small[12] = {};
    glTexImage2D(GL_TEXTURE_2D, 0, 3, 2, 2, 0, GL_RGB, GL_UNSIGNED_BYTE, small);
    Instance::switch_to(9);
    inst.frame(track);
    EXPECT_EQ(general.effect, 0);
    EXPECT_EQ(general.changed, 0);
    GLint width = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    EXPECT_EQ(width, kal_video_get_width(background_image));
}

TEST(Dispatcher, AnIndexPastTheTableWithoutAChangeDrawsNothing)
{
    Instance inst(kWidth, kHeight);
    ASSERT_TRUE(inst.ready()) << inst.why();
    ASSERT_TRUE(inst.start());
    Track track(0.5f, 0);
    inst.frame(track);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    general.effect = 12;
    general.changed = 0;
    inst.frame(track);
    const std::vector<uint8_t> pixels = inst.pixels();
    ASSERT_FALSE(pixels.empty());
    EXPECT_EQ(pixels[0], 0);   // blue
    EXPECT_EQ(pixels[2], 255); // red
    EXPECT_EQ(pixels[pixels.size() / 2 + 2], 255);
    general.effect = 0;
}

TEST(Energy, ClockReturnsToZeroWhereItWouldPass29_96)
{
    Instance inst(64, 48);
    ASSERT_TRUE(inst.ready()) << inst.why();
    ASSERT_TRUE(inst.start());
    Track track(0.5f, 0);
    Instance::switch_to(8);
    float previous = 0;
    int wrapped_at = 0;
    for (int f = 1; f <= 760 && !wrapped_at; f++) {
        inst.frame(track);
        if (energy_time < previous)
            wrapped_at = f;
        else
            EXPECT_NEAR(energy_time - previous, 0.04f, 1e-4);
        previous = energy_time;
    }
    EXPECT_EQ(energy_time, 0.0f);
    EXPECT_GE(wrapped_at, 749);
    EXPECT_LE(wrapped_at, 750);
}

} // namespace
} // namespace astrelle::test
