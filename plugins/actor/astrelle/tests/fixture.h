// An Astrelle instance driven through its own callbacks in a headless GL context: the host's
// plug-in handle comes from loading the actor (its library's copy of the callbacks is never
// called), the module state is the test executable's. One instance at a time, as in a process.
#ifndef ASTRELLE_TESTS_FIXTURE_H
#define ASTRELLE_TESTS_FIXTURE_H

#include "astrelle.h"
#include "tests/gl_context.h"

#include <kaleon/kaleon.hpp>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace astrelle::test {

constexpr int kRate = 44100;
constexpr int kFrameSamples = kRate / 50; // the nominal 50 frames per second

// A tone of 220 Hz with a decaying noise burst every `period` frames (0: no bursts), `gain`
// times as loud; or silence at gain 0.
class Track {
public:
    explicit Track(float gain = 0.6f, int period = 25, uint32_t seed = 7)
        : m_gain(gain), m_period(period), m_rng(seed)
    {
    }

    void next(KN::Audio& audio)
    {
        for (int i = 0; i < kFrameSamples; i++) {
            const double t = static_cast<double>(m_frame * kFrameSamples + i) / kRate;
            double v = 0.3 * std::sin(2 * M_PI * 220 * t);
            if (m_period > 0) {
                const double since = std::fmod(t, m_period / 50.0);
                v += 0.7 * std::exp(-25.0 * since) * (m_rng.get_float() * 2.0 - 1.0);
            }
            m_left[i] = m_right[i] = static_cast<float>(m_gain * v);
        }
        audio.push(m_left.data(), m_right.data(), kFrameSamples);
        m_frame++;
    }

private:
    float m_gain;
    int m_period;
    KN::RandomContext m_rng;
    std::vector<float> m_left = std::vector<float>(kFrameSamples);
    std::vector<float> m_right = std::vector<float>(kFrameSamples);
    long m_frame = 0;
};

class Instance {
public:
    Instance(int width, int height) : gl(width, height)
    {
        std::string error;
        holder = KN::Actor::load("astrelle", &error);
        if (holder)
            plugin = &holder->get_plugin();
        else
            load_error = error;
        audio.set_rate(kRate);
    }

    ~Instance() { cleanup(); }

    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    bool ready() const { return gl.ok() && plugin; }
    std::string why() const { return gl.ok() ? load_error : gl.error(); }

    // init, then the negotiated size as a resize event; false when init refused.
    bool start(uint32_t seed = 1)
    {
        kal_set_seed(seed);
        if (!kn_astrelle_init(plugin))
            return started = true, false;
        started = true;
        resize(gl.width(), gl.height());
        return true;
    }

    void resize(int width, int height)
    {
        KalEventQueue* queue = kal_event_queue_new();
        kal_event_queue_add_resize(queue, width, height);
        kn_astrelle_events(plugin, queue);
        kal_event_queue_free(queue);
    }

    void frame(Track& track)
    {
        track.next(audio);
        kn_astrelle_render(plugin, nullptr, &audio);
    }

    void cleanup()
    {
        if (started)
            kn_astrelle_cleanup(plugin);
        started = false;
    }

    // Shows scene `effect` from the next frame on, as a scene change would.
    static void switch_to(int effect)
    {
        general.effect = effect;
        general.changed = 1;
        too_long = 0;
    }

    std::vector<uint8_t> pixels() const { return gl.read_pixels(); }

    GlContext gl;
    KN::ActorPtr holder;
    KalPluginData* plugin = nullptr;
    KN::Audio audio;
    std::string load_error;
    bool started = false;
};

// Pixels whose colour is not black.
inline long lit_pixels(const std::vector<uint8_t>& rgba)
{
    long n = 0;
    for (size_t i = 0; i + 3 < rgba.size(); i += 4)
        n += (rgba[i] | rgba[i + 1] | rgba[i + 2]) != 0;
    return n;
}

} // namespace astrelle::test

#endif
