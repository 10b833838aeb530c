// How Swarmel's beat detector and effect switching react to silence, a steady tone and real
// recordings, fed in frames of 1/30 s as the host would: beats per minute, effect changes per
// minute, and the range of the levels the beats and bands drive (the loudness that swells the
// sprites, the bands that lengthen the springs, the smoothed bins of the spectrum line).
//
//   measure_actor_swarmel [audio files...]
#include "actor_swarmel.h"
#include "beatdetector.h"
#include "etoile.h"
#include "text.h"

#include <kaleon/kaleon.hpp>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace swarmel;

namespace {

// At 44100 Hz this makes a step of 1470 samples per frame.
constexpr int fps = 30;

// left and right must have the same length: measure checks its position against left only and
// reads both.
struct Input {
    std::string name;
    int rate;
    std::vector<float> left, right;
};

bool load(const std::string& path, Input& in)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), sf_strerror(nullptr));
        return false;
    }
    std::vector<float> frames(size_t(info.frames) * size_t(info.channels));
    // The read may return fewer frames than the header announced. The channels are sized by got,
    // so a short file does not end in made-up silence.
    const sf_count_t got = sf_readf_float(file, frames.data(), info.frames);
    sf_close(file);
    in.name = path;
    in.rate = info.samplerate;
    in.left.resize(size_t(got));
    in.right.resize(size_t(got));
    for (sf_count_t i = 0; i < got; ++i) {
        in.left[size_t(i)] = frames[size_t(i) * size_t(info.channels)];
        // A mono file gives its single channel to both sides, and channels after the second are
        // ignored. In stereo, frame 3 is read from entries 6 and 7.
        in.right[size_t(i)] = frames[size_t(i) * size_t(info.channels) + (info.channels > 1 ? 1 : 0)];
    }
    return true;
}

Input synthetic(const char* name, double hz, double seconds)
{
    Input in{name, 44100, {}, {}};
    const size_t n = size_t(seconds * in.rate);
    in.left.resize(n);
    // A frequency of 0 makes every sample sin(0) = 0, which is how main gets its silent input.
    // Otherwise the tone peaks at 0.7.
    for (size_t i = 0; i < n; ++i)
        in.left[i] = float(0.7 * std::sin(2 * M_PI * hz * double(i) / in.rate));
    in.right = in.left;
    return in;
}

// Sorts v in place.
double percentile(std::vector<double>& v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    // The rank is truncated, not interpolated: with 10 values and p = 0.9, 0.9 * 9 = 8.1 picks
    // entry 8, the second largest.
    return v[size_t(p * double(v.size() - 1))];
}

// Each input starts from a reset engine and the same seed, so random choices do not make one run
// differ from the next.
void measure(const Input& in)
{
    reset_engine();
    kal_set_seed(1);
    KN::Audio audio;
    audio.set_rate(in.rate);
    const size_t step = size_t(in.rate / fps);
    std::vector<double> loud, bass, smooth_bass, smooth_mid, size;
    int changes = 0, last = lasti;
    float SIZE = 1.0f;
    long frames_run = 0;
    // Only whole steps are fed; a remainder shorter than one frame at the end is dropped.
    for (size_t at = 0; at + step <= in.left.size(); at += step, ++frames_run) {
        audio.push(&in.left[at], &in.right[at], step);
        float spectrum[3][256];
        swarmel_spectrum(&audio, spectrum);
        dp_render_freq(spectrum);
        etoileLoop();
        if (lasti != last)
            ++changes;
        last = lasti;
        // Nothing is drawn here, so the recurrence of draw_gl is repeated on a local SIZE. The two
        // must stay the same for the printed sprite sizes to hold.
        SIZE = ((float(gloudness) * p.sizeloudness + p.size) * 0.5f * 3 + SIZE) * 0.25f;
        loud.push_back(gloudness);
        // Entries 1 to 5 are searched; entry 0, the lowest band, is left out.
        bass.push_back(*std::max_element(heights + 1, heights + 6));
        smooth_bass.push_back(*std::max_element(detector.smooth + 1, detector.smooth + 6));
        smooth_mid.push_back(detector.smooth[20]);
        size.push_back(SIZE);
    }
    const double minutes = double(frames_run) / fps / 60;
    // The vector is taken by value because percentile sorts it; the recorded series keep their
    // order in time.
    auto p3 = [](std::vector<double> v) {
        char text[96];
        std::snprintf(text, sizeof text, "%.4g/%.4g/%.4g", percentile(v, 0.1), percentile(v, 0.5),
                      percentile(v, 0.9));
        return std::string(text);
    };
    std::printf("%s: %.1f beats/min, %.1f effect changes/min; gloudness p10/p50/p90 %s; loudest "
                "of bands 1-5 %s; smoothed bins 1-5 %s, bin 20 %s; sprite SIZE %s\n",
                in.name.c_str(), beatcnt / minutes, changes / minutes, p3(loud).c_str(),
                p3(bass).c_str(), p3(smooth_bass).c_str(), p3(smooth_mid).c_str(),
                p3(size).c_str());
}

} // namespace

// No OpenGL context is made: the engine runs without drawing, on the particles from allocParts. A
// file that cannot be opened is reported by load and skipped, and the exit code stays 0.
int main(int argc, char** argv)
{
    KN::System::init(argc, argv);
    kal_log_set_verbosity(3);
    build_fast_sqrt_table();
    initFontRasterizer();
    allocParts();
    measure(synthetic("silence", 0, 60));
    measure(synthetic("440 Hz", 440, 60));
    for (int i = 1; i < argc; ++i) {
        Input in;
        if (load(argv[i], in))
            measure(in);
    }
    return 0;
}
