// How Quenzel's own beat detector and loudness react to silence, a steady tone and real
// recordings, fed in frames of 1/30 s as the host would: beats per minute found, and the
// range of the loudness and of the line thickness it drives.
//
//   measure_actor_quenzel [audio files...]
#include "actor_quenzel.h"
#include "config.h"
#include "quenzel.h"

#include <kaleon/kaleon.hpp>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace quenzel;

namespace {

// Feeds two generated signals and then sound files through the host's audio object,
// quenzel_sample, quenzel_loudness and quenzel_beat, and prints one line of statistics per input.
// main collects all inputs before the first is measured. The detector keeps its state at module
// level, so measure clears that state at its start; config is filled once before the first
// measurement and released after the last.
constexpr int fps = 30;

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
        // A failed open leaves no handle to ask, so the null argument fetches the library's last
        // general error.
        std::fprintf(stderr, "%s: %s\n", path.c_str(), sf_strerror(nullptr));
        return false;
    }
    std::vector<float> frames(size_t(info.frames) * size_t(info.channels));
    const sf_count_t got = sf_readf_float(file, frames.data(), info.frames);
    sf_close(file);
    in.name = path;
    in.rate = info.samplerate;
    // The read can deliver fewer frames than the header announced, so both sides take the length
    // actually read.
    in.left.resize(size_t(got));
    in.right.resize(size_t(got));
    for (sf_count_t i = 0; i < got; ++i) {
        in.left[size_t(i)] = frames[size_t(i) * size_t(info.channels)];
        // A mono file feeds the same sample to both sides; of more than two channels, only the
        // first two are used.
        in.right[size_t(i)] = frames[size_t(i) * size_t(info.channels) + (info.channels > 1 ? 1 : 0)];
    }
    return true;
}

// A frequency of 0 makes the sine 0 throughout, which is how main produces silence.
Input synthetic(const char* name, double hz, double seconds)
{
    Input in{name, 44100, {}, {}};
    const size_t n = size_t(seconds * in.rate);
    in.left.resize(n);
    for (size_t i = 0; i < n; ++i)
        in.left[i] = float(0.7 * std::sin(2 * M_PI * hz * double(i) / in.rate));
    in.right = in.left;
    return in;
}

// Sorts v in place.
double percentile(std::vector<int>& v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    // The position is truncated, not interpolated: with 10 values, p = 0.5 gives 4.5 and so the
    // fifth smallest.
    return v[size_t(p * double(v.size() - 1))];
}

void measure(const Input& in)
{
    // Without this reset the beats and history of the previous input would carry over into this
    // one.
    aged = elapsed = prevbeat = beatbase = isquiet = beatquiet = 0;
    std::memset(beathistory, 0, sizeof beathistory);

    KN::Audio audio;
    audio.set_rate(in.rate);
    // 2048 bytes hold the 512 float samples converted below.
    KalBuffer* pcm = kal_buffer_new_allocate(2048);
    const size_t step = size_t(in.rate / fps);
    int beats = 0, frames = 0, quiet = 0, last_beat = -1;
    int thickness[4] = {};
    std::vector<int> loudness, intervals;
    // At 44100 Hz a step is 1470 samples. A remainder shorter than one step at the end is not
    // measured.
    for (size_t pos = 0; pos + step <= in.left.size(); pos += step, ++frames) {
        audio.push(in.left.data() + pos, in.right.data() + pos, step);
        kal_audio_get_sample_mixed_simple(&audio, pcm, 2, "left", "right");
        const float* f = static_cast<const float*>(kal_buffer_get_data(pcm));
        int16_t s[512];
        for (int i = 0; i < 512; ++i)
            s[i] = quenzel_sample(f[i]);
        int trigger;
        const int l = quenzel_loudness(s, &trigger);
        const BeatResult r = quenzel_beat(l);
        if (r.beat) {
            ++beats;
            // The first beat has no predecessor and yields no interval. A spacing of 15 frames
            // corresponds to 120 beats per minute.
            if (last_beat >= 0)
                intervals.push_back(frames - last_beat);
            last_beat = frames;
        }
        quiet += r.quiet;
        // The thickness is used as an index, so it has to stay within 0..3.
        ++thickness[r.thickness];
        loudness.push_back(l);
    }
    kal_buffer_unref(pcm);
    const double minutes = frames / double(fps) / 60.0;
    std::printf("%s: %.0f s, %d beats = %.1f per minute (median interval %.0f frames); loudness "
                "p5 %.0f, median %.0f, p95 %.0f, max %.0f; thickness 0/1/2/3: %d/%d/%d/%d frames; "
                "quiet starts %d\n",
                in.name.c_str(), minutes * 60, beats, minutes > 0 ? beats / minutes : 0.0,
                percentile(intervals, 0.5),
                percentile(loudness, 0.05), percentile(loudness, 0.5), percentile(loudness, 0.95),
                percentile(loudness, 1.0), thickness[0], thickness[1], thickness[2],
                thickness[3], quiet);
}

} // namespace

int main(int argc, char** argv)
{
    KN::System::init(argc, argv);
    config_default(&config);
    std::vector<Input> inputs;
    inputs.push_back(synthetic("silence", 0.0, 60.0));
    inputs.push_back(synthetic("440 Hz tone", 440.0, 60.0));
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i)
        files.emplace_back(argv[i]);
    // The default recordings are used only when no file is named; the two synthetic inputs are
    // measured either way.
    if (files.empty())
        files = {"/usr/share/hyperrogue/music/hr3-caves.ogg",
                 "/usr/share/hyperrogue/music/hr-savino-caribbean.ogg"};
    int status = 0;
    for (const std::string& path : files) {
        Input in;
        // A file that cannot be opened turns the exit status to 1, but the remaining inputs are
        // still measured.
        if (load(path, in))
            inputs.push_back(std::move(in));
        else
            status = 1;
    }
    for (const Input& in : inputs)
        measure(in);
    config_release(&config);
    return status;
}
