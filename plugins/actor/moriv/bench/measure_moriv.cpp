// How Moriv's own detector reacts to sound under the host's spectrum: beats, reprises and scene
// changes per minute, and the spread of its energy, slope and fade levels.
//
//   measure_actor_moriv [--silence] [--tone] [FILE ...]
//
// Audio is fed in frames of 1/30 s on the media clock, as an offline render would.
#include "moriv.h"
#include "tests/fixture.h"

#include <kaleon/kaleon.hpp>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Both channels must have the same length: measure takes the length from `left` and reads `right`
// at the same positions.
struct Sound {
    std::string name;
    int rate = 44100;
    std::vector<float> left, right;
};

// Reads a whole file into `out`, which stays untouched when the file cannot be opened.
bool load(const char* path, Sound& out)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path, SFM_READ, &info);
    if (!file) {
        std::fprintf(stderr, "measure_actor_moriv: cannot read %s: %s\n", path,
                     sf_strerror(nullptr));
        return false;
    }
    std::vector<float> frames(static_cast<size_t>(info.frames) *
                              static_cast<size_t>(info.channels));
    // Fewer frames may arrive than the header announces. The channels are sized by what was read,
    // so no unread tail is measured as silence.
    const sf_count_t got = sf_readf_float(file, frames.data(), info.frames);
    sf_close(file);
    out.name = path;
    out.rate = info.samplerate;
    out.left.resize(static_cast<size_t>(got));
    out.right.resize(static_cast<size_t>(got));
    for (sf_count_t i = 0; i < got; i++) {
        const float* f = &frames[static_cast<size_t>(i * info.channels)];
        out.left[static_cast<size_t>(i)] = f[0];
        // A mono file feeds both channels; channels after the second are ignored.
        out.right[static_cast<size_t>(i)] = info.channels > 1 ? f[1] : f[0];
    }
    return true;
}

// A sine at the default rate, equal in both channels. Amplitude 0 makes silence, whatever the
// frequency.
Sound synthetic(const char* name, double seconds, double hz, double amplitude)
{
    Sound s;
    s.name = name;
    const size_t n = static_cast<size_t>(seconds * s.rate);
    s.left.resize(n);
    for (size_t i = 0; i < n; i++)
        s.left[i] = static_cast<float>(amplitude *
                                       std::sin(2 * M_PI * hz * static_cast<double>(i) / s.rate));
    s.right = s.left;
    return s;
}

// Takes its own copy to sort, so the caller's frame order survives. The rank is rounded down
// without interpolation: for 1800 values, 0.95 picks index 1709 and 1.0 the maximum.
float percentile(std::vector<float> v, double q)
{
    if (v.empty())
        return 0.0f;
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(q * static_cast<double>(v.size() - 1))];
}

// Runs the actor's frame step by step instead of calling renderer, which clears the flags before
// it returns.
void measure(const Sound& sound)
{
    TestRecord rec(160, 100);
    MorivPrivate* priv = rec.get();
    KN::Audio audio;
    audio.set_rate(sound.rate);
    // Whole samples only: 44100 gives 1470, while 11025 gives 367 and drops half a sample per
    // frame.
    const size_t step = static_cast<size_t>(sound.rate / 30);
    long frame = 0, beats = 0, late_beats = 0, reprises = 0, changes = 0, rising = 0,
         band_marks = 0;
    const long settled = 10 * 30; // the running average needs a few seconds to settle
    std::vector<float> energy, slope, fade_top;
    long scene_frames[7] = {};
    // A last piece shorter than one frame is left out.
    for (size_t pos = 0; pos + step <= sound.left.size(); pos += step) {
        audio.push(&sound.left[pos], &sound.right[pos], step);
        frame++;
        // The clock moves before the analysis, which divides by the time since its last call. The
        // steps are 33 or 34 ms: 33, 66, 100.
        set_clock_ms(frame * 1000 / 30);
        moriv_analyse(priv, &audio);
        // The frame as the actor renders it, with the flags read before they are cleared.
        ips(priv);
        manage_dynamic_and_states_open(priv);
        // The flags are 0 or 1, so adding them counts the frames in which they are set.
        beats += priv->beat;
        if (frame > settled)
            late_beats += priv->beat;
        reprises += priv->reprise;
        rising += priv->rising;
        // Read before draw_mode, since a scene may use up the marks.
        for (uint8_t mark : priv->bandBeat)
            band_marks += mark;
        render_deformation(priv, priv->deformMode);
        render_blur(priv);
        draw_mode(priv, priv->drawMode);
        copy_and_fade(priv, 80000.0f * priv->energySlopeAvg);
        manage_states_close(priv);
        // Marks the spectral scenes did not consume count once.
        std::memset(priv->bandBeat, 0, sizeof priv->bandBeat);
        // The counter was raised at the start of this frame, so 0 here means that on_reprise reset
        // it while the scene was drawn.
        changes += priv->framesSinceChange == 0;
        // Counted after drawing, so the frame of a change belongs to the new scene.
        scene_frames[priv->drawMode]++;
        energy.push_back(priv->energy);
        slope.push_back(priv->energySlopeAvg);
        uint8_t table[256];
        // Recomputes the 8-bit fade of this frame to record its strongest level. A slope of
        // 0.000025 gives factor 2 and 54 for level 255; slope 0 gives 0.
        fade(80000.0f * priv->energySlopeAvg, table);
        fade_top.push_back(table[255]);
    }
    const double minutes = static_cast<double>(frame) / 30.0 / 60.0;
    auto per_min = [minutes](long n) {
        // Input shorter than one frame gives zero minutes, and the rates are then reported as 0.
        return minutes > 0 ? static_cast<double>(n) / minutes : 0.0;
    };
    std::printf("%s\n", sound.name.c_str());
    std::printf("  %.1f s, %ld frames\n", minutes * 60.0, frame);
    std::printf(
        "  beats %.1f/min, reprises %.1f/min, scene changes %.1f/min, rising %.0f%% of frames,"
        " band marks %.0f/min\n",
        per_min(beats), per_min(reprises), per_min(changes),
        frame ? 100.0 * static_cast<double>(rising) / static_cast<double>(frame) : 0.0,
        per_min(band_marks));
    // The early beats are left out because the mean starts low and passes the threshold easily.
    // 1800 is the number of frames in a minute.
    if (frame > settled)
        std::printf("  beats after the first 10 s %.1f/min\n",
                    static_cast<double>(late_beats) /
                        (static_cast<double>(frame - settled) / 1800.0));
    std::printf("  frames per scene 0..6:");
    for (long n : scene_frames)
        std::printf(" %ld", n);
    std::printf("\n");
    std::printf("  energy p5/p50/p95/max %.4g %.4g %.4g %.4g\n", percentile(energy, 0.05),
                percentile(energy, 0.5), percentile(energy, 0.95), percentile(energy, 1.0));
    std::printf("  energySlopeAvg p5/p50/p95 %.3g %.3g %.3g\n", percentile(slope, 0.05),
                percentile(slope, 0.5), percentile(slope, 0.95));
    std::printf("  fade of 255 (0 erases, 62 keeps) p5/p50/p95 %.0f %.0f %.0f\n",
                percentile(fade_top, 0.05), percentile(fade_top, 0.5), percentile(fade_top, 0.95));
}

} // namespace

// Arguments are handled in the order given. A file that cannot be read makes the exit status 1,
// but the remaining ones are still measured.
int main(int argc, char** argv)
{
    KN::System::init(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: measure_actor_moriv [--silence] [--tone] [FILE ...]\n");
        return 1;
    }
    int status = 0;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--silence") == 0) {
            measure(synthetic("silence (60 s)", 60.0, 440.0, 0.0));
        } else if (std::strcmp(argv[i], "--tone") == 0) {
            measure(synthetic("440 Hz tone at half scale (60 s)", 60.0, 440.0, 0.5));
        } else {
            Sound sound;
            if (load(argv[i], sound))
                measure(sound);
            else
                status = 1;
        }
    }
    return status;
}
