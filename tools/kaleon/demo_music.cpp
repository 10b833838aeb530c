/*
 * Synthesises the demo track in code, bar by bar, from a fixed chord progression.
 * demo_music_render sets up two silent channels, lets the instrument functions add their notes
 * through a Mixer, then fades the end and scales the sum to a fixed peak. Notes may overlap freely
 * because everything is summed in floating point and levelled last. Snare and hats draw from one
 * Noise generator, so the order of their calls is part of the result: the same rate and order
 * repeat the same noise.
 */
#include "demo_music.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace kaleon_cli {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kBeat = 0.5; // 120 beats per minute
constexpr double kBar = 4 * kBeat;
constexpr double kSixteenth = kBeat / 4;
constexpr double kPeak = 0.89; // about -1 dBFS after normalisation

// xorshift32 with a fixed seed: the track must not depend on any other generator.
class Noise {
public:
    // Each call advances the state. The shifts never turn a non-zero state into zero, but zero
    // would stay zero for good, so the seed must not be 0.
    float next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        // Dividing by 2^31 and subtracting 1 maps the 32-bit range onto -1 to +1.
        return static_cast<float>(m_state) / 2147483648.0f - 1.0f;
    }

private:
    uint32_t m_state = 0x9E3779B9u;
};

// Note 69 is 440 Hz and 12 notes make an octave, so 57 gives 220 Hz. Fractions are allowed;
// chord() uses them for detuning.
double midi_to_hz(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

// Band-limited step correction for the naive sawtooth (polyBLEP), so chords do not alias.
double poly_blep(double t, double dt)
{
    // t is the phase in [0, 1) and dt the phase step per sample. Just after the wrap the result
    // rises from -1 to 0, and just before it from 0 to +1, so saw() passes through 0 at the jump
    // instead of leaping from +1 to -1.
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1.0;
    }
    if (t > 1.0 - dt) {
        t = (t - 1.0) / dt;
        return t * t + t + t + 1.0;
    }
    return 0.0;
}

double saw(double phase, double dt) { return 2.0 * phase - 1.0 - poly_blep(phase, dt); }

double square(double phase, double dt)
{
    // Subtracting a saw half a cycle away cancels the ramps and leaves two levels: at phase 0.25
    // it is -0.5 - 0.5 = -1, at 0.75 it is +1. The wrap keeps the phase in the range poly_blep()
    // expects.
    double shifted = phase + 0.5;
    if (shifted >= 1.0)
        shifted -= 1.0;
    return saw(phase, dt) - saw(shifted, dt);
}

// Constant-power pan: -1 left, 0 centre, +1 right.
struct Pan {
    // The squares of the two gains sum to 1 at any position; the centre gives each side about
    // 0.707.
    explicit Pan(double position)
        : left(std::cos((position + 1.0) * kPi / 4.0)),
          right(std::sin((position + 1.0) * kPi / 4.0))
    {
    }
    double left, right;
};

// Per-sample factor of an exponential decay with time constant tau seconds.
double decay(double tau, double rate) { return std::exp(-1.0 / (tau * rate)); }

// Adds samples to a track it does not own, and converts seconds to sample positions. Both channels
// must already have their full, equal length.
class Mixer {
public:
    explicit Mixer(StereoTrack& track) : m_track(track) {}

    int rate() const { return m_track.rate; }
    // Also used to turn durations into sample counts. Negative times are not allowed, as the
    // result is unsigned.
    std::size_t first(double seconds) const
    {
        return static_cast<std::size_t>(std::llround(seconds * m_track.rate));
    }
    // Clamped to the track, so a note that rings past the end is cut off there.
    std::size_t end(double seconds) const
    {
        return std::min(first(seconds), m_track.left.size());
    }
    // Does no bounds check; the instruments stay inside by looping up to end().
    void add(std::size_t i, double value, const Pan& pan)
    {
        m_track.left[i] += static_cast<float>(value * pan.left);
        m_track.right[i] += static_cast<float>(value * pan.right);
    }

private:
    StereoTrack& m_track;
};

void kick(Mixer& mix, double at, double gain)
{
    const double rate = mix.rate();
    const Pan centre(0.0);
    const double k_sweep = decay(0.03, rate), k_body = decay(0.16, rate),
                 k_click = decay(0.002, rate);
    double sweep = 1.0, body = 1.0, click = 0.3, phase = 0.0;
    for (std::size_t i = mix.first(at), stop = mix.end(at + 0.45); i < stop; ++i) {
        // The pitch falls from 158 Hz towards 48 Hz. The phase is summed step by step because the
        // frequency changes with every sample.
        phase += 2.0 * kPi * (48.0 + 110.0 * sweep) / rate;
        mix.add(i, gain * (std::sin(phase) * body + click), centre);
        sweep *= k_sweep;
        body *= k_body;
        click *= k_click;
    }
}

void snare(Mixer& mix, Noise& noise, double at, double gain)
{
    const double rate = mix.rate();
    const Pan pan(0.05);
    // Coefficient of a one-pole low-pass at 1500 Hz. Subtracting its output from the noise leaves
    // the part above, which makes the rattle.
    const double a = 1.0 - std::exp(-2.0 * kPi * 1500.0 / rate);
    const double k_tone = decay(0.05, rate), k_rattle = decay(0.08, rate);
    const double step = 2.0 * kPi * 185.0 / rate;
    double low = 0.0, tone = 0.45, rattle = 0.55, phase = 0.0;
    for (std::size_t i = mix.first(at), stop = mix.end(at + 0.3); i < stop; ++i) {
        const double n = noise.next();
        low += a * (n - low);
        mix.add(i, gain * (std::sin(phase) * tone + (n - low) * rattle), pan);
        phase += step;
        tone *= k_tone;
        rattle *= k_rattle;
    }
}

void hat(Mixer& mix, Noise& noise, double at, double gain, double position)
{
    const double rate = mix.rate();
    const Pan pan(position);
    // The same high-pass by subtraction as in snare(), but at 7000 Hz and with no tone beneath it.
    const double a = 1.0 - std::exp(-2.0 * kPi * 7000.0 / rate);
    const double k_env = decay(0.014, rate);
    double low = 0.0, env = gain;
    for (std::size_t i = mix.first(at), stop = mix.end(at + 0.08); i < stop; ++i) {
        const double n = noise.next();
        low += a * (n - low);
        mix.add(i, (n - low) * env, pan);
        env *= k_env;
    }
}

// One note of the bass: a square through a two-pole low-pass whose cutoff follows the envelope.
void bass(Mixer& mix, double at, double length, double note, double gain)
{
    const double rate = mix.rate();
    const Pan centre(0.0);
    const double dt = midi_to_hz(note) / rate;
    const double k_pluck = decay(0.08, rate), k_cutoff = decay(0.06, rate);
    const std::size_t first = mix.first(at), attack = mix.first(0.004),
                      hold = mix.first(length), release = mix.first(0.02);
    double phase = 0.0, stage1 = 0.0, stage2 = 0.0, pluck = 0.4, opening = 900.0;
    for (std::size_t i = first, stop = mix.end(at + length + 0.02); i < stop; ++i) {
        const std::size_t t = i - first;
        // The level starts at 1.0 and settles at 0.6 as pluck dies away. The short attack and
        // release ramps keep the note from clicking at either end.
        double env = 0.6 + pluck;
        if (t < attack)
            env *= static_cast<double>(t) / attack;
        if (t > hold)
            env *= std::max(0.0, 1.0 - static_cast<double>(t - hold) / release);
        // Recomputed for each sample, since the cutoff falls from 1080 Hz towards 180 Hz.
        const double a = 1.0 - std::exp(-2.0 * kPi * (180.0 + opening) / rate);
        stage1 += a * (square(phase, dt) - stage1);
        stage2 += a * (stage1 - stage2);
        mix.add(i, gain * env * stage2, centre);
        phase += dt;
        if (phase >= 1.0)
            phase -= 1.0;
        pluck *= k_pluck;
        opening *= k_cutoff;
    }
}

// One chord of the pad: every note as a saw slightly sharp on the left and a square slightly
// flat on the right, low-passed, with a slow swell and release.
void chord(Mixer& mix, double at, double length, const int (&notes)[3], double gain,
           double cutoff)
{
    const double rate = mix.rate();
    const double a = 1.0 - std::exp(-2.0 * kPi * cutoff / rate);
    // The release starts after length, so with one chord per bar the tail of each lies under the
    // swell of the next.
    const std::size_t first = mix.first(at), swell = mix.first(0.12), hold = mix.first(length),
                      release = mix.first(0.35);
    for (int note : notes) {
        for (int voice = 0; voice < 2; ++voice) {
            const double cents = voice == 0 ? 7.0 : -7.0;
            const Pan pan(voice == 0 ? -0.35 : 0.35);
            // 100 cents make a semitone, so note 57 plays at 57.07 on the left and 56.93 on the
            // right.
            const double dt = midi_to_hz(note + cents / 100.0) / rate;
            // Each voice has its own phase and filter state; the second starts a quarter cycle in.
            double phase = voice * 0.25, stage1 = 0.0, stage2 = 0.0;
            for (std::size_t i = first, stop = mix.end(at + length + 0.35); i < stop; ++i) {
                const std::size_t t = i - first;
                double env = gain;
                if (t < swell)
                    env *= static_cast<double>(t) / swell;
                if (t > hold)
                    env *= std::max(0.0, 1.0 - static_cast<double>(t - hold) / release);
                const double raw = voice == 0 ? saw(phase, dt) : 0.7 * square(phase, dt);
                stage1 += a * (raw - stage1);
                stage2 += a * (stage1 - stage2);
                mix.add(i, env * stage2, pan);
                phase += dt;
                if (phase >= 1.0)
                    phase -= 1.0;
            }
        }
    }
}

} // namespace

StereoTrack demo_music_render(int rate)
{
    StereoTrack track;
    track.rate = rate;
    const auto length = static_cast<std::size_t>(std::llround(kDemoMusicSeconds * rate));
    track.left.assign(length, 0.0f);
    track.right.assign(length, 0.0f);
    Mixer mix(track);
    Noise noise;

    // A minor, F, C, G: one chord per bar.
    static constexpr int kChords[4][3] = {{57, 60, 64}, {53, 57, 60}, {55, 60, 64}, {55, 59, 62}};
    static constexpr int kRoots[4] = {33, 29, 36, 31};
    // Semitones above the bar's root, one for each eighth: 12 is the octave, 7 the fifth. In the
    // first bar the third eighth is 33 + 12 = 45, or 110 Hz.
    static constexpr int kBassSteps[8] = {0, 0, 12, 0, 0, 7, 12, 0};

    // Rounded down: a remainder shorter than a bar gets no notes of its own.
    const int bars = static_cast<int>(kDemoMusicSeconds / kBar);
    for (int bar = 0; bar < bars; ++bar) {
        const double start = bar * kBar;
        // Decided by where the bar starts, so a bar lies wholly inside or outside the break.
        const bool in_break = start >= kDemoBreakStart && start < kDemoBreakEnd;
        const bool intro = bar < 2;
        const bool returned = start >= kDemoBreakEnd;
        const int step = bar % 4;

        // The break keeps only the pad, quieter and with a lower cutoff.
        if (in_break)
            chord(mix, start, kBar, kChords[step], 0.035, 900.0);
        else
            chord(mix, start, kBar, kChords[step], 0.06, 2400.0);

        if (in_break)
            continue;
        // Closed hats on every eighth, on every sixteenth once the groove returns.
        const int hat_steps = returned ? 16 : 8;
        for (int h = 0; h < hat_steps; ++h) {
            const double at = start + h * (kBar / hat_steps);
            // Converts h to sixteenths and accents the one halfway between beats: h = 1 of 8 and h
            // = 2 of 16 both give 2.
            const bool offbeat = (h * 16 / hat_steps) % 4 == 2;
            hat(mix, noise, at, offbeat ? 0.32 : 0.2, (h % 2) ? 0.25 : -0.25);
        }
        // The first two bars have just pad and hats.
        if (intro)
            continue;
        for (int beat = 0; beat < 4; ++beat) {
            kick(mix, start + beat * kBeat, 0.8);
            // The snare falls on the second and fourth beats, together with the kick.
            if (beat % 2 == 1)
                snare(mix, noise, start + beat * kBeat, 0.5);
        }
        // Each note sounds for 0.2 s of its 0.25 s slot, so its 0.02 s release ends before the
        // next one begins.
        for (int e = 0; e < 8; ++e)
            bass(mix, start + e * 2 * kSixteenth, 2 * kSixteenth * 0.8,
                 kRoots[step] + kBassSteps[e], 0.3);
    }

    // A short fade so the track does not end on a click.
    const std::size_t fade = static_cast<std::size_t>(rate) / 2;
    // Runs backwards from the last sample, which is multiplied by 0. The test against length
    // covers a track shorter than the fade.
    for (std::size_t k = 0; k < fade && k < length; ++k) {
        const float g = static_cast<float>(k) / static_cast<float>(fade);
        track.left[length - 1 - k] *= g;
        track.right[length - 1 - k] *= g;
    }

    // Measured after the fade and over both channels; one common scale keeps the stereo balance. A
    // peak of 1.78 would give a scale of 0.5.
    float peak = 0.0f;
    for (std::size_t i = 0; i < length; ++i)
        peak = std::max({peak, std::fabs(track.left[i]), std::fabs(track.right[i])});
    // A silent track is left alone, as it would otherwise divide by zero.
    if (peak > 0.0f) {
        const float scale = static_cast<float>(kPeak) / peak;
        for (std::size_t i = 0; i < length; ++i) {
            track.left[i] *= scale;
            track.right[i] *= scale;
        }
    }
    return track;
}

} // namespace kaleon_cli
