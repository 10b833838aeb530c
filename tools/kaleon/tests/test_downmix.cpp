// Sounds of more than two channels reach the actors mixed down to stereo, by their speakers'
// places.
#include "audio_source.hpp"
#include "downmix.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace kaleon_cli;

namespace {

constexpr float h = 0.70710678f; // -3 dB

// Weights as the rule states them, before scaling: front left/right alone, centres on both sides
// at -3 dB, surrounds on their side at -3 dB, LFE nowhere; then one scale for both sides.
struct Expected {
    std::vector<float> left, right;
};
Expected scaled(std::vector<float> left, std::vector<float> right)
{
    float l = 0, r = 0;
    for (std::size_t c = 0; c < left.size(); ++c)
        l += left[c], r += right[c];
    const float most = std::max(l, r);
    for (std::size_t c = 0; c < left.size(); ++c)
        left[c] /= most, right[c] /= most;
    return {left, right};
}

TEST(Downmix, WeightsOfEachChannelCountFollowWaveOrder)
{
    struct Case {
        int channels;
        Expected weights;
        std::string description;
    };
    const Case cases[] = {
        {3, scaled({1, 0, h}, {0, 1, h}), "3 channels (FL FR FC)"},
        {4, scaled({1, 0, h, 0}, {0, 1, 0, h}), "4 channels (FL FR BL BR)"},
        {5, scaled({1, 0, h, h, 0}, {0, 1, h, 0, h}), "5 channels (FL FR FC BL BR)"},
        {6, scaled({1, 0, h, 0, h, 0}, {0, 1, h, 0, 0, h}), "6 channels (FL FR FC LFE BL BR)"},
        {7, scaled({1, 0, h, 0, h, h, 0}, {0, 1, h, 0, h, 0, h}),
         "7 channels (FL FR FC LFE BC SL SR)"},
        {8, scaled({1, 0, h, 0, h, 0, h, 0}, {0, 1, h, 0, 0, h, 0, h}),
         "8 channels (FL FR FC LFE BL BR SL SR)"},
        // Past the eighth, channels of unknown place alternate left and right at full weight.
        {10, scaled({1, 0, h, 0, h, 0, h, 0, 1, 0}, {0, 1, h, 0, 0, h, 0, h, 0, 1}),
         "10 channels (FL FR FC LFE BL BR SL SR and 2 more)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        const Downmix mix = Downmix::for_count(c.channels);
        ASSERT_EQ(mix.channels(), c.channels);
        for (int i = 0; i < c.channels; ++i) {
            EXPECT_NEAR(mix.left_weights()[i], c.weights.left[i], 1e-6) << "channel " << i;
            EXPECT_NEAR(mix.right_weights()[i], c.weights.right[i], 1e-6) << "channel " << i;
        }
        EXPECT_EQ(mix.description(), c.description);
        // Full scale in every channel reaches full scale on the louder side, never beyond.
        const std::vector<float> full(static_cast<std::size_t>(c.channels), 1.0f);
        float l = 0, r = 0;
        mix.fold(full.data(), l, r);
        EXPECT_NEAR(std::max(l, r), 1.0f, 1e-6);
    }
}

TEST(Downmix, MonoAndStereoPassThrough)
{
    const float mono[] = {0.25f, 9.0f}; // the second value belongs to the next frame
    const float stereo[] = {0.25f, -0.5f};
    float l = 0, r = 0;
    Downmix::for_count(1).fold(mono, l, r);
    EXPECT_EQ(l, 0.25f);
    EXPECT_EQ(r, 0.25f);
    Downmix::for_count(2).fold(stereo, l, r);
    EXPECT_EQ(l, 0.25f);
    EXPECT_EQ(r, -0.5f);
}

// A file's own channel map wins over the usual order: four channels here are 3.1, not quad
// (whose back right would put the LFE's value on the right).
TEST(Downmix, FileChannelMapDecidesThePlaces)
{
    const fs::path dir = fs::path(::testing::TempDir()) / "kaleon-downmix";
    fs::create_directories(dir);
    const fs::path path = dir / "three-one.wav";
    const int frames = 64;
    // ffmpeg writes the channel mask (WAVE_FORMAT_EXTENSIBLE) that a decoded surround track has.
    const std::string command = "ffmpeg -hide_banner -loglevel error -y -f lavfi -i "
                                "'aevalsrc=0.2|-0.4|0.6|0.9:s=48000:c=3.1:d=0.01' -c:a pcm_f32le '" +
                                path.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    auto source = open_file_source(path.string());
    std::vector<float> left(frames), right(frames);
    ASSERT_EQ(source->read(left.data(), right.data(), frames), std::size_t(frames));
    const float scale = 1.0f + h; // each side: its front speaker and the centre
    EXPECT_NEAR(left[10], (0.2f + h * 0.6f) / scale, 1e-5);
    EXPECT_NEAR(right[10], (-0.4f + h * 0.6f) / scale, 1e-5);
    fs::remove_all(dir);
}

// Raw PCM has no map: six channels are 5.1 in WAVE's order.
TEST(Downmix, RawPcmOfSixChannelsIsFivePointOne)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const int16_t frame[] = {8192, -8192, 16384, 32767, 4096, -4096}; // FL FR FC LFE BL BR
    std::vector<int16_t> data;
    for (int i = 0; i < 32; ++i)
        data.insert(data.end(), std::begin(frame), std::end(frame));
    ASSERT_EQ(::write(fds[1], data.data(), data.size() * 2), ssize_t(data.size() * 2));
    ::close(fds[1]);
    PcmFormat format;
    format.encoding = PcmFormat::Encoding::s16le;
    format.rate = 44100;
    format.channels = 6;
    auto source = open_pcm_source(fds[0], format, "stdin");
    std::vector<float> left(32), right(32);
    ASSERT_EQ(source->read(left.data(), right.data(), 32), 32u);
    const float scale = 1.0f + 2 * h;
    EXPECT_NEAR(left[5], (0.25f + h * 0.5f + h * 0.125f) / scale, 1e-5);
    EXPECT_NEAR(right[5], (-0.25f + h * 0.5f - h * 0.125f) / scale, 1e-5);
}

} // namespace
