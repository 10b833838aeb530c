// Measures how the sorvane actor reacts to sound under the host's spectrum: for silence, a steady
// 440 Hz tone and audio files, fed in frames of 1/30 s, the beats per minute its own detector
// finds and how its levels move (the detector's beat value over bins 50..249, the share of those
// bins at 0 and at 255, and the beat impact).
//
//     measure_actor_sorvane [file.ogg ...]
#include <kaleon/kaleon.hpp>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "actor_sorvane.h"
#include "sorvane.h"

namespace {

// measure() takes the length from left and reads right over the same range, so both must hold the
// same number of samples.
struct Track {
    std::string name;
    int rate = 44100;
    std::vector<float> left;
    std::vector<float> right;
};

// A frequency of 0 gives silence. The phase comes from the sample index, not a running sum, so
// rounding does not build up over a long tone.
Track synthesize(const std::string& name, double seconds, double frequency)
{
    Track track;
    track.name = name;
    const size_t n = static_cast<size_t>(seconds * track.rate);
    track.left.resize(n);
    for (size_t i = 0; i < n; ++i)
        track.left[i] = frequency > 0 ? static_cast<float>(std::sin(2 * M_PI * frequency * i / track.rate)) : 0;
    track.right = track.left;
    return track;
}

// Loads the whole file at once. When it cannot be opened, the reason goes to stderr and track is
// left untouched.
bool decode(const std::string& path, Track& track)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        std::fprintf(stderr, "measure_actor_sorvane: cannot open %s: %s\n", path.c_str(), sf_strerror(nullptr));
        return false;
    }
    // sf_readf_float counts frames of one sample per channel, so the buffer needs frames times
    // channels floats. The count it returns can be lower than info.frames, which is why the
    // channels are sized from got.
    std::vector<float> interleaved(static_cast<size_t>(info.frames) * info.channels);
    const sf_count_t got = sf_readf_float(file, interleaved.data(), info.frames);
    sf_close(file);
    track.name = path.substr(path.find_last_of('/') + 1);
    track.rate = info.samplerate;
    track.left.resize(static_cast<size_t>(got));
    track.right.resize(static_cast<size_t>(got));
    for (sf_count_t i = 0; i < got; ++i) {
        track.left[i] = interleaved[i * info.channels];
        // Mono is doubled into right; with more than two channels only the first two are used.
        track.right[i] = interleaved[i * info.channels + (info.channels > 1 ? 1 : 0)];
    }
    return true;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(p * (values.size() - 1))];
}

void measure(const Track& track)
{
    // A fixed seed and a fresh simulation per track keep one track's draws and state out of the
    // next one's figures.
    KN::RandomContext rng(1);
    Sorvane sorvane(rng);
    KN::Audio audio;
    audio.set_rate(track.rate);
    TimedLevel level{};

    float samples[sorvaneSpectrumBins];
    float left[sorvaneSpectrumBins];
    float right[sorvaneSpectrumBins];
    KN::BufferPtr sampleBuffer = KN::Buffer::create();
    KN::BufferPtr spectrumBuffer = KN::Buffer::create();

    const size_t block = static_cast<size_t>(track.rate / 30);
    int beats = 0;
    int frames = 0;
    long zeroBins = 0;
    long fullBins = 0;
    std::vector<double> beatValues;
    std::vector<double> impacts;
    // At 44100 Hz a block is 1470 samples; a tail shorter than one block is dropped.
    for (size_t at = 0; at + block <= track.left.size(); at += block, ++frames) {
        audio.push(track.left.data() + at, track.right.data() + at, block);
        sampleBuffer->set(samples, sizeof samples);
        audio.get_sample(*sampleBuffer, KAL_AUDIO_CHANNEL_LEFT);
        spectrumBuffer->set(left, sizeof left);
        KN::Audio::get_spectrum_for_sample(*spectrumBuffer, *sampleBuffer, true);
        // Both channels share one sample buffer, so the left spectrum has to be taken before the
        // right samples replace it.
        audio.get_sample(*sampleBuffer, KAL_AUDIO_CHANNEL_RIGHT);
        spectrumBuffer->set(right, sizeof right);
        KN::Audio::get_spectrum_for_sample(*spectrumBuffer, *sampleBuffer, true);
        fillLevelSpectrum(level, left, right);
        // Derived from the frame number, so the truncation does not add up: 0, 33, 66, 100 ms.
        level.timeMs = static_cast<uint32_t>(frames * 1000LL / 30);

        int sum = 0;
        for (int i = 50; i < 250; ++i) {
            sum += level.spectrum[0][i];
            zeroBins += level.spectrum[0][i] == 0;
            fullBins += level.spectrum[0][i] == 255;
        }
        beatValues.push_back(sum / 3);
        // update() shows a beat by moving level.lastBeatMs, so the old value has to be read before
        // the call.
        const uint32_t lastBeat = level.lastBeatMs;
        sorvane.update(&level);
        if (level.lastBeatMs != lastBeat) {
            ++beats;
            impacts.push_back(sorvane.getBeatImpact());
        }
    }
    const double seconds = frames / 30.0;
    // 200 bins a frame; the floor of 1 avoids dividing by zero when no frame ran.
    const double bins = 200.0 * std::max(frames, 1);
    std::printf("%-26s %6.1f s  beats %4d  bpm %6.1f  beat value p10/p50/p90 %5.0f/%5.0f/%5.0f  "
                "bins at 0 %5.1f%%  at 255 %5.1f%%  impact %.2f..%.2f\n",
                track.name.c_str(), seconds, beats, seconds > 0 ? beats * 60 / seconds : 0.0,
                percentile(beatValues, 0.1), percentile(beatValues, 0.5), percentile(beatValues, 0.9),
                100 * zeroBins / bins, 100 * fullBins / bins,
                impacts.empty() ? 0.0 : *std::min_element(impacts.begin(), impacts.end()),
                impacts.empty() ? 0.0 : *std::max_element(impacts.begin(), impacts.end()));
}

} // namespace

int main(int argc, char** argv)
{
    KN::System::init(argc, argv);
    measure(synthesize("silence", 60, 0));
    measure(synthesize("sine 440 Hz", 60, 440));
    // A file that fails to decode sets the exit code to 1, but the files after it are still
    // measured.
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        Track track;
        if (decode(argv[i], track))
            measure(track);
        else
            status = 1;
    }
    return status;
}
