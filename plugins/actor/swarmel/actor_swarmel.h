// The Swarmel instance record and the host callbacks. The engine lives at module level, so the
// plug-in runs one live instance per process and refuses a second.
#pragma once

#include <kaleon/kaleon.h>

namespace swarmel {

/** Every Swarmel instance owns one of these; init allocates it zero-filled. */
struct SwarmelPrivate {
    int transparent_bars;
};

int kn_swarmel_init(KalPluginData* plugin);
void kn_swarmel_cleanup(KalPluginData* plugin);
int kn_swarmel_events(KalPluginData* plugin, KalEventQueue* events);
void kn_swarmel_requisition(KalPluginData* plugin, int* width, int* height);
KalPalette* kn_swarmel_palette(KalPluginData* plugin);
void kn_swarmel_render(KalPluginData* plugin, KalVideo* video, KalAudio* audio);

// The three spectrum rows a frame analyses (left, right, their mean), from the last 512
// samples of each channel, scaled by kSpectrumScale.
void swarmel_spectrum(KalAudio* audio, float spectrum[3][256]);

} // namespace swarmel
