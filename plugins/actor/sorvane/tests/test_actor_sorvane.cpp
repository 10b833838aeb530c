/*
 * Tests the plug-in at three levels: its descriptor and size callback, the helpers that turn clock
 * readings and host spectra into level data, and whole frames rendered through the host. The frame
 * tests share a harness that fixes the seed and the media clock, then for every frame pushes
 * audio, moves the clock, runs the actor and copies out the pixels. One test bypasses that loop
 * and calls the event and render callbacks itself, to control exactly which resizes the plug-in
 * hears of.
 */
#include <gtest/gtest.h>

#include <kaleon/kaleon.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "actor_sorvane.h"

extern "C" const KalPluginInfo* get_plugin_info(void);
extern "C" const int __kn_plugin_kaleon_api_version;

namespace {

// A requested size and the size the callback must leave in its place.
struct SizeCase {
    int width, height, acceptedWidth, acceptedHeight;
};

class Requisition : public ::testing::TestWithParam<SizeCase> {};

TEST_P(Requisition, RoundsWidthDownToMultipleOf4AndRaisesBothTo32)
{
    const SizeCase c = GetParam();
    int w = c.width;
    int h = c.height;
    // The plug-in argument is null, so the callback must work from the two sizes alone; it
    // rewrites them in place.
    get_plugin_info()->actor->requisition(nullptr, &w, &h);
    EXPECT_EQ(w, c.acceptedWidth);
    EXPECT_EQ(h, c.acceptedHeight);
}

// Width is rounded before the minimum applies: 30 would round down to 28 and is raised to 32,
// while 643 becomes 640. Height is never rounded, so 641 and 1081 stay odd; zero and negative
// sizes end at 32.
INSTANTIATE_TEST_SUITE_P(Sizes, Requisition,
                         ::testing::Values(SizeCase{30, 30, 32, 32}, SizeCase{643, 641, 640, 641},
                                           SizeCase{35, 31, 32, 32}, SizeCase{36, 36, 36, 36},
                                           SizeCase{0, -5, 32, 32}, SizeCase{-7, 33, 32, 33},
                                           SizeCase{1921, 1081, 1920, 1081}));

TEST(Descriptor, IsStableEightBitActorNamedSorvane)
{
    const KalPluginInfo* info = get_plugin_info();
    // Compares addresses, not contents: repeated calls must return the same descriptor.
    ASSERT_EQ(info, get_plugin_info());
    EXPECT_EQ(__kn_plugin_kaleon_api_version, 3005);
    EXPECT_EQ(info->kind, KAL_PLUGIN_KIND_ACTOR);
    EXPECT_STREQ(info->plugin_name, "sorvane");
    EXPECT_STREQ(info->display_name, "kaleon sorvane plugin");
    EXPECT_STREQ(info->version, "0.1");
    EXPECT_STREQ(info->short_description, "Kaleon sorvane plugin");
    EXPECT_STREQ(info->long_description, "This plugin adds support for the neat sorvane plugin");
    EXPECT_STREQ(info->license, KAL_PLUGIN_LICENSE_GPL);
    ASSERT_NE(info->actor, nullptr);
    EXPECT_EQ(info->actor->video_options.depth, KAL_VIDEO_DEPTH_8BIT);
    EXPECT_NE(info->init, nullptr);
    EXPECT_NE(info->actor->render, nullptr);
}

// Two readings as seconds and nanoseconds, and the whole milliseconds between them.
struct ClockCase {
    KN::Time from, to;
    uint32_t ms;
};

class ElapsedTime : public ::testing::TestWithParam<ClockCase> {};

TEST_P(ElapsedTime, CountsWholeMillisecondsWithBorrow)
{
    EXPECT_EQ(elapsedMilliseconds(GetParam().from, GetParam().to), GetParam().ms);
}

// From 1.9 s to 2.1 s the nanoseconds fall by 800000000, so a second is borrowed: 200 ms. The
// third pair is 999999 ns apart, hence 0; cutting each reading to milliseconds first would give 1.
// A clock that runs backwards yields 0 instead of wrapping round the unsigned result.
INSTANTIATE_TEST_SUITE_P(
    Readings, ElapsedTime,
    ::testing::Values(ClockCase{{5, 0}, {5, 33333333}, 33}, ClockCase{{1, 900000000}, {2, 100000000}, 200},
                      ClockCase{{7, 999999}, {7, 1999998}, 0}, ClockCase{{3, 0}, {13, 500000}, 10000},
                      ClockCase{{9, 0}, {8, 0}, 0}, ClockCase{{9, 500000000}, {9, 100000000}, 0}));

TEST(LevelSpectrum, EachHostBinFillsTwoBinsScaledAndClipped)
{
    std::vector<float> left(sorvaneSpectrumBins, 0.0f);
    std::vector<float> right(sorvaneSpectrumBins, 0.0f);
    left[0] = 0.5f;
    left[10] = 2.0f;
    left[20] = -1.0f;
    left[30] = std::numeric_limits<float>::quiet_NaN();
    left[255] = 1.0f;
    right[40] = 1.0f;
    TimedLevel level{};
    // Stale non-zero bytes show whether the fill overwrites every bin, including those whose input
    // is zero.
    std::memset(level.spectrum, 77, sizeof level.spectrum);
    fillLevelSpectrum(level, left.data(), right.data());

    // Host bin i lands in bins 2i and 2i + 1, so input 10 is read back at 20 and 21. The scale
    // itself is not pinned: 0.5 must give something above zero and 1.0 something larger. Negative
    // and NaN inputs must give 0.
    const int half = level.spectrum[0][0];
    EXPECT_GT(half, 0);
    EXPECT_EQ(level.spectrum[0][1], half);
    EXPECT_EQ(level.spectrum[0][20], 255);
    EXPECT_EQ(level.spectrum[0][21], 255);
    EXPECT_EQ(level.spectrum[0][40], 0);
    EXPECT_EQ(level.spectrum[0][60], 0);
    EXPECT_EQ(level.spectrum[0][510], level.spectrum[0][511]);
    EXPECT_GT(level.spectrum[0][511], half);
    EXPECT_EQ(level.spectrum[1][80], level.spectrum[0][511]);
    EXPECT_EQ(level.spectrum[1][0], 0);
    EXPECT_EQ(level.spectrum[0][80], 0);
    int lit = 0;
    for (int c = 0; c < 2; ++c)
        for (int j = 0; j < 512; ++j)
            lit += level.spectrum[c][j] != 0;
    // Left inputs 0, 10 and 255 and right input 40 light two bins each: 4 × 2 = 8.
    EXPECT_EQ(lit, 8);
}

TEST(LevelSpectrum, SilenceGivesEmptyBins)
{
    std::vector<float> none(sorvaneSpectrumBins, 0.0f);
    TimedLevel level{};
    fillLevelSpectrum(level, none.data(), none.data());
    for (int c = 0; c < 2; ++c)
        for (int j = 0; j < 512; ++j)
            ASSERT_EQ(level.spectrum[c][j], 0);
}

enum class Signal { Silence, Sine, Noise };

// Renders frames through the host at 30 frames per second of media time, feeding 1/30 s of the
// signal before each; returns every frame's pixels row by row.
class HostRender {
public:
    // The seed and clock are global host state, set before the load so that the actor starts from
    // them. A failed load leaves actor null, which callers must check before asking for a frame;
    // fatal assertions cannot be used in a constructor.
    HostRender(int width, int height, uint32_t seed)
    {
        kal_set_seed(seed);
        kal_time_set_mode(KAL_TIME_MEDIA);
        kal_time_set_media_usecs(0);
        std::string error;
        actor = KN::Actor::load("sorvane", &error);
        if (!actor) {
            ADD_FAILURE() << "cannot load sorvane: " << error;
            return;
        }
        EXPECT_TRUE(actor->realize());
        actor->set_video(KN::Video::create(width, height, KAL_VIDEO_DEPTH_8BIT));
        EXPECT_TRUE(actor->video_negotiate(KAL_VIDEO_DEPTH_8BIT, false, false));
        audio.set_rate(rate);
    }

    std::vector<uint8_t> frame(Signal signal)
    {
        // 44100 / 30 is exactly 1470 samples, so audio and media time stay in step.
        std::vector<float> left(rate / 30);
        std::vector<float> right(rate / 30);
        // sampleIndex runs on across frames, so the sine has no phase jump where one frame's
        // samples end and the next begin.
        for (size_t i = 0; i < left.size(); ++i, ++sampleIndex) {
            switch (signal) {
            case Signal::Silence:
                break;
            case Signal::Sine:
                left[i] = right[i] = static_cast<float>(std::sin(2 * M_PI * 440 * sampleIndex / rate));
                break;
            case Signal::Noise:
                left[i] = noise.get_float() * 2 - 1;
                right[i] = noise.get_float() * 2 - 1;
                break;
            }
        }
        audio.push(left.data(), right.data(), left.size());
        // Multiplying before dividing keeps rounding from adding up: frames fall at 0, 33333,
        // 66666 and 100000 µs.
        kal_time_set_media_usecs(frameIndex * 1000000 / 30);
        ++frameIndex;
        actor->run(audio);
        return pixels();
    }

    std::vector<uint8_t> pixels() const
    {
        KN::VideoPtr video = actor->get_video();
        std::vector<uint8_t> out;
        const auto* p = static_cast<const uint8_t*>(video->get_pixels());
        // Rows are pitch bytes apart, which may exceed the width; copying only width bytes keeps
        // padding out of comparisons and counts.
        for (int y = 0; y < video->get_height(); ++y)
            out.insert(out.end(), p + y * video->get_pitch(), p + y * video->get_pitch() + video->get_width());
        return out;
    }

    static constexpr int rate = 44100;
    KN::ActorPtr actor;
    KN::Audio audio;
    // Its fixed seed is separate from the host's, so every instance hears the same noise and the
    // host seed alone can make two runs differ.
    KN::RandomContext noise{99};
    long sampleIndex = 0;
    int64_t frameIndex = 0;
};

// Counts palette indices other than 0, whatever colours they stand for.
int litPixels(const std::vector<uint8_t>& frame)
{
    return static_cast<int>(std::count_if(frame.begin(), frame.end(), [](uint8_t v) { return v != 0; }));
}

struct RenderCase {
    int width, height;
};

class RenderThroughHost : public ::testing::TestWithParam<RenderCase> {};

TEST_P(RenderThroughHost, DrawsEveryKindOfInputWithColouredPalette)
{
    HostRender render(GetParam().width, GetParam().height, 1);
    ASSERT_TRUE(render.actor);
    // One actor plays all three signals in turn, so the later ones start from the picture the
    // earlier ones left.
    for (Signal signal : {Signal::Silence, Signal::Sine, Signal::Noise}) {
        std::vector<uint8_t> last;
        for (int i = 0; i < 20; ++i)
            last = render.frame(signal);
        EXPECT_GT(litPixels(last), 0) << "signal " << static_cast<int>(signal);
    }
    KN::Palette* palette = render.actor->get_palette();
    ASSERT_NE(palette, nullptr);
    ASSERT_EQ(palette->size(), 256);
    EXPECT_TRUE(std::any_of(palette->colors.begin(), palette->colors.end(),
                            [](const KalColor& c) { return c.r || c.g || c.b; }));
}

INSTANTIATE_TEST_SUITE_P(Sizes, RenderThroughHost,
                         ::testing::Values(RenderCase{32, 32}, RenderCase{333, 217},
                                           RenderCase{640, 480}));

TEST(RenderThroughHostTest, SameSeedGivesSameFrames)
{
    auto run = [](uint32_t seed) {
        HostRender render(160, 120, seed);
        std::vector<uint8_t> all;
        if (!render.actor)
            return all;
        for (int i = 0; i < 40; ++i) {
            const std::vector<uint8_t> f = render.frame(i < 20 ? Signal::Noise : Signal::Sine);
            all.insert(all.end(), f.begin(), f.end());
        }
        return all;
    };
    const std::vector<uint8_t> first = run(1234);
    // A failed load returns an empty vector; without this check two failures would compare as
    // equal frames.
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first, run(1234));
    EXPECT_NE(first, run(4321));
}

// Calls the callbacks directly, so no resize event reaches the plug-in unless the test sends one.
TEST(RenderThroughHostTest, TargetIsLeftAloneUntilPictureOfItsSizeExists)
{
    KN::ActorPtr actor = KN::Actor::load("sorvane");
    ASSERT_TRUE(actor);
    ASSERT_TRUE(actor->realize());
    const KalPluginInfo& info = actor->get_info();
    KN::Audio audio;
    KN::VideoPtr video = KN::Video::create(64, 64, KAL_VIDEO_DEPTH_8BIT);
    // The value 7 marks the target, so any byte that differs later proves a write.
    std::memset(video->get_pixels(), 7, video->get_size());
    auto untouched = [&] {
        const auto* p = static_cast<const uint8_t*>(video->get_pixels());
        return std::all_of(p, p + video->get_size(), [](uint8_t v) { return v == 7; });
    };

    for (int i = 0; i < 3; ++i)
        info.actor->render(&actor->get_plugin(), video.get(), &audio);
    EXPECT_TRUE(untouched()) << "drawn before any resize";

    // Only the height differs from the 64 × 64 target, so matching the width alone is not enough
    // to draw.
    kal_event_queue_add_resize(actor->get_event_queue(), 64, 48);
    info.events(&actor->get_plugin(), actor->get_event_queue());
    info.actor->render(&actor->get_plugin(), video.get(), &audio);
    EXPECT_TRUE(untouched()) << "drawn into a surface of another size";

    // Other events are skipped, and of two resizes in one queue the second wins.
    KalEvent key{};
    key.type = KAL_EVENT_KEYDOWN;
    kal_event_queue_add(actor->get_event_queue(), &key);
    kal_event_queue_add_resize(actor->get_event_queue(), 32, 32);
    kal_event_queue_add(actor->get_event_queue(), &key);
    // Had the 32 × 32 resize won, the sizes would not match and the target would stay untouched,
    // failing the last check.
    kal_event_queue_add_resize(actor->get_event_queue(), 64, 64);
    EXPECT_EQ(info.events(&actor->get_plugin(), actor->get_event_queue()), 1);
    info.actor->render(&actor->get_plugin(), video.get(), &audio);
    EXPECT_FALSE(untouched());
}

TEST(RenderThroughHostTest, ResizeStartsOverAtNewSize)
{
    HostRender render(640, 480, 5);
    ASSERT_TRUE(render.actor);
    for (int i = 0; i < 10; ++i)
        render.frame(Signal::Noise);
    // The same actor carries on with a new target, which must be negotiated again before the next
    // frame. The callback accepts 200 × 100 unchanged, so the exact pixel count below holds.
    render.actor->set_video(KN::Video::create(200, 100, KAL_VIDEO_DEPTH_8BIT));
    ASSERT_TRUE(render.actor->video_negotiate(KAL_VIDEO_DEPTH_8BIT, false, false));
    std::vector<uint8_t> last;
    for (int i = 0; i < 10; ++i)
        last = render.frame(Signal::Noise);
    EXPECT_EQ(last.size(), 200u * 100u);
    EXPECT_GT(litPixels(last), 0);
}

} // namespace
