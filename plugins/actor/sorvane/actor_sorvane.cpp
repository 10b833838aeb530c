// The sorvane actor: particles thrown by swirls over a rippling reflection, coloured through a
// slowly cycling palette. This file holds the host callbacks; the simulation is in sorvane.cpp and
// the palette cycler in palette.cpp.
#include "actor_sorvane.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>

#include <kaleon/parallel.hpp>

#include "palette.h"
#include "sorvane.h"

namespace {

// Every instance owns one of these; init attaches it to the plug-in handle.
struct SorvanePrivate {
    KN::Time lastTime;
    KN::Palette palette{256};
    std::unique_ptr<Sorvane> sorvane;
    std::unique_ptr<PaletteCycler> cycler;
    TimedLevel level{};
    KN::RandomContext* rng = nullptr; // the instance's context, owned by the host
    bool sizeMismatchLogged = false;
};

// Maps a normalised magnitude (the host's -70..0 dB scale, 0..1) onto a whole level byte. With
// no further gain the beat detector already fires on about every second beat of real music and
// no bin pins at 255 (measured with measure_actor_sorvane; see docs/spectrum.md).
constexpr float spectrumToLevel = 255.0f;

} // namespace

uint32_t elapsedMilliseconds(const KN::Time& from, const KN::Time& to)
{
    int64_t seconds = to.sec - from.sec;
    int64_t nanoseconds = to.nsec - from.nsec;
    if (nanoseconds < 0) {
        --seconds;
        nanoseconds += 1000000000;
    }
    const int64_t ms = seconds * 1000 + nanoseconds / 1000000;
    return ms > 0 ? static_cast<uint32_t>(ms) : 0;
}

void fillLevelSpectrum(TimedLevel& level, const float* left, const float* right)
{
    std::fill(&level.spectrum[0][0], &level.spectrum[0][0] + sizeof level.spectrum, 0);
    const float* channels[2] = {left, right};
    // The host bins span 0 to half the sample rate; spreading each over two level bins keeps that
    // span, so the detector's bins 50..249 watch about 2 to 11 kHz at 44.1 kHz.
    constexpr int stretch = 512 / sorvaneSpectrumBins;
    for (int c = 0; c < 2; ++c) {
        for (int j = 0; j < 512; ++j) {
            const float value = channels[c][j / stretch] * spectrumToLevel;
            level.spectrum[c][j] = static_cast<unsigned char>(
                std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 255.0f));
        }
    }
}

namespace {

SorvanePrivate* getPrivate(KalPluginData* plugin)
{
    return static_cast<SorvanePrivate*>(kal_plugin_get_private(plugin));
}

// A fresh simulation and palette: every resize starts the animation over.
void startOver(SorvanePrivate& priv)
{
    priv.sorvane.reset();
    priv.cycler.reset();
    priv.sorvane = std::make_unique<Sorvane>(*priv.rng);
    priv.cycler = std::make_unique<PaletteCycler>(paletteTable, paletteTableRows, *priv.rng);
    priv.level.stateCode = 9;
    priv.level.timeMs = 0;
    priv.level.lastBeatMs = 0;
}

// Hands the picture to the host upside down, so the water strip is shown at the bottom.
void present(SorvanePrivate& priv, KN::Video& video)
{
    const Sorvane& sorvane = *priv.sorvane;
    if (!sorvane.hasSurface())
        return;
    if (video.get_width() != sorvane.getWidth() || video.get_height() != sorvane.getHeight()
        || video.get_depth() != KAL_VIDEO_DEPTH_8BIT) {
        if (!priv.sizeMismatchLogged) {
            kal_log(KAL_LOG_WARNING,
                    "sorvane: target surface %dx%d (depth %d) does not match the %dx%d 8-bit "
                    "picture; frame not drawn",
                    video.get_width(), video.get_height(), static_cast<int>(video.get_depth()),
                    sorvane.getWidth(), sorvane.getHeight());
            priv.sizeMismatchLogged = true;
        }
        return;
    }
    // Row y of the surface is row height - 1 - y of the picture; the rows are copied in bands
    // on every core, as at 3840 x 2160 one core's copy takes a millisecond.
    auto* pixels = static_cast<unsigned char*>(video.get_pixels());
    if (!pixels)
        return;
    const int width = sorvane.getWidth();
    const int height = sorvane.getHeight();
    const unsigned char* image = sorvane.getImage();
    const std::ptrdiff_t pitch = video.get_pitch();
    KN::parallel_bands(height, std::max(32, (1 << 18) / width), [&](int begin, int end) {
        for (int y = begin; y < end; ++y)
            std::memcpy(pixels + y * pitch,
                        image + static_cast<std::ptrdiff_t>(height - 1 - y) * width,
                        static_cast<size_t>(width));
    });
}

int kn_sorvane_init(KalPluginData* plugin)
{
    auto* priv = new SorvanePrivate();
    kal_plugin_set_private(plugin, priv);
    priv->rng = kal_plugin_get_random_context(plugin);
    if (!priv->rng)
        priv->rng = kal_get_rng();
    startOver(*priv);
    priv->lastTime = KN::Time::now();
    return 1;
}

void kn_sorvane_cleanup(KalPluginData* plugin)
{
    delete getPrivate(plugin);
}

int kn_sorvane_events(KalPluginData* plugin, KalEventQueue* events)
{
    SorvanePrivate& priv = *getPrivate(plugin);
    KalEvent event;
    while (kal_event_queue_poll(events, &event)) {
        if (event.type != KAL_EVENT_RESIZE)
            continue;
        const int width = event.event.resize.width;
        const int height = event.event.resize.height;
        startOver(priv);
        priv.sizeMismatchLogged = false;
        if (!priv.sorvane->setUpSurface(width, height))
            kal_log(KAL_LOG_WARNING, "sorvane: cannot set up a %dx%d picture; nothing is drawn",
                    width, height);
    }
    return 1;
}

void kn_sorvane_requisition(KalPluginData*, int* width, int* height)
{
    int w = *width;
    w -= ((w % 4) + 4) % 4;
    *width = std::max(w, 32);
    *height = std::max(*height, 32);
}

KalPalette* kn_sorvane_palette(KalPluginData* plugin)
{
    SorvanePrivate& priv = *getPrivate(plugin);
    priv.cycler->updateKalPalette(&priv.palette);
    return &priv.palette;
}

void kn_sorvane_render(KalPluginData* plugin, KalVideo* video, KalAudio* audio)
{
    SorvanePrivate& priv = *getPrivate(plugin);

    float samples[sorvaneSpectrumBins] = {};
    float left[sorvaneSpectrumBins] = {};
    float right[sorvaneSpectrumBins] = {};
    KN::BufferPtr sampleBuffer = KN::Buffer::create();
    KN::BufferPtr spectrumBuffer = KN::Buffer::create();
    sampleBuffer->set(samples, sizeof samples);
    audio->get_sample(*sampleBuffer, KAL_AUDIO_CHANNEL_LEFT);
    spectrumBuffer->set(left, sizeof left);
    KN::Audio::get_spectrum_for_sample(*spectrumBuffer, *sampleBuffer, true);
    audio->get_sample(*sampleBuffer, KAL_AUDIO_CHANNEL_RIGHT);
    spectrumBuffer->set(right, sizeof right);
    KN::Audio::get_spectrum_for_sample(*spectrumBuffer, *sampleBuffer, true);

    const KN::Time now = KN::Time::now();
    priv.level.timeMs += elapsedMilliseconds(priv.lastTime, now);
    priv.lastTime = now;

    fillLevelSpectrum(priv.level, left, right);
    priv.sorvane->update(&priv.level);
    priv.cycler->update(&priv.level);
    present(priv, *video);
}

const KalActorCallbacks actorCallbacks = {
    kn_sorvane_requisition,
    kn_sorvane_palette,
    kn_sorvane_render,
    nullptr,
    {KAL_VIDEO_DEPTH_8BIT, {}},
};

const KalPluginInfo pluginInfo = {
    KAL_PLUGIN_KIND_ACTOR,
    "sorvane",
    "kaleon sorvane plugin",
    "The kaleon developers",
    "0.1",
    "Kaleon sorvane plugin",
    "This plugin adds support for the neat sorvane plugin",
    KAL_PLUGIN_LICENSE_GPL,
    nullptr,
    kn_sorvane_init,
    kn_sorvane_cleanup,
    kn_sorvane_events,
    nullptr,
    {&actorCallbacks},
};

} // namespace

extern "C" KAL_PLUGIN_EXPORT const int __kn_plugin_kaleon_api_version = KAL_PLUGIN_API_VERSION;

extern "C" KAL_PLUGIN_EXPORT const KalPluginInfo* get_plugin_info(void)
{
    return &pluginInfo;
}
