/* tundral.cpp — the Tundral actor's callbacks and descriptor.
 *
 * An 8-bit actor: the host negotiates a size (multiples of 4, at least 32 by 32), delivers a
 * resize event, then each render draws one frame into the surface and palette returns the
 * colours to show it with. The private record and the renderer are in tundral.h.
 */
#include "tundral.h"

// Rounds each side down to a multiple of 4 in at most three steps, then raises it to 32 if it is
// smaller: 35 by 31 becomes 32 by 28 and then 32 by 32. Zero and negative sizes also end at 32.
void act_tundral_requisition(KalPluginData* /*plugin*/, int* width, int* height)
{
    int w = *width;
    int h = *height;
    while (w % 4 != 0)
        w--;
    while (h % 4 != 0)
        h--;
    *width = w < 32 ? 32 : w;
    *height = h < 32 ? 32 : h;
}

int act_tundral_init(KalPluginData* plugin)
{
    auto* priv = static_cast<TundralPrivate*>(kal_mem_malloc0(sizeof(TundralPrivate)));
    kal_plugin_set_private(plugin, priv);
    priv->random_context = kal_plugin_get_random_context(plugin);

    // This is the smallest size the requisition gives. It must be set before the renderer starts,
    // because the images are sized by it, and it holds until a resize arrives.
    priv->width = 32;
    priv->height = 32;
    priv->palette = kal_palette_new(256);

    _tund_init_renderer(priv);
    _tund_load_random_effect(priv, &priv->effect);

    /* old_scheme is still 0, so weight 256 writes the new scheme unblended. */
    priv->new_scheme = kal_random_context_int_range(priv->random_context, 0, 4);
    _tund_change_color(priv, priv->old_scheme, priv->new_scheme, 256);
    // The scheme just written becomes the one to fade from, and a fresh draw gives the one to fade
    // to.
    priv->old_scheme = priv->new_scheme;
    priv->new_scheme = kal_random_context_int_range(priv->random_context, 0, 4);
    return 1;
}

void act_tundral_cleanup(KalPluginData* plugin)
{
    // The record is freed last, since it holds the pointers that the two calls before it need.
    // random_context is left alone because the host owns it.
    auto* priv = static_cast<TundralPrivate*>(kal_plugin_get_private(plugin));
    _tund_close_renderer(priv);
    kal_palette_free(priv->palette);
    kal_mem_free(priv);
}

int act_tundral_events(KalPluginData* plugin, KalEventQueue* events)
{
    auto* priv = static_cast<TundralPrivate*>(kal_plugin_get_private(plugin));
    KalEvent event;
    // The queue is drained, other events are dropped, and after several resizes the last one
    // decides the size. The renderer is closed and started again because the length of its images
    // follows width and height.
    while (kal_event_queue_poll(events, &event)) {
        if (event.type != KAL_EVENT_RESIZE)
            continue;
        priv->width = event.event.resize.width;
        priv->height = event.event.resize.height;
        _tund_close_renderer(priv);
        _tund_init_renderer(priv);
    }
    return 1;
}

KalPalette* act_tundral_palette(KalPluginData* plugin)
{
    auto* priv = static_cast<TundralPrivate*>(kal_plugin_get_private(plugin));
    return priv->palette;
}

void act_tundral_render(KalPluginData* plugin, KalVideo* video, KalAudio* audio)
{
    auto* priv = static_cast<TundralPrivate*>(kal_plugin_get_private(plugin));
    const size_t channel_bytes = TUNDRAL_PCM_SAMPLES * sizeof(float);

    // The wrappers let the samples land straight in the record: left in floats 0 to 511 of pcm,
    // right in 512 to 1023. That memory is part of the record, so dropping the wrappers must not
    // free it.
    KalBuffer* left = kal_buffer_new_wrap_data(priv->pcm, channel_bytes, 0);
    KalBuffer* right = kal_buffer_new_wrap_data(priv->pcm + TUNDRAL_PCM_SAMPLES, channel_bytes, 0);
    kal_audio_get_sample(audio, left, KAL_AUDIO_CHANNEL_LEFT);
    kal_audio_get_sample(audio, right, KAL_AUDIO_CHANNEL_RIGHT);
    kal_buffer_unref(left);
    kal_buffer_unref(right);

    _tund_renderer(priv);
    _tund_display(priv, static_cast<uint8_t*>(kal_video_get_pixels(video)),
                  kal_video_get_width(video), kal_video_get_height(video),
                  kal_video_get_pitch(video));
}

namespace {

// Entries are matched by position, so they must keep the order of the members of
// KalActorCallbacks.
const KalActorCallbacks tundral_actor = {
    act_tundral_requisition,
    act_tundral_palette,
    act_tundral_render,
    nullptr,
    {KAL_VIDEO_DEPTH_8BIT, {}},
};

const KalPluginInfo tundral_info = {
    KAL_PLUGIN_KIND_ACTOR,
    "tundral",
    "Tundral",
    "The kaleon developers",
    "0.5",
    "Waveforms and curves swept through swirling displacement fields",
    "Tundral smears its previous picture through one of seven zoom, swirl and ripple fields, "
    "fading it a little every frame, and draws the music's waveform and two slowly turning "
    "curves on top. Every 500 frames it picks another of 29 preset looks, and every 100 frames "
    "it fades towards another of five colour schemes.",
    KAL_PLUGIN_LICENSE_GPL,
    nullptr,
    act_tundral_init,
    act_tundral_cleanup,
    act_tundral_events,
    nullptr,
    {&tundral_actor},
};

} // namespace

// A const at namespace scope has internal linkage in C++ by default; extern "C" exports it under
// its plain, unmangled name.
extern "C" KAL_PLUGIN_EXPORT const int __kn_plugin_kaleon_api_version = KAL_PLUGIN_API_VERSION;

extern "C" KAL_PLUGIN_EXPORT const KalPluginInfo* get_plugin_info(void)
{
    return &tundral_info;
}
