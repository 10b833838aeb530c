/* actor_pimbly.h — the Pimbly actor's private record, callbacks and colour-mixing functions.
 *
 * An 8-bit surface is drawn by engine 0 alone. A 32-bit surface gets two independent 8-bit
 * pictures, each shown through its own palette: the first is copied onto the surface and the
 * second mixed over it by the compose function that the "color_mode" parameter selects.
 */
#ifndef PIMBLY_ACTOR_PIMBLY_H
#define PIMBLY_ACTOR_PIMBLY_H

#include "pimbly.h"

#include <kaleon/kaleon.h>

struct PimblyPrivate {
    PimblyEngine engine[2]; /* engine 0: the 8-bit picture or the lower layer; 1: upper layer */
    int color_mode;
    KalVideoComposeFunc compose;
    /* The engines' 8-bit pictures when they cannot draw straight into the target; kept from
     * frame to frame because each frame fades and blurs the previous one. */
    KalVideo* layer[2];
};

extern "C" const int __kn_plugin_kaleon_api_version;
extern "C" const KalPluginInfo* get_plugin_info(void);

int act_pimbly_init(KalPluginData* plugin);
void act_pimbly_cleanup(KalPluginData* plugin);
int act_pimbly_events(KalPluginData* plugin, KalEventQueue* events);
void act_pimbly_requisition(KalPluginData* plugin, int* width, int* height);
KalPalette* act_pimbly_palette(KalPluginData* plugin);
void act_pimbly_render(KalPluginData* plugin, KalVideo* video, KalAudio* audio);

/* Fills the engine's samples and spectra from the host audio: 512 samples of left, right and
 * their mean, 256 spectrum bins of left and right, 4 of the mean. */
void pimbly_fetch_audio(KalAudio* audio, PimblyEngine* engine);

/* Mixing functions for a custom blit: bytes 0, 1, 2 of each 32-bit destination pixel are
 * combined with the source's, byte 3 is left alone. */
void compose_blend1_32_c(KalVideo* dest, KalVideo* src);
void compose_blend2_32_c(KalVideo* dest, KalVideo* src);
void compose_blend3_32_c(KalVideo* dest, KalVideo* src);
void compose_blend4_32_c(KalVideo* dest, KalVideo* src);
void compose_blend5_32_c(KalVideo* dest, KalVideo* src);

/* The mixing function of a "color_mode" value: 0, 2, 3, 4 pick blend 1, 3, 4, 5; any other
 * value blend 2. */
KalVideoComposeFunc pimbly_compose_for_mode(int color_mode);

#endif /* PIMBLY_ACTOR_PIMBLY_H */
