/* The probe as a plug-in author writing C would: built as C11 with -Wall -Wextra -Werror
 * -pedantic, so the public header stays usable from portable C. It fills a 32-bit frame with
 * one colour taken from its parameter and reports its calls like the C++ probe. */
#include <kaleon/kaleon.h>

#include <stdint.h>

/* Fills each frame with a single colour. Init hangs a zeroed record on the plug-in, the event
   callback copies the size and colour into it, and render takes its bounds and colour from there,
   so events must be handled before a frame is drawn. Until a resize arrives both sides are 0 and
   render writes no pixels. Cleanup frees the record. */
typedef struct {
    uint32_t colour; /* 0xAARRGGBB */
    int width;
    int height;
} CProbePrivate;

#define CPROBE_LOG(...) kal_log(KAL_LOG_DEBUG, "probe: " __VA_ARGS__)

static int cprobe_init(KalPluginData* plugin)
{
    CProbePrivate* priv = kal_mem_malloc0(sizeof *priv);
    kal_plugin_set_private(plugin, priv);
    /* The list ends at a null pointer. The cast is needed because NULL may be a plain integer in
       C, and variable arguments are not converted to the pointer the callee reads. */
    kal_param_list_add_many(kal_plugin_get_params(plugin),
                            kal_param_new("colour", "The fill colour as 0xRRGGBB",
                                          KAL_PARAM_TYPE_INTEGER,
                                          KAL_PARAM_DEFAULT_INT(0x102030), NULL),
                            (KalParam*)NULL);
    CPROBE_LOG("init");
    return 1;
}

static void cprobe_cleanup(KalPluginData* plugin)
{
    CPROBE_LOG("cleanup");
    kal_mem_free(kal_plugin_get_private(plugin));
}

static int cprobe_events(KalPluginData* plugin, KalEventQueue* events)
{
    CProbePrivate* priv = kal_plugin_get_private(plugin);
    KalEvent ev;
    /* Empties the queue; events of other types are taken off it and dropped. */
    while (kal_event_queue_poll(events, &ev)) {
        switch (ev.type) {
        case KAL_EVENT_RESIZE:
            priv->width = ev.event.resize.width;
            priv->height = ev.event.resize.height;
            CPROBE_LOG("resize %dx%d", priv->width, priv->height);
            break;
        case KAL_EVENT_PARAM:
            /* The parameter carries no alpha, so it is added here: 0x102030 becomes 0xff102030. */
            if (kal_param_has_name(ev.event.param.param, "colour"))
                priv->colour = 0xff000000u |
                               (uint32_t)kal_param_get_value_integer(ev.event.param.param);
            break;
        default:
            break;
        }
    }
    return 1;
}

static void cprobe_requisition(KalPluginData* plugin, int* width, int* height)
{
    (void)plugin;
    if (*width < 1)
        *width = 1;
    if (*height < 1)
        *height = 1;
}

static void cprobe_render(KalPluginData* plugin, KalVideo* video, KalAudio* audio)
{
    CProbePrivate* priv = kal_plugin_get_private(plugin);
    uint8_t* pixels = kal_video_get_pixels(video);
    (void)audio;
    CPROBE_LOG("render %dx%d depth %d", kal_video_get_width(video), kal_video_get_height(video),
               (int)kal_video_get_depth(video));
    for (int y = 0; y < priv->height; ++y) {
        /* Pitch counts bytes, so the row is found on the byte pointer before the cast to pixels:
           row 2 at pitch 256 starts at byte 512. */
        uint32_t* row = (uint32_t*)(void*)(pixels + (size_t)y * (size_t)kal_video_get_pitch(video));
        for (int x = 0; x < priv->width; ++x)
            row[x] = priv->colour;
    }
}

/* Members not named here are null, the palette callback among them: 32-bit pixels hold their
   colour directly. */
static const KalActorCallbacks cprobe_actor = {
    .requisition = cprobe_requisition,
    .render = cprobe_render,
    .video_options = {.depth = KAL_VIDEO_DEPTH_32BIT},
};

static const KalPluginInfo cprobe_info = {
    .kind = KAL_PLUGIN_KIND_ACTOR,
    .plugin_name = "cprobe",
    .display_name = "C probe",
    .author = "The kaleon developers",
    .version = "0.5",
    .short_description = "A plug-in written in C",
    .long_description = "An actor for the host's own tests, in portable C11.",
    .license = KAL_PLUGIN_LICENSE_GPL,
    .init = cprobe_init,
    .cleanup = cprobe_cleanup,
    .events = cprobe_events,
    .actor = &cprobe_actor,
};

KAL_PLUGIN_EXPORT const int __kn_plugin_kaleon_api_version = KAL_PLUGIN_API_VERSION;

KAL_PLUGIN_EXPORT const KalPluginInfo* get_plugin_info(void)
{
    return &cprobe_info;
}
