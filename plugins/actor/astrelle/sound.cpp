// Per-frame sound analysis: 16-bit samples for the threads, a 16-band waterfall for the spectrum
// scene, a loudness history with its beat test, the scene switching it drives, and the level the
// knot morphs by.
#include "astrelle.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace astrelle {

// Turns each frame's audio into the values the scenes draw from and decides when the scene
// changes. astrelle_sound fetches samples and spectrum and hands them to astrelle_analyse, which
// updates the waterfall, compares loudness with its running average to find beats, and writes the
// effect, the changed flag and the level through point_general. Averages, history and counters
// carry over between calls and count in calls, so it is meant to run once per frame.
int16_t pcm_data[512];
float heights[16][16];
float scale;
int loudness;
int aged;
int elapsed;
int prevbeat;
int beatbase;
int beathistory[100];
int beat;
unsigned beat_compteur;
int too_long;

const int band_edges[17] = {0, 1, 2, 3, 5, 7, 10, 14, 20, 28, 40, 54, 74, 101, 137, 187, 255};

namespace {

// (int)v truncating toward zero, saturated so that no input can make the conversion undefined.
int trunc_int(double v)
{
    // NaN is the one value unequal to itself; it would fail both range tests below and reach the
    // cast.
    if (!(v == v))
        return 0;
    if (v >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (v <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

} // namespace

void astrelle_sound_reset()
{
    std::fill(&pcm_data[0], &pcm_data[0] + 512, 0);
    std::fill(&heights[0][0], &heights[0][0] + 256, 0.0f);
    scale = 0;
    loudness = aged = elapsed = prevbeat = beatbase = 0;
    std::fill(beathistory, beathistory + 100, 0);
    beat = 0;
    beat_compteur = 0;
    too_long = 0;
}

int random_effect()
{
    unsigned total = 0;
    for (const Effect& e : my_effect)
        total += static_cast<unsigned>(e.weight);
    if (total == 0)
        return point_general->effect;
    const uint32_t r = kal_random_context_int(kal_get_rng()) % (total * 100);
    uint32_t running = 0;
    for (int i = 0; i < kSceneCount; i++) {
        // If scene 0 weighs 1, scene 1 weighs 3 and the rest 0, r runs from 0 to 399: up to 100
        // picks scene 0, anything above picks scene 1.
        running += static_cast<uint32_t>(my_effect[i].weight) * 100;
        if (running >= r)
            return i == 0 ? 9 : i; // the dispatcher turns 9 into the Knot and prepares its image
    }
    return kSceneCount - 1;
}

void astrelle_analyse(const float* samples, const float* host_spectrum)
{
    float spectrum[256];
    for (int b = 0; b < 256; b++)
        spectrum[b] = host_spectrum[b] * kSpectrumScale;

    for (int i = 0; i < 512; i++)
        pcm_data[i] = static_cast<int16_t>(
            static_cast<uint16_t>(trunc_int(static_cast<double>(samples[i] * 32767.0f))));

    // Oldest row first, so each row is copied before it is overwritten; row 0 is then free for
    // this frame.
    for (int r = 15; r > 0; r--)
        std::copy(heights[r - 1], heights[r - 1] + 16, heights[r]);

    for (int i = 0; i < 16; i++) {
        const int lo = band_edges[i];
        const int hi = band_edges[i + 1];
        int y = 0;
        for (int b = lo; b < hi; b++)
            if (spectrum[b] > static_cast<float>(y))
                y = trunc_int(spectrum[b]);
        // Uses the full peak, so it must precede the shift below. loudness is not cleared first:
        // last frame's value stays in the sum and counts for 1/64.
        loudness += (y / (hi - lo + 1)) * (std::abs(8 - i) + 8) * (i + 4);
        y >>= 7;
        heights[0][i] = y > 0 ? static_cast<float>(static_cast<double>(scale) * std::log(y)) : 0.0f;
    }
    loudness /= 64;

    aged = (aged * 7 + loudness) >> 3;
    elapsed++;
    if (aged < 2000 || elapsed > 100) {
        elapsed = 0;
        kal_mem_set(beathistory, 0, sizeof beathistory);
    }
    const int h = (beatbase + elapsed) % 100;
    beathistory[h] = loudness - aged;

    beat = 0;
    // Together these allow a beat only 16 to 50 frames after the last beat or restart, and only
    // when loudness exceeds the average by more than a quarter.
    if (elapsed > 15 && aged > 2000 && static_cast<int64_t>(loudness) * 4 > static_cast<int64_t>(aged) * 5 &&
        100 / elapsed >= 2) {
        const int n = 100 / elapsed;
        int sum = loudness - aged;
        int t = h;
        // Adds the deviations one, two or more intervals back, so a steady rhythm scores higher.
        // With elapsed = 20, n is 5 and three earlier entries are added.
        for (int k = std::min(n - 2, 4); k > 0; k--) {
            t = (t + 100 - elapsed) % 100;
            sum += beathistory[t];
        }
        const int base = sum * elapsed / 100;
        const int d = std::abs(elapsed - prevbeat);
        // An interval close to the previous one passes more easily. With aged = 4000 and base =
        // 600, an equal interval gives 5400 and is a beat; one differing by 20 gives 3600 and is
        // not.
        const int threshold = d <= 5 ? (9 - d / 2) * base : 6 * base;
        if (aged < threshold) {
            prevbeat = elapsed;
            beatbase = h;
            elapsed = 0;
            beat = 1;
        }
    }

    General* g = point_general;
    too_long++;
    if (too_long > 1000) {
        too_long = 0;
        g->effect = random_effect();
        g->changed = 1;
    }
    if (beat == 1) {
        // With beats_per_change 4, a fresh count switches on the fifth beat and then on every
        // fourth, as it restarts at 1. A setting of 0 wraps to the largest unsigned value, so
        // beats never switch.
        if (beat_compteur > static_cast<unsigned>(g->beats_per_change - 1)) {
            g->effect = random_effect();
            g->changed = 1;
            too_long = 0;
            beat_compteur = 1;
        } else {
            beat_compteur++;
        }
    }

    float sum = 0;
    for (int j = 0; j < 256; j++) {
        // 46340 is the largest integer whose square fits in an int.
        const int v = std::clamp(trunc_int(static_cast<double>(spectrum[j]) * 0.0625), -46340, 46340);
        sum += static_cast<float>(v * v);
    }
    // Silence gives 6 * 1.2 = 7.2, so the knot keeps morphing without sound.
    g->level = std::min(10.0f, ((sum * 0x1p-16f) * 0x1p-8f * 256.0f + 6.0f) * 1.2f);
}

void astrelle_sound(AstrellePrivate* priv, KalAudio* audio)
{
    kal_audio_get_sample_mixed_simple(audio, priv->pcm_buffer, 2, "left", "right");
    float spectrum[256];
    KalBuffer* wrapper = kal_buffer_new_wrap_data(spectrum, sizeof spectrum, 0);
    kal_audio_get_spectrum_for_sample(wrapper, priv->pcm_buffer, 0);
    kal_buffer_unref(wrapper);
    astrelle_analyse(static_cast<const float*>(kal_buffer_get_data(priv->pcm_buffer)), spectrum);
}

} // namespace astrelle
