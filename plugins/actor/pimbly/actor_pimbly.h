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

/* The two-layer picture in one pass: width pixels of dest from the lower and upper layers'
 * indices through their colour tables, mixed as "color_mode" picks; the bytes a copy of the
 * lower layer and a blit of the upper one with the mode's compose function would give. */
using PimblyMixRow = void (*)(uint8_t* dest, const uint8_t* lower, const uint8_t* upper,
                              int width, const uint32_t* lut_lower, const uint32_t* lut_upper);
/* One pixel at a time, as defined. */
PimblyMixRow pimbly_mix_row_reference(int color_mode);
/* Eight pixels at a time with AVX2; the same bytes. Null where the processor lacks AVX2. */
PimblyMixRow pimbly_mix_row_avx2(int color_mode);
/* The fastest kernel this processor runs. */
PimblyMixRow pimbly_mix_row(int color_mode);

/* A palette as 32-bit pixels 0xffRRGGBB, as the host converts 8-bit pictures: entries past the
 * palette's end are black, no palette gives the grey ramp. */
void pimbly_palette_lut(KalPalette* palette, uint32_t lut[256]);
/* Mixes the 8-bit lower and upper layers into a 32-bit dest over the area all three share,
 * rows in bands over the cores. False, touching nothing, unless dest is 32-bit and both
 * layers 8-bit. */
bool pimbly_mix_layers(KalVideo* dest, KalVideo* lower, KalVideo* upper,
                       const uint32_t lut_lower[256], const uint32_t lut_upper[256],
                       int color_mode);

#endif /* PIMBLY_ACTOR_PIMBLY_H */
