/* Tundral loaded by name and driven by the host, as a player would. */
#include "tundral.h"

#include <kaleon/kaleon.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;
// 44100 / 30 is exactly 1470, so pictures at 30 frames per second use up the sound with no
// remainder.
constexpr std::size_t kFrameSamples = kRate / 30;

enum class Signal { Silence, Sine, Noise };

struct FrameRun {
    int width = 0; /* the size the actor draws at; the host scales it to the target */
    int height = 0;
    std::vector<uint64_t> frame_hashes;
    int lit_pixels = 0; /* in the last frame */
    bool palette_set = false;
};

uint64_t hash_frame(const KN::Video& video)
{
    // Each visible byte is XORed in and the result multiplied before the next one, with unsigned
    // wraparound, so the hash depends on the order of the pixels as well as their values. Rows are
    // addressed through the pitch, which keeps padding at their ends out of it.
    uint64_t hash = 1469598103934665603ull;
    const auto* pixels = static_cast<const uint8_t*>(video.get_pixels());
    for (int y = 0; y < video.get_height(); y++)
        for (int x = 0; x < video.get_width(); x++) {
            hash ^= pixels[static_cast<std::size_t>(y) * video.get_pitch() + x];
            hash *= 1099511628211ull;
        }
    return hash;
}

/* effect_row >= 0 pins the look, so that a run cannot land on one that hides the waveform. */
FrameRun render(uint32_t seed, int width, int height, Signal signal, int frames, int effect_row = -1)
{
    // The seed has to be in place before the actor exists, since its init already draws a look and
    // two colour schemes at random.
    kal_set_seed(seed);
    FrameRun run;
    std::string error;
    KN::ActorPtr actor = KN::Actor::load("tundral", &error);
    EXPECT_TRUE(actor) << error;
    // EXPECT_TRUE does not leave the function, so a failed load returns here with no hashes, which
    // the callers' checks on the count then report.
    if (!actor || !actor->realize())
        return run;
    actor->set_video(KN::Video::create(width, height, KAL_VIDEO_DEPTH_8BIT));
    EXPECT_TRUE(actor->video_negotiate(KAL_VIDEO_DEPTH_8BIT, false, false));
    KN::VideoPtr video = actor->get_video();
    KN::Audio audio;
    audio.set_rate(kRate);
    /* A silent first frame delivers the resize event, which also draws a new effect. */
    actor->run(audio);
    // The size is read after the first run because init leaves it at 32 by 32 until a resize event
    // is handled.
    auto* priv = static_cast<TundralPrivate*>(kal_plugin_get_private(&actor->get_plugin()));
    run.width = priv->width;
    run.height = priv->height;
    if (effect_row >= 0)
        priv->effect = _tund_effects[effect_row];

    // The fixed seed repeats the same noise in each call, and drawing left and right in turn makes
    // the channels differ.
    std::mt19937 noise_rng(3);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::vector<float> left(kFrameSamples), right(kFrameSamples);
    // The sample count runs on across frames: 1470 samples hold about 14.67 periods of 440 Hz, so
    // restarting it would put a jump at the frame boundaries.
    std::size_t clock = 0;
    for (int f = 0; f < frames; f++) {
        for (std::size_t i = 0; i < kFrameSamples; i++, clock++) {
            switch (signal) {
            case Signal::Silence:
                left[i] = right[i] = 0.0f;
                break;
            case Signal::Sine:
                left[i] = right[i] =
                    0.5f * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * clock / kRate));
                break;
            case Signal::Noise:
                left[i] = noise(noise_rng);
                right[i] = noise(noise_rng);
                break;
            }
        }
        audio.push(left.data(), right.data(), kFrameSamples);
        actor->run(audio);
        run.frame_hashes.push_back(hash_frame(*video));
    }
    const auto* pixels = static_cast<const uint8_t*>(video->get_pixels());
    for (int y = 0; y < video->get_height(); y++)
        for (int x = 0; x < video->get_width(); x++)
            run.lit_pixels += pixels[static_cast<std::size_t>(y) * video->get_pitch() + x] != 0;
    run.palette_set = video->get_palette() != nullptr;
    return run;
}

struct SizeCase {
    int width, height, want_width, want_height;
};

class TundralThroughHost : public testing::TestWithParam<SizeCase> {};

} // namespace

TEST_P(TundralThroughHost, RendersFramesThatReactToTheMusic)
{
    const SizeCase c = GetParam();
    const FrameRun silent = render(11, c.width, c.height, Signal::Silence, 40, 0);
    const FrameRun sine = render(11, c.width, c.height, Signal::Sine, 40, 0);
    const FrameRun noise = render(11, c.width, c.height, Signal::Noise, 40, 0);
    for (const FrameRun* run : {&silent, &sine, &noise}) {
        EXPECT_EQ(run->width, c.want_width);
        EXPECT_EQ(run->height, c.want_height);
        EXPECT_EQ(run->frame_hashes.size(), 40u);
        EXPECT_GT(run->lit_pixels, 0);
        EXPECT_TRUE(run->palette_set);
    }
    /* Same seed and look: only the audio tells the runs apart. */
    EXPECT_NE(silent.frame_hashes, sine.frame_hashes);
    EXPECT_NE(sine.frame_hashes, noise.frame_hashes);
}

// The 35 by 31 case covers both steps of the size rule: the width drops to 32, while the height
// drops to 28 and is then raised to 32.
INSTANTIATE_TEST_SUITE_P(Sizes, TundralThroughHost,
                         testing::Values(SizeCase{32, 32, 32, 32}, SizeCase{35, 31, 32, 32},
                                         SizeCase{36, 40, 36, 40},
                                         SizeCase{640, 400, 640, 400}));

TEST(TundralThroughHostSeed, SameSeedGivesTheSameFrames)
{
    // No look is pinned here, so the one drawn from the seed is part of what must repeat.
    for (Signal signal : {Signal::Silence, Signal::Sine, Signal::Noise}) {
        const FrameRun first = render(2024, 64, 48, signal, 120);
        const FrameRun second = render(2024, 64, 48, signal, 120);
        // Two failed loads would give two empty lists that compare equal, so the count is checked
        // first.
        ASSERT_EQ(first.frame_hashes.size(), 120u);
        EXPECT_EQ(first.frame_hashes, second.frame_hashes) << static_cast<int>(signal);
    }
}
