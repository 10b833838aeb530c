// Measures how Pimbly's own audio analysis reacts: for silence, a steady 440 Hz tone and audio
// files given on the command line, fed through the host in frames of 1/30 s, it prints the
// beats per minute its detector finds and how its bass value and level are spread.
//
//     pimbly_reactivity [file.ogg ...]
#include "actor_pimbly.h"

#include <kaleon/kaleon.hpp>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// Both channels must have the same length: measure() takes its bounds from left alone.
struct Stereo {
    int rate = 44100;
    std::vector<float> left, right;
};

// Returns false with out untouched when the file cannot be opened; otherwise sets its rate and
// both channels.
bool decode(const char* path, Stereo* out)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path, SFM_READ, &info);
    if (!file) {
        std::fprintf(stderr, "pimbly_reactivity: cannot open %s: %s\n", path, sf_strerror(nullptr));
        return false;
    }
    std::vector<float> frames(static_cast<size_t>(info.frames) * info.channels);
    // Counts frames, not single samples, and may deliver fewer than the header announced; the
    // channels are sized by what was really read.
    const sf_count_t got = sf_readf_float(file, frames.data(), info.frames);
    sf_close(file);
    out->rate = info.samplerate;
    out->left.resize(static_cast<size_t>(got));
    out->right.resize(static_cast<size_t>(got));
    for (sf_count_t i = 0; i < got; i++) {
        // Samples are interleaved, so frame i starts at i * channels: frame 3 of a stereo file is
        // at 6 and 7. Mono goes to both sides, and channels after the second are ignored.
        const float* f = &frames[static_cast<size_t>(i) * info.channels];
        out->left[i] = f[0];
        out->right[i] = info.channels > 1 ? f[1] : f[0];
    }
    return true;
}

// Gives the same sine on both sides at the default 44100 Hz; amplitude 0 makes the silent input.
Stereo tone(double frequency, double amplitude, double seconds)
{
    Stereo s;
    const size_t n = static_cast<size_t>(seconds * s.rate);
    s.left.resize(n);
    for (size_t i = 0; i < n; i++)
        s.left[i] = static_cast<float>(amplitude * std::sin(2 * M_PI * frequency * i / s.rate));
    s.right = s.left;
    return s;
}

void measure(const std::string& name, const Stereo& input)
{
    KN::Audio audio;
    audio.set_rate(input.rate);
    // make_unique zeroes the whole engine. pimbly_init is not called, because the analysis reads
    // only freq_mixed and nothing is drawn.
    auto engine = std::make_unique<PimblyEngine>();
    const size_t step = static_cast<size_t>(input.rate / 30);

    long frames = 0, beat_frames = 0, onsets = 0, zero = 0, above = 0;
    long levels[3] = {0, 0, 0};
    int bass_min = 1 << 30, bass_max = -1;
    double bass_sum = 0.0;
    std::vector<int> bass_values;
    int previous_beat = 0;
    // Only whole steps are analysed: a shorter tail is dropped, and input below one step (1470
    // samples at 44100 Hz) leaves frames at 0, so nothing is printed.
    for (size_t at = 0; at + step <= input.left.size(); at += step) {
        audio.push(&input.left[at], &input.right[at], step);
        // The order matters: push the new sound, fetch its spectrum into the engine, then analyse
        // it; only then do bass, beat and bass_level belong to this step.
        pimbly_fetch_audio(&audio, engine.get());
        pimbly_sample(engine.get());
        const int bass = engine->bass;
        frames++;
        beat_frames += engine->beat;
        // Counts only the change from 0 to 1, so a beat held over several frames is one onset:
        // beats 0, 1, 1, 0, 1 give three beat frames but two onsets.
        onsets += engine->beat && !previous_beat;
        previous_beat = engine->beat;
        zero += bass == 0;
        // These frames are counted under level 0 as well, since the analysis puts bass above 10
        // there.
        above += bass > 10;
        levels[engine->bass_level]++;
        bass_min = std::min(bass_min, bass);
        bass_max = std::max(bass_max, bass);
        bass_sum += bass;
        bass_values.push_back(bass);
    }
    if (frames == 0)
        return;
    // Sorting lets the median and the 90th percentile be read by position: of 1800 values, those
    // at 900 and 1620.
    std::sort(bass_values.begin(), bass_values.end());
    const double minutes = frames / 30.0 / 60.0;
    auto pct = [&](long n) { return 100.0 * n / frames; };
    std::printf("%-28s %6.1f s  beats/min %6.1f (beat frames/min %6.1f)  bass min %d median %d "
                "p90 %d max %d mean %.1f  bass=0 %.0f%%  bass>10 %.0f%%  level0/1/2 %.0f/%.0f/%.0f%%\n",
                name.c_str(), frames / 30.0, onsets / minutes, beat_frames / minutes, bass_min,
                bass_values[bass_values.size() / 2], bass_values[bass_values.size() * 9 / 10],
                bass_max, bass_sum / frames, pct(zero), pct(above), pct(levels[0]),
                pct(levels[1]), pct(levels[2]));
}

} // namespace

int main(int argc, char** argv)
{
    KN::System::init(argc, argv);
    measure("silence", tone(440.0, 0.0, 60.0));
    measure("440 Hz, amplitude 0.5", tone(440.0, 0.5, 60.0));
    measure("440 Hz, full scale", tone(440.0, 1.0, 60.0));
    int status = 0;
    for (int i = 1; i < argc; i++) {
        Stereo input;
        if (!decode(argv[i], &input)) {
            // An unreadable file makes the exit status 1, but the files after it are still
            // measured.
            status = 1;
            continue;
        }
        std::string name = argv[i];
        // Without a slash find_last_of gives npos, and adding 1 wraps to 0, so the whole name is
        // kept.
        measure(name.substr(name.find_last_of('/') + 1), input);
    }
    return status;
}
