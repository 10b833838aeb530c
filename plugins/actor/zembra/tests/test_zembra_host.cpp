// Zembra loaded and driven by the host, as a player would.
#include "zembra.h"

#include <kaleon/kaleon.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace zembra::test {
namespace {

// Runs the actor through the host's own load, realize, negotiate and run steps, with generated
// sound as input. A single helper performs a whole session and returns copies of the frames plus
// the size the actor ended up with. The tests then compare frames with each other, for movement
// within one run and for equality between two runs with the same seed, and not with stored
// pictures.
enum class Sound { Silence, Sine, Noise };

struct Rendering {
    std::vector<std::vector<uint8_t>> frames;
    int width = 0, height = 0; // the size the actor's resize event carried
};

// Feeds 1/30 s of sound per frame at 44.1 kHz; the noise comes from a host random context.
void feed(KN::Audio& audio, Sound sound, int frame_index, KalRandomContext* random)
{
    std::vector<float> block(1470);
    for (size_t i = 0; i < block.size(); ++i) {
        // Time counts on from the previous frames, so the sine joins up between blocks: frame 1
        // starts at sample 1470, which is 1/30 s.
        const double t = double(frame_index * 1470 + int(i)) / 44100.0;
        if (sound == Sound::Sine)
            block[i] = float(0.8 * std::sin(2 * 3.141592653589793 * 440.0 * t));
        else if (sound == Sound::Noise)
            block[i] = kal_random_context_float(random) * 2 - 1;
    }
    audio.push(block.data(), block.data(), block.size());
}

Rendering render(int width, int height, Sound sound, const char* effect_3d, const char* option,
           int frames)
{
    Rendering run;
    std::string error;
    KN::ActorPtr actor = KN::Actor::load("zembra", &error);
    // EXPECT is used because ASSERT can't return from a function that yields a value. On failure
    // the run comes back without frames, and the callers' frame count check stops the test.
    EXPECT_TRUE(actor) << error;
    if (!actor || !actor->realize())
        return run;
    KalParamList* params = actor->get_params();
    EXPECT_EQ(kal_param_set_from_string(kal_param_list_get(params, "3d_effect"), effect_3d),
              KAL_OK);
    EXPECT_EQ(kal_param_set_from_string(kal_param_list_get(params, "3d_effect_option"), option),
              KAL_OK);
    // Parameters left at their defaults are handed over once, as a player does after realize.
    for (const char* name : {"lines", "spectrum", "plasma_effect", "rotation_speed"})
        kal_event_queue_add_param(actor->get_event_queue(), kal_param_list_get(params, name));

    actor->set_video(KN::Video::create(width, height, KAL_VIDEO_DEPTH_8BIT));
    EXPECT_TRUE(actor->video_negotiate(KAL_VIDEO_DEPTH_8BIT, false, false));
    // Fetched after negotiation, so the frames are read from the surface the actor holds from then
    // on.
    KN::VideoPtr video = actor->get_video();

    KN::Audio audio;
    audio.set_rate(44100);
    // Seeded from the host's current seed, so a kal_set_seed() before render() decides the noise.
    KalRandomContext* random = kal_random_context_new(kal_get_seed());
    for (int f = 0; f < frames; ++f) {
        feed(audio, sound, f, random);
        actor->run(audio);
        const auto* pixels = static_cast<const uint8_t*>(video->get_pixels());
        // Copied row by row, as the pitch may be larger than the width and padding must not enter
        // the comparison.
        std::vector<uint8_t> picture;
        for (int y = 0; y < height; ++y)
            picture.insert(picture.end(), pixels + y * video->get_pitch(),
                           pixels + y * video->get_pitch() + width);
        run.frames.push_back(std::move(picture));
    }
    kal_random_context_free(random);
    // The size is copied out here because the record belongs to an actor that is local to this
    // function.
    const auto* priv =
        static_cast<const ZembraPrivate*>(kal_plugin_get_private(&actor->get_plugin()));
    run.width = priv->width;
    run.height = priv->height;
    EXPECT_NE(actor->get_palette(), nullptr);
    return run;
}

struct HostCase {
    int width, height, want_width, want_height;
    Sound sound;
    const char* effect_3d;
    const char* option;
};

class ZembraThroughTheHost : public ::testing::TestWithParam<HostCase> {};

TEST_P(ZembraThroughTheHost, RendersMovingFramesAfterNegotiatingTheSize)
{
    const HostCase c = GetParam();
    const Rendering run = render(c.width, c.height, c.sound, c.effect_3d, c.option, 4);
    ASSERT_EQ(run.frames.size(), 4u);
    EXPECT_EQ(run.width, c.want_width);
    EXPECT_EQ(run.height, c.want_height);
    // This holds for the silent case too, so the movement can't depend on sound alone.
    EXPECT_NE(run.frames.front(), run.frames.back());
}

INSTANTIATE_TEST_SUITE_P(
    SizesAndSounds, ZembraThroughTheHost,
    ::testing::Values(HostCase{32, 32, 32, 32, Sound::Silence, "0", "0"},
                      HostCase{97, 61, 96, 60, Sound::Sine, "1", "1"},
                      HostCase{320, 200, 320, 200, Sound::Noise, "1", "0"},
                      HostCase{640, 400, 640, 400, Sound::Noise, "0", "0"}));

TEST(ZembraThroughTheHostSeeded, SameSeedGivesTheSameFrames)
{
    kal_set_seed(1234);
    const Rendering first = render(160, 120, Sound::Noise, "1", "1", 5);
    kal_set_seed(1234);
    const Rendering second = render(160, 120, Sound::Noise, "1", "1", 5);
    // Without this check two failed runs, both empty, would compare as equal.
    ASSERT_EQ(first.frames.size(), 5u);
    EXPECT_EQ(first.frames, second.frames);
}

} // namespace
} // namespace zembra::test
