/* How tundral reacts to sound: silence, a steady 440 Hz tone and recordings.
 *
 *     measure_actor_tundral [audio files...]
 *
 * Audio is fed to the host in frames of 1/30 s. Tundral has no beat detector; its level is the
 * waveform's swing, taken from the same samples the actor reads (the first fifth of the latest
 * 512 of each channel) and expressed as the gain-1 excursion in half-heights, so that a look with
 * gain A swings A × level half-heights. The picture is rendered at 320 × 200 through the host
 * and its mean index and bright share (index ≥ 128) are reported per frame.
 */
#include "tundral.h"

#include <kaleon/kaleon.hpp>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kUsedSamples = (TUNDRAL_PCM_SAMPLES - 1) / 5 + 1;

struct Stereo {
    std::string name;
    int rate = 44100;
    std::vector<float> left, right;
};

bool load_file(const std::string& path, Stereo& out)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        std::fprintf(stderr, "measure_actor_tundral: cannot open %s: %s\n", path.c_str(),
                     sf_strerror(nullptr));
        return false;
    }
    std::vector<float> frames(static_cast<std::size_t>(info.frames) * info.channels);
    sf_count_t got = sf_readf_float(file, frames.data(), info.frames);
    sf_close(file);
    out.name = path.substr(path.find_last_of('/') + 1);
    out.rate = info.samplerate;
    for (sf_count_t i = 0; i < got; i++) {
        const float* f = &frames[static_cast<std::size_t>(i) * info.channels];
        out.left.push_back(f[0]);
        out.right.push_back(info.channels > 1 ? f[1] : f[0]);
    }
    return true;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * (values.size() - 1))];
}

void measure(const Stereo& input)
{
    kal_set_seed(1);
    std::string error;
    KN::ActorPtr actor = KN::Actor::load("tundral", &error);
    if (!actor || !actor->realize()) {
        std::fprintf(stderr, "measure_actor_tundral: %s\n", error.c_str());
        return;
    }
    actor->set_video(KN::Video::create(320, 200, KAL_VIDEO_DEPTH_8BIT));
    actor->video_negotiate(KAL_VIDEO_DEPTH_8BIT, false, false);
    KN::VideoPtr video = actor->get_video();

    KN::Audio audio;
    audio.set_rate(input.rate);
    const std::size_t step = static_cast<std::size_t>(input.rate / 30);
    std::vector<float> pcm(2 * TUNDRAL_PCM_SAMPLES);
    KN::BufferPtr left = KN::Buffer::wrap(pcm.data(), TUNDRAL_PCM_SAMPLES * sizeof(float), false);
    KN::BufferPtr right = KN::Buffer::wrap(pcm.data() + TUNDRAL_PCM_SAMPLES,
                                           TUNDRAL_PCM_SAMPLES * sizeof(float), false);

    std::vector<double> levels, means, bright;
    for (std::size_t pos = 0; pos + step <= input.left.size(); pos += step) {
        audio.push(&input.left[pos], &input.right[pos], step);
        audio.get_sample(*left, "left");
        audio.get_sample(*right, "right");
        double peak = 0.0;
        for (int n = 0; n < kUsedSamples; n++)
            peak = std::max({peak, std::fabs(double{pcm[static_cast<std::size_t>(n)]}),
                             std::fabs(double{pcm[static_cast<std::size_t>(n) + TUNDRAL_PCM_SAMPLES]})});
        levels.push_back(peak * 256.0 / 4096.0 * 2.0);

        actor->run(audio);
        const auto* pixels = static_cast<const uint8_t*>(video->get_pixels());
        double sum = 0.0;
        int high = 0;
        const int count = video->get_width() * video->get_height();
        for (int y = 0; y < video->get_height(); y++)
            for (int x = 0; x < video->get_width(); x++) {
                uint8_t p = pixels[y * video->get_pitch() + x];
                sum += p;
                high += p >= 128;
            }
        means.push_back(sum / count);
        bright.push_back(100.0 * high / count);
    }
    /* Frames whose swing at the table's median gain (11) exceeds the half-height. */
    std::size_t past_edge = static_cast<std::size_t>(
        std::count_if(levels.begin(), levels.end(), [](double l) { return 11.0 * l > 1.0; }));
    std::size_t flat = static_cast<std::size_t>(
        std::count_if(levels.begin(), levels.end(), [](double l) { return 11.0 * l < 0.01; }));
    std::printf("%-28s frames %6zu | level p5 %.4f p50 %.4f p95 %.4f max %.4f | gain 11: flat %5.1f%% "
                "past edge %5.1f%% | mean index p5 %5.1f p50 %5.1f p95 %5.1f | bright%% p50 %4.1f "
                "p95 %4.1f\n",
                input.name.c_str(), levels.size(), percentile(levels, 0.05),
                percentile(levels, 0.5), percentile(levels, 0.95), percentile(levels, 1.0),
                100.0 * flat / std::max<std::size_t>(levels.size(), 1),
                100.0 * past_edge / std::max<std::size_t>(levels.size(), 1),
                percentile(means, 0.05), percentile(means, 0.5), percentile(means, 0.95),
                percentile(bright, 0.5), percentile(bright, 0.95));
}

} // namespace

int main(int argc, char** argv)
{
    KN::System::init(argc, argv);
    const int seconds = 20;
    Stereo silence;
    silence.name = "silence";
    silence.left.assign(44100 * seconds, 0.0f);
    silence.right = silence.left;
    measure(silence);

    Stereo tone;
    tone.name = "sine 440 Hz, amplitude 0.5";
    for (int i = 0; i < 44100 * seconds; i++)
        tone.left.push_back(static_cast<float>(0.5 * std::sin(2 * M_PI * 440.0 * i / 44100)));
    tone.right = tone.left;
    measure(tone);

    for (int i = 1; i < argc; i++) {
        Stereo song;
        if (!load_file(argv[i], song))
            return 1;
        measure(song);
    }
    return 0;
}
