// The audio ring, the spectrum and KN::DFT.
#include <kaleon/kaleon.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// A sine of the given amplitude making `cycles` whole periods over `period` samples, written
// into n samples (n may be shorter than the period's transform: the spectrum zero-pads).
std::vector<float> sine(std::size_t n, double cycles, std::size_t period, float amplitude = 1.0f)
{
    std::vector<float> s(n);
    for (std::size_t i = 0; i < n; ++i)
        s[i] = amplitude * static_cast<float>(std::sin(2 * M_PI * cycles * static_cast<double>(i) /
                                                       static_cast<double>(period)));
    return s;
}

std::vector<float> spectrum(std::vector<float> samples, std::size_t bins, bool normalised)
{
    std::vector<float> out(bins, -1.0f);
    KalBuffer* in = kal_buffer_new_wrap_data(samples.data(), samples.size() * 4, 0);
    KalBuffer* o = kal_buffer_new_wrap_data(out.data(), out.size() * 4, 0);
    EXPECT_EQ(kal_audio_get_spectrum_for_sample(o, in, normalised), KAL_OK);
    kal_buffer_unref(in);
    kal_buffer_unref(o);
    return out;
}

struct PeakCase {
    std::size_t samples, bins;
    double transform_bin; // sine frequency in bins of the transform
    std::size_t length;   // the transform length the definition gives
    std::size_t out_bin;  // where the peak must appear
};

class SpectrumPeak : public testing::TestWithParam<PeakCase> {};

TEST_P(SpectrumPeak, FullScaleSineReadsOneInItsBin)
{
    const PeakCase& c = GetParam();
    // A sine at transform bin k has k·n/L cycles over the n real samples.
    auto out = spectrum(sine(c.samples, c.transform_bin * static_cast<double>(c.samples) / static_cast<double>(c.length), c.samples),
                        c.bins, false);
    const auto peak = std::max_element(out.begin(), out.end()) - out.begin();
    EXPECT_EQ(static_cast<std::size_t>(peak), c.out_bin);
    EXPECT_NEAR(out[c.out_bin], 1.0f, 0.02f);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, SpectrumPeak,
    testing::Values(PeakCase{1024, 512, 10, 1024, 10},  // one output per bin
                    PeakCase{512, 256, 100, 512, 100},
                    PeakCase{1024, 64, 40, 1024, 5},    // groups of 8 bins: 40 → 5
                    PeakCase{256, 256, 60, 512, 60},    // zero-padded to 2·bins
                    PeakCase{1000, 32, 300, 1024, 18})); // n not a power of two; 300·32/512

TEST(Spectrum, AmplitudeScalesAndNormalisedUsesDecibels)
{
    const auto half = spectrum(sine(1024, 10, 1024, 0.1f), 512, false);
    EXPECT_NEAR(half[10], 0.1f, 0.002f);
    const auto norm = spectrum(sine(1024, 10, 1024, 0.1f), 512, true);
    EXPECT_NEAR(norm[10], 50.0f / 70.0f, 0.01f); // −20 dB
    const auto full = spectrum(sine(1024, 10, 1024), 512, true);
    EXPECT_NEAR(full[10], 1.0f, 0.01f);
    EXPECT_TRUE(std::all_of(norm.begin(), norm.end(), [](float v) { return v >= 0 && v <= 1; }));
}

TEST(Spectrum, SilenceAndEmptyInputGiveZeros)
{
    for (bool normalised : {false, true}) {
        auto out = spectrum(std::vector<float>(512, 0.0f), 256, normalised);
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 0.0f; }));
        out = spectrum({}, 16, normalised);
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 0.0f; }));
    }
    auto one = spectrum({0.5f}, 4, false); // a single sample has no window shape
    EXPECT_TRUE(std::all_of(one.begin(), one.end(), [](float v) { return std::isfinite(v); }));
}

TEST(Dft, RectangularMagnitudeOfASine)
{
    KN::DFT same(512, 1024);
    std::vector<float> out(512);
    same.perform(out.data(), sine(1024, 10, 1024).data());
    EXPECT_NEAR(out[10], 1.0f, 1e-3f);
    EXPECT_NEAR(out[11], 0.0f, 1e-3f);

    // in = out: the transform is twice as long and the input zero-padded; 20 cycles in 1024
    // samples land in bin 40 of the 2048-point transform.
    KN::DFT padded(1024, 1024);
    std::vector<float> wide(1024);
    padded.perform(wide.data(), sine(1024, 20, 1024).data());
    EXPECT_NEAR(wide[40], 1.0f, 1e-3f);
    EXPECT_EQ(padded.get_samples_out(), 1024u);
    EXPECT_EQ(padded.get_samples_in(), 1024u);
}

TEST(AudioRing, FetchesMostRecentLastWithZerosBeforeAnyAudio)
{
    KN::Audio audio;
    const float left[3] = {0.1f, 0.2f, 0.3f};
    const float right[3] = {-0.1f, -0.2f, -0.3f};
    audio.push(left, right, 3);
    std::vector<float> got(5, 9.0f);
    KalBuffer* b = kal_buffer_new_wrap_data(got.data(), 5 * 4, 0);
    ASSERT_EQ(kal_audio_get_sample(&audio, b, "left"), KAL_OK);
    EXPECT_EQ(got, (std::vector<float>{0, 0, 0.1f, 0.2f, 0.3f}));
    ASSERT_EQ(kal_audio_get_sample_mixed_simple(&audio, b, 2, "left", "right"), KAL_OK);
    EXPECT_EQ(got, (std::vector<float>{0, 0, 0, 0, 0}));
    EXPECT_EQ(kal_audio_get_sample(&audio, b, "centre"), KAL_ERROR_NOT_FOUND);
    kal_buffer_unref(b);
}

TEST(AudioRing, WrapsAroundAndPadsLongRequestsWithLeadingZeros)
{
    KN::Audio audio;
    const std::size_t ring = KAL_AUDIO_RING_SIZE;
    std::vector<float> ramp(ring + 100);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<float>(i);
    audio.push(ramp.data(), nullptr, 70); // then more than the ring holds in one push
    audio.push(ramp.data(), nullptr, ramp.size());
    audio.push(ramp.data(), nullptr, 5);

    std::vector<float> got(ring + 2);
    KN::BufferPtr b = KN::Buffer::wrap(got.data(), got.size() * 4, false);
    ASSERT_TRUE(audio.get_sample(*b, "left"));
    EXPECT_EQ(got[0], 0.0f);
    EXPECT_EQ(got[1], 0.0f);
    // The ring's oldest sample is ramp[ring + 100 − (ring − 5)] = ramp[105].
    EXPECT_EQ(got[2], 105.0f);
    EXPECT_EQ(got[ring + 2 - 6], static_cast<float>(ring + 99));
    EXPECT_EQ(got.back(), 4.0f);
    ASSERT_TRUE(audio.get_sample(*b, "right"));
    EXPECT_TRUE(std::all_of(got.begin(), got.end(), [](float v) { return v == 0.0f; }));
}

TEST(AudioRing, SpectrumOfTheMostRecentSamples)
{
    KN::Audio audio;
    auto tone = sine(1024, 10, 1024, 0.5f);
    audio.push(tone.data(), tone.data(), tone.size());
    std::vector<float> out(512);
    KN::BufferPtr b = KN::Buffer::wrap(out.data(), out.size() * 4, false);
    // 512 bins: the transform of the last 1024 samples, whose tone is centred in bin 10.
    ASSERT_TRUE(audio.get_spectrum(*b, 512, "right", false));
    EXPECT_NEAR(out[10], 0.5f, 0.01f);
    EXPECT_NEAR(out[9], 0.25f, 0.01f); // the Hann window's neighbour: half the peak
    EXPECT_FALSE(audio.get_spectrum(*b, 512, "middle", false));
}

} // namespace
