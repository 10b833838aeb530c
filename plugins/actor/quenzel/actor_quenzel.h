// The Quenzel instance record and the host callbacks. Everything else Quenzel keeps lives at
// module level, so one live instance per process is supported.
#pragma once

#include <kaleon/kaleon.h>

#include <cstdint>

namespace quenzel {

/** Every Quenzel instance owns one of these; init allocates it zero-filled. */
struct QuenzelPrivate {
    int genmap_pending;    // a colour setting changed in this event batch
    KalPalette* palette;   // the 256 colours handed to the host
    unsigned char* image;  // the finished picture of the last frame (not owned)
    KalBuffer* pcm;        // 512 mixed float samples, owned
    KalPluginData* plugin; // the host's handle, not owned
    // Geometry of image: the render callback copies it row by row into the surface.
    int image_width;
    int image_height;
    int image_bpl;
};

void act_quenzel_requisition(KalPluginData* plugin, int* width, int* height);
KalPalette* act_quenzel_palette(KalPluginData* plugin);
void act_quenzel_render(KalPluginData* plugin, KalVideo* video, KalAudio* audio);
int act_quenzel_events(KalPluginData* plugin, KalEventQueue* events);
int act_quenzel_init(KalPluginData* plugin);
void act_quenzel_cleanup(KalPluginData* plugin);

// A float sample in [-1, 1] as the 16-bit sample the pipeline works on: scaled by 32767 in
// single precision, truncated, low 16 bits kept (no saturation).
int16_t quenzel_sample(float f);

} // namespace quenzel
