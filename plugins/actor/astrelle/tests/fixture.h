// An Astrelle instance driven through its own callbacks in the host's headless GL context: the
// host's plug-in handle comes from loading the actor (its library's copy of the callbacks is
// never called), the module state is the test executable's. One instance at a time, as in a
// process.
#ifndef ASTRELLE_TESTS_FIXTURE_H
#define ASTRELLE_TESTS_FIXTURE_H

#include "astrelle.h"
#include <kaleon/gl_context.hpp>
#include <kaleon/kaleon.hpp>

#include <zlib.h>

#include <climits>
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
    Instance(int width, int height) : width(width), height(height)
    {
        std::string error;
        gl = KN::GLContext::create(width, height, &get_plugin_info()->actor->video_options, &error);
        if (!gl || !gl->make_current()) {
            load_error = "no GL context: " + error;
            return;
        }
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

    bool ready() const { return gl && plugin; }
    const std::string& why() const { return load_error; }

    // init, then the negotiated size as a resize event; false when init refused.
    bool start(uint32_t seed = 1)
    {
        kal_set_seed(seed);
        if (!kn_astrelle_init(plugin))
            return started = true, false;
        started = true;
        resize(width, height);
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

    // The frame as the host reads it back: rows top to bottom, bytes blue, green, red, alpha.
    std::vector<uint8_t> pixels() const
    {
        KN::VideoPtr frame = KN::Video::create(width, height, KAL_VIDEO_DEPTH_32BIT);
        if (!frame || !gl->read_pixels(*frame))
            return {};
        const auto* p = static_cast<const uint8_t*>(frame->get_pixels());
        std::vector<uint8_t> out;
        for (int y = 0; y < height; y++)
            out.insert(out.end(), p + static_cast<size_t>(y) * static_cast<size_t>(frame->get_pitch()),
                       p + static_cast<size_t>(y) * static_cast<size_t>(frame->get_pitch()) +
                           static_cast<size_t>(width) * 4);
        return out;
    }

    int width, height;
    std::unique_ptr<KN::GLContext> gl;
    KN::ActorPtr holder;
    KalPluginData* plugin = nullptr;
    KN::Audio audio;
    std::string load_error;
    bool started = false;
};

// Pixels whose colour is not black.
inline long lit_pixels(const std::vector<uint8_t>& bgra)
{
    long n = 0;
    for (size_t i = 0; i + 3 < bgra.size(); i += 4)
        n += (bgra[i] | bgra[i + 1] | bgra[i + 2]) != 0;
    return n;
}

// CRC-32 of each frame's visible bytes, chained from frame to frame: one value covers every frame
// drawn so far.
inline uint32_t chain_checksum(uint32_t crc, const std::vector<uint8_t>& bgra)
{
    return static_cast<uint32_t>(crc32(crc, bgra.data(), static_cast<uInt>(bgra.size())));
}

// Golden frames of one scene: a new instance (seed 5) shows `scene` for `frames` frames of a
// beating tone with no beat-triggered change; the chained checksum is taken after each frame
// listed in `marks`. Empty when no instance could be made. `after_start` may change the
// instance's set-up before its first frame.
inline std::vector<uint32_t> scene_checksums(int scene, int width, int height,
                                             const std::vector<int>& marks,
                                             void (*after_start)() = nullptr)
{
    Instance inst(width, height);
    if (!inst.ready() || !inst.start(5))
        return {};
    if (after_start)
        after_start();
    general.beats_per_change = INT_MAX;
    Track track;
    Instance::switch_to(scene);
    std::vector<uint32_t> sums;
    uint32_t crc = 0;
    for (int f = 1; f <= marks.back(); f++) {
        inst.frame(track);
        crc = chain_checksum(crc, inst.pixels());
        for (int m : marks)
            if (m == f)
                sums.push_back(crc);
    }
    return sums;
}

// Golden frames of scene changes: one instance goes from every scene to every other (a, b for
// each ordered pair), `frames` frames a turn, so a scene meets the GL state each other scene
// leaves behind. The chained checksum is taken at the end of each first scene's row.
inline std::vector<uint32_t> sequence_checksums(int width, int height, int frames)
{
    Instance inst(width, height);
    if (!inst.ready() || !inst.start(5))
        return {};
    general.beats_per_change = INT_MAX;
    Track track;
    std::vector<uint32_t> sums;
    uint32_t crc = 0;
    for (int a = 0; a < kSceneCount; a++) {
        for (int b = 0; b < kSceneCount; b++) {
            if (b == a)
                continue;
            for (int scene : {a, b}) {
                Instance::switch_to(scene == 0 ? 9 : scene); // the Knot comes as 9

                for (int f = 0; f < frames; f++) {
                    inst.frame(track);
                    crc = chain_checksum(crc, inst.pixels());
                }
            }
        }
        sums.push_back(crc);
    }
    return sums;
}

} // namespace astrelle::test

#endif
