// The four sliding transitions share one kernel: the first picture moves out in the given
// direction while the second moves in behind it. At progress 0 the result is exactly the
// first picture, at progress 1 exactly the second.
#ifndef KALEON_MORPH_SLIDE_HPP
#define KALEON_MORPH_SLIDE_HPP

#include <kaleon/kaleon.h>

enum class SlideDirection { Up, Down, Left, Right };

// Rows (Up, Down) or columns (Left, Right) of the second picture shown at this progress.
int slide_offset(float progress, int extent);

void slide_apply(SlideDirection direction, float progress, KalVideo* dest, KalVideo* src1,
                 KalVideo* src2);

// An 8-bit result shows one palette: the first picture's until half way, then the second's.
void slide_palette(float progress, KalPalette* dest, KalVideo* src1, KalVideo* src2);

// Declares the descriptor and entry points of one sliding transition.
#define KALEON_SLIDE_MORPH(NAME, DISPLAY, DIRECTION)                                             \
    namespace {                                                                                  \
    int morph_init(KalPluginData*) { return 1; }                                                 \
    void morph_cleanup(KalPluginData*) {}                                                        \
    int morph_events(KalPluginData* plugin, KalEventQueue* events)                               \
    {                                                                                            \
        (void)plugin;                                                                            \
        KalEvent event;                                                                          \
        while (kal_event_queue_poll(events, &event)) {                                           \
        }                                                                                        \
        return 1;                                                                                \
    }                                                                                            \
    void morph_palette(KalPluginData*, float progress, KalAudio*, KalPalette* dest,              \
                       KalVideo* src1, KalVideo* src2)                                           \
    {                                                                                            \
        slide_palette(progress, dest, src1, src2);                                               \
    }                                                                                            \
    void morph_apply(KalPluginData*, float progress, KalAudio*, KalVideo* dest, KalVideo* src1,  \
                     KalVideo* src2)                                                             \
    {                                                                                            \
        slide_apply(DIRECTION, progress, dest, src1, src2);                                      \
    }                                                                                            \
    const KalMorphCallbacks morph_callbacks = {                                                  \
        morph_palette, morph_apply, nullptr, {static_cast<KalVideoDepth>(KAL_VIDEO_DEPTH_8BIT | KAL_VIDEO_DEPTH_16BIT | KAL_VIDEO_DEPTH_24BIT | KAL_VIDEO_DEPTH_32BIT), {}}};                         \
    const KalPluginInfo morph_info = {                                                           \
        KAL_PLUGIN_KIND_MORPH, NAME, DISPLAY, "The kaleon developers", "0.5",                    \
        "Slides the first picture out as the second comes in",                                   \
        "The first picture moves out of the frame while the second takes its place.",            \
        KAL_PLUGIN_LICENSE_LGPL, nullptr, morph_init, morph_cleanup, morph_events, nullptr,      \
        {.morph = &morph_callbacks}};                                                            \
    }                                                                                            \
    extern "C" KAL_PLUGIN_EXPORT const int __kn_plugin_kaleon_api_version =                      \
        KAL_PLUGIN_API_VERSION;                                                                  \
    extern "C" KAL_PLUGIN_EXPORT const KalPluginInfo* get_plugin_info(void) { return &morph_info; }

#endif
