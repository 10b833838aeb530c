// The actor loaded through the host: descriptor, lifecycle and frames on silence, a tone and
// noise, at both depths.
#include "moriv.h"

#include <kaleon/kaleon.hpp>

#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Loads the actor by name through the host, feeds it synthetic sound on the media clock and checks
// its descriptor, size answer, pictures and palette. feed() pushes one frame of samples and then
// moves the clock, and run() draws from that audio. render() wraps this loop around a newly loaded
// actor and returns the last picture with a count of non-black frames. Seed and clock are set
// through global host calls, so both are set before the actor is loaded and realized.
enum class Sound { Silence, Sine, Noise };

constexpr int RATE = 44100;
// 44100 / 30 is exactly 1470, so sound time and the media clock stay in step with no samples left
// over.
constexpr int FRAME_SAMPLES = RATE / 30;

// Pushes one frame (1/30 s) of the sound and moves the media clock on.
void feed(KN::Audio& audio, Sound sound, int frame, KN::RandomContext& noise)
{
    std::vector<float> left(FRAME_SAMPLES), right(FRAME_SAMPLES);
    for (int i = 0; i < FRAME_SAMPLES; i++) {
        // Counted from frame 0, not from the start of this buffer, so the sine keeps its phase
        // across pushes. 440 Hz makes 14.67 cycles per frame, and restarting at zero would click
        // at each frame border.
        const double t = static_cast<double>(frame * FRAME_SAMPLES + i) / RATE;
        switch (sound) {
        case Sound::Silence:
            left[i] = right[i] = 0.0f;
            break;
        case Sound::Sine:
            left[i] = right[i] = static_cast<float>(0.7 * std::sin(2.0 * M_PI * 440.0 * t));
            break;
        case Sound::Noise: {
            // Bursts every half second so the noise has beats.
            const float gain = (frame % 15) < 3 ? 0.9f : 0.05f;
            left[i] = gain * (noise.get_float() * 2.0f - 1.0f);
            right[i] = gain * (noise.get_float() * 2.0f - 1.0f);
            break;
        }
        }
    }
    audio.push(left.data(), right.data(), FRAME_SAMPLES);
    // Computed from the frame number instead of adding 33333 each time, so rounding does not pile
    // up: frame 2 gives exactly 100000. The 64-bit cast comes before the multiplication, which
    // would overflow a 32-bit int from frame 2147.
    kal_time_set_media_usecs(static_cast<int64_t>(frame + 1) * 1000000 / 30);
}

struct Rendered {
    std::vector<uint8_t> last;
    int frames_with_picture = 0;
};

Rendered render(int width, int height, KalVideoDepth depth, Sound sound, int frames,
                uint32_t seed)
{
    kal_set_seed(seed);
    kal_time_set_mode(KAL_TIME_MEDIA);
    kal_time_set_media_usecs(0);
    Rendered out;
    std::string error;
    KN::ActorPtr actor = KN::Actor::load("moriv", &error);
    // ASSERT macros return void and cannot be used in a function with a result. A failed load is
    // recorded here and the caller gets an empty picture.
    EXPECT_TRUE(actor) << error;
    if (!actor)
        return out;
    EXPECT_TRUE(actor->realize());
    KN::VideoPtr video = KN::Video::create(width, height, depth);
    actor->set_video(video);
    EXPECT_TRUE(actor->video_negotiate(depth, false, false));

    KN::Audio audio;
    audio.set_rate(RATE);
    // The noise has its own context, so the samples do not depend on how many random numbers the
    // actor draws.
    KN::RandomContext noise(seed);
    for (int frame = 0; frame < frames; frame++) {
        feed(audio, sound, frame, noise);
        actor->run(audio);
        const auto* p = static_cast<const uint8_t*>(video->get_pixels());
        out.last.assign(p, p + video->get_size());
        // One non-zero byte anywhere in the video memory is enough for the frame to count.
        bool any = false;
        for (uint8_t b : out.last)
            any |= b != 0;
        out.frames_with_picture += any;
    }
    return out;
}

TEST(Descriptor, IsStableAndDeclaresBothDepths)
{
    const KalPluginInfo* info = get_plugin_info();
    // Compares pointers, not contents: repeated calls must return the same descriptor.
    ASSERT_EQ(info, get_plugin_info());
    EXPECT_EQ(__kn_plugin_kaleon_api_version, 3005);
    EXPECT_EQ(info->kind, KAL_PLUGIN_KIND_ACTOR);
    EXPECT_STREQ(info->plugin_name, "moriv");
    EXPECT_STREQ(info->display_name, "moriv plugin");
    EXPECT_STREQ(info->version, "0.1");
    EXPECT_STREQ(info->short_description, "Moriv visual plugin");
    EXPECT_STREQ(info->long_description, "This is the kaleon plugin for the moriv visual");
    EXPECT_STREQ(info->license, "GPLv2");
    EXPECT_EQ(info->actor->video_options.depth, KAL_VIDEO_DEPTH_8BIT | KAL_VIDEO_DEPTH_32BIT);
    EXPECT_EQ(info->actor->video_options.gl_attrs[KAL_GL_ATTRIBUTE_RGBA].attribute,
              KAL_GL_ATTRIBUTE_NONE);
}

TEST(Host, RequisitionWorksWithoutAnInstance)
{
    KN::ActorPtr actor = KN::Actor::load("moriv");
    ASSERT_TRUE(actor);
    int w = 643, h = 481;
    // Called without realize(), a video or any audio, since a host asks for the size before it
    // sets those up.
    actor->requisition(w, h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
}

struct FrameCase {
    int width, height;
    KalVideoDepth depth;
    Sound sound;
};

void PrintTo(const FrameCase& c, std::ostream* os)
{
    // Indexed by the value of Sound, so the order must follow the enum.
    static const char* const sounds[] = {"silence", "sine", "noise"};
    *os << c.width << "x" << c.height << " " << kal_video_depth_bpp(c.depth) << "-bit "
        << sounds[static_cast<int>(c.sound)];
}

class HostFrames : public ::testing::TestWithParam<FrameCase> {};

TEST_P(HostFrames, RenderEveryFrame)
{
    const FrameCase c = GetParam();
    // 45 frames last 1.5 s, which for noise covers three bursts, starting at frames 0, 15 and 30.
    const Rendered r = render(c.width, c.height, c.depth, c.sound, 45, 3);
    // The star field at the centre is drawn from the first frame on, even in silence.
    EXPECT_EQ(r.frames_with_picture, 45);
}

INSTANTIATE_TEST_SUITE_P(
    SizesDepthsSounds, HostFrames,
    ::testing::Values(FrameCase{64, 48, KAL_VIDEO_DEPTH_8BIT, Sound::Silence},
                      FrameCase{320, 200, KAL_VIDEO_DEPTH_8BIT, Sound::Noise},
                      FrameCase{320, 200, KAL_VIDEO_DEPTH_32BIT, Sound::Sine},
                      FrameCase{640, 480, KAL_VIDEO_DEPTH_32BIT, Sound::Noise},
                      FrameCase{100, 36, KAL_VIDEO_DEPTH_32BIT, Sound::Silence}));

TEST(Host, SameSeedGivesSameFrames)
{
    for (KalVideoDepth depth : {KAL_VIDEO_DEPTH_8BIT, KAL_VIDEO_DEPTH_32BIT}) {
        const Rendered a = render(160, 120, depth, Sound::Noise, 90, 11);
        const Rendered b = render(160, 120, depth, Sound::Noise, 90, 11);
        // Two failed loads would give two empty pictures that compare equal, so the comparison
        // needs this check first.
        ASSERT_FALSE(a.last.empty());
        EXPECT_EQ(a.last, b.last) << "depth " << depth;
    }
}

TEST(Host, NoiseBurstsChangeTheScene)
{
    // Bursts beat on rising energy; the first reprise always changes the scene, which fills the
    // palette (black until then).
    kal_set_seed(5);
    kal_time_set_mode(KAL_TIME_MEDIA);
    kal_time_set_media_usecs(0);
    KN::ActorPtr actor = KN::Actor::load("moriv");
    ASSERT_TRUE(actor);
    ASSERT_TRUE(actor->realize());
    actor->set_video(KN::Video::create(160, 120, KAL_VIDEO_DEPTH_8BIT));
    ASSERT_TRUE(actor->video_negotiate(KAL_VIDEO_DEPTH_8BIT, false, false));
    KN::Audio audio;
    audio.set_rate(RATE);
    KN::RandomContext noise(5);
    // Two seconds of sound hold four bursts, at frames 0, 15, 30 and 45, which gives several
    // chances for a reprise.
    for (int frame = 0; frame < 60; frame++) {
        feed(audio, Sound::Noise, frame, noise);
        actor->run(audio);
    }
    const KN::Palette* palette = actor->get_palette();
    ASSERT_NE(palette, nullptr);
    EXPECT_GT((*palette)[255].r + (*palette)[255].g + (*palette)[255].b, 0);
}

} // namespace
