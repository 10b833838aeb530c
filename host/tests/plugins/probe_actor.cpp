// A tiny actor for the host's tests. It reports every callback through the host log (severity
// DEBUG, message "probe: ..."), so a test that installs a log handler sees the exact order.
// Compile definitions turn it into the broken variants the loader must refuse. Built as C++17
// with warnings as errors: both public headers must serve a plug-in built that way.
#include <kaleon/kaleon.hpp>

#include <cstdint>
#include <cstring>

#ifndef PROBE_NAME
#define PROBE_NAME "probe"
#endif
// The name the descriptor claims; differs from the file's name in the misnamed variant.
#ifndef PROBE_CLAIMS
#define PROBE_CLAIMS PROBE_NAME
#endif
#ifndef PROBE_VERSION
#define PROBE_VERSION KAL_PLUGIN_API_VERSION
#endif
// The depths the probe declares; the variants that offer nothing usable must be refused.
#ifndef PROBE_DEPTH
#define PROBE_DEPTH KAL_VIDEO_DEPTH_8BIT
#endif

namespace {

struct ProbePrivate {
    KalPalette* palette;
    int frame;
};

#define PROBE_LOG(...) kal_log(KAL_LOG_DEBUG, "probe: " __VA_ARGS__)

int probe_init(KalPluginData* plugin)
{
    PROBE_LOG("init");
    auto* priv = static_cast<ProbePrivate*>(kal_mem_malloc0(sizeof(ProbePrivate)));
    kal_plugin_set_private(plugin, priv);
#ifdef PROBE_INIT_FAILS
    // The record stays attached, palette null: cleanup must release it.
    return 0;
#endif
    priv->palette = kal_palette_new(256);
    KalColor* colors = kal_palette_get_colors(priv->palette);
    for (int i = 0; i < 256; ++i)
        colors[i] = KalColor{static_cast<uint8_t>(i), 10, static_cast<uint8_t>(255 - i), 0};
    const float speed = 0.5f;
    kal_param_list_add_many(kal_plugin_get_params(plugin),
                            kal_param_new("level", "A bounded integer", KAL_PARAM_TYPE_INTEGER,
                                          KAL_PARAM_DEFAULT_INT(3),
                                          kal_param_in_range(KAL_PARAM_TYPE_INTEGER, 0, 10)),
                            kal_param_new("speed", "A float", KAL_PARAM_TYPE_FLOAT, &speed,
                                          nullptr),
                            nullptr);
    return 1;
}

void probe_cleanup(KalPluginData* plugin)
{
    PROBE_LOG("cleanup");
    auto* priv = static_cast<ProbePrivate*>(kal_plugin_get_private(plugin));
    kal_palette_free(priv->palette);
    kal_mem_free(priv);
}

int probe_events(KalPluginData* plugin, KalEventQueue* events)
{
    PROBE_LOG("events");
    KalEvent ev;
    while (kal_event_queue_poll(events, &ev)) {
        switch (ev.type) {
        case KAL_EVENT_RESIZE:
            PROBE_LOG("resize %dx%d", ev.event.resize.width, ev.event.resize.height);
            break;
        case KAL_EVENT_PARAM: {
            char value[64];
            kal_param_value_to_string(ev.event.param.param, value, sizeof value);
            PROBE_LOG("param %s=%s", kal_param_get_name(ev.event.param.param), value);
            break;
        }
        case KAL_EVENT_NEWSONG:
            PROBE_LOG("newsong %s", kal_songinfo_get_song(ev.event.newsong.songinfo));
            break;
        default:
            PROBE_LOG("event %d", ev.type);
            break;
        }
    }
    (void)plugin;
    return 1;
}

// Width down to a multiple of 4, both at least 32.
void probe_requisition(KalPluginData*, int* width, int* height)
{
    PROBE_LOG("requisition %dx%d", *width, *height);
    *width -= *width % 4;
    if (*width < 32)
        *width = 32;
    if (*height < 32)
        *height = 32;
}

KalPalette* probe_palette(KalPluginData* plugin)
{
    PROBE_LOG("palette");
    return static_cast<ProbePrivate*>(kal_plugin_get_private(plugin))->palette;
}

#ifndef PROBE_NO_RENDER
// Pixel (x, y) gets index (x + 2·y + frame) mod 256 (one byte per pixel at 8 bits).
void probe_render(KalPluginData* plugin, KalVideo* video, KalAudio*)
{
    auto* priv = static_cast<ProbePrivate*>(kal_plugin_get_private(plugin));
    const int w = kal_video_get_width(video), h = kal_video_get_height(video);
    PROBE_LOG("render %dx%d depth %d", w, h, kal_video_get_depth(video));
    auto* pixels = static_cast<uint8_t*>(kal_video_get_pixels(video));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pixels[y * kal_video_get_pitch(video) + x] = static_cast<uint8_t>(x + 2 * y + priv->frame);
    ++priv->frame;
}
#endif

const KalActorCallbacks probe_actor = {
    probe_requisition,
    probe_palette,
#ifdef PROBE_NO_RENDER
    nullptr,
#else
    probe_render,
#endif
    nullptr,
    {PROBE_DEPTH, {}},
};

const KalPluginInfo probe_info = {
    KAL_PLUGIN_KIND_ACTOR, PROBE_CLAIMS, "Probe", "The kaleon developers", "0.5",
    "Records the host's calls", "An actor for the host's own tests.", KAL_PLUGIN_LICENSE_GPL,
    nullptr, probe_init, probe_cleanup, probe_events, nullptr, {&probe_actor},
};

} // namespace

extern "C" KAL_PLUGIN_EXPORT const int __kn_plugin_kaleon_api_version = PROBE_VERSION;

#ifndef PROBE_NO_INFO
extern "C" KAL_PLUGIN_EXPORT const KalPluginInfo* get_plugin_info(void)
{
    return &probe_info;
}
#endif
