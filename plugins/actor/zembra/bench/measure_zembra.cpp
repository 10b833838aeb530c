// How Zembra's levels follow the music: the bass sum and the clock step it drives, the
// spectrum bars of a 640×400 picture with the waveform on (mask 120), where the default mode's
// circle field lands (behind the camera, on the picture) and how far the dot spiral's dots move
// with the music, for silence, a steady 440 Hz tone and recordings given on the command line.
// Sound goes in 1/30 s at a time, as a 30 fps render feeds it.
//
//     measure_actor_zembra [file.ogg ...]
#include "zembra.h"

#include <kaleon/kaleon.hpp>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Stereo {
    std::vector<float> left, right;
    int rate = 44100;
};

bool decode(const char* path, Stereo& out)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path, SFM_READ, &info);
    if (!file) {
        std::fprintf(stderr, "measure_actor_zembra: %s: %s\n", path, sf_strerror(nullptr));
        return false;
    }
    std::vector<float> interleaved(size_t(info.frames) * size_t(info.channels));
    const sf_count_t frames = sf_readf_float(file, interleaved.data(), info.frames);
    sf_close(file);
    out.rate = info.samplerate;
    out.left.resize(size_t(frames));
    out.right.resize(size_t(frames));
    for (sf_count_t i = 0; i < frames; ++i) {
        out.left[size_t(i)] = interleaved[size_t(i) * size_t(info.channels)];
        const size_t right = size_t(i) * size_t(info.channels) + (info.channels > 1 ? 1 : 0);
        out.right[size_t(i)] = interleaved[right];
    }
    return true;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[size_t(p * double(values.size() - 1))];
}

// The divisor of bar n with the waveform on: 64 − 6 per bar to column 32, −12 once, then −2 to 0.
int bar_divisor(int n)
{
    int g = 64;
    bool previous_near_left = false;
    for (int k = 0; k < n; ++k) {
        const bool near_left = 1 + 10 * k <= 32;
        if (g == 0)
            g = 2;
        g -= near_left ? 6 : previous_near_left ? 12 : 2;
        previous_near_left = near_left;
    }
    return g + 32;
}

void measure(const std::string& name, const Stereo& sound)
{
    auto* priv =
        static_cast<zembra::ZembraPrivate*>(kal_mem_malloc0(sizeof(zembra::ZembraPrivate)));
    priv->clock = priv->previous_clock = 1368;
    KN::Audio audio;
    audio.set_rate(sound.rate);
    const size_t step = size_t(sound.rate / 30);
    constexpr int kBars = 64; // a 640-pixel picture
    constexpr int kMask = 400 - 280;

    std::vector<double> bass, clock_step, heights, dot_shift, dot_step;
    int frames = 0, bass_frames = 0, bars = 0, bars_zero = 0, bars_over = 0;
    long circles = 0, circles_behind = 0, circles_on = 0;
    priv->width = 640;
    priv->height = 400;
    priv->lines = 1;
    std::vector<double> previous_shift(1000, 0.0);
    for (size_t at = 0; at + step <= sound.left.size(); at += step, ++frames) {
        audio.push(sound.left.data() + at, sound.right.data() + at, step);
        zembra::_zembra_take_audio(priv, &audio);
        bass.push_back(priv->bass);
        bass_frames += priv->bass > 0;
        clock_step.push_back(priv->clock - priv->previous_clock);
        for (int n = 0; n < kBars; ++n) {
            const int raw = int(priv->spectrum[n] * 32000 / bar_divisor(n));
            heights.push_back(raw & kMask);
            ++bars;
            bars_zero += raw == 0;
            bars_over += raw > kMask;
        }
        // The default mode's circle field (waveform on), turning as it does when drawn.
        for (int i = 0; i < 16; ++i)
            for (int j = 0; j < 16; ++j) {
                int x = 0, y = 0;
                ++circles;
                if (!zembra::zembra_circle_point(priv, i, j, 640, 400, &x, &y))
                    ++circles_behind;
                else
                    circles_on += x >= 0 && x < 640 && y >= 0 && y < 400;
            }
        priv->circle_angle -= 0.1f;
        // The dot spiral's 1000 dots (waveform on): how far the music moves each from its
        // place on the still figure, and how much that changes from one frame to the next.
        for (int i = 0; i < 1000; ++i) {
            const double level = priv->spectrum[i / 4] * double{zembra::kDotSpiralScale};
            const double shift = level * std::sqrt(1.0 + 1.0 / (20.0 * 20.0));
            dot_shift.push_back(shift);
            dot_step.push_back(std::fabs(shift - previous_shift[size_t(i)]));
            previous_shift[size_t(i)] = shift;
        }
    }
    kal_mem_free(priv);

    double mean_step = 0;
    for (double v : clock_step)
        mean_step += v / double(clock_step.size());
    std::printf("%-28s %6d | %5.1f%% %4.0f %4.0f %4.0f | %5.2f %4.0f %4.0f | "
                "%5.1f%% %5.1f%% %4.0f %4.0f %4.0f\n",
                name.c_str(), frames, 100.0 * bass_frames / std::max(frames, 1),
                percentile(bass, 0.5), percentile(bass, 0.9), percentile(bass, 1.0), mean_step,
                percentile(clock_step, 0.0), percentile(clock_step, 1.0),
                100.0 * bars_zero / std::max(bars, 1), 100.0 * bars_over / std::max(bars, 1),
                percentile(heights, 0.1), percentile(heights, 0.5), percentile(heights, 0.9));
    std::printf("%-28s %6s | circles behind %5.1f%%, on the picture %5.1f%% | dots moved "
                "p50/p90/max %5.1f %5.1f %5.1f px, per frame p90 %5.1f px\n",
                "", "", 100.0 * double(circles_behind) / double(std::max(circles, 1L)),
                100.0 * double(circles_on) / double(std::max(circles, 1L)),
                percentile(dot_shift, 0.5), percentile(dot_shift, 0.9),
                percentile(dot_shift, 1.0), percentile(dot_step, 0.9));
}

} // namespace

int main(int argc, char** argv)
{
    KN::System::init(argc, argv);
    std::printf("spectrum scale %.2f, circle field %.4f, dot spiral %.1f; no beat detector (the "
                "clock follows the bass directly)\n",
                double(zembra::kSpectrumScale), double(zembra::kCircleFieldScale),
                double(zembra::kDotSpiralScale));
    std::printf("%-28s %6s | %-21s | %-16s | %s\n", "", "", "bass", "clock step",
                "bar heights at 640x400");
    std::printf("%-28s %6s | %6s %4s %4s %4s | %5s %4s %4s | %6s %6s %4s %4s %4s\n", "source",
                "frames", ">0", "p50", "p90", "max", "mean", "min", "max", "zero", ">mask",
                "p10", "p50", "p90");

    const int rate = 44100;
    Stereo silence;
    silence.left.assign(size_t(rate) * 10, 0.0f);
    silence.right = silence.left;
    measure("silence", silence);

    Stereo tone;
    tone.left.resize(size_t(rate) * 10);
    for (size_t i = 0; i < tone.left.size(); ++i)
        tone.left[i] = float(0.5 * std::sin(2 * 3.141592653589793 * 440.0 * double(i) / rate));
    tone.right = tone.left;
    measure("440 Hz tone (amplitude 0.5)", tone);

    int status = 0;
    for (int i = 1; i < argc; ++i) {
        Stereo music;
        if (!decode(argv[i], music)) {
            status = 1;
            continue;
        }
        std::string name = argv[i];
        name = name.substr(name.find_last_of('/') + 1);
        measure(name, music);
    }
    return status;
}
