/* actor_bars.c — an example kaleon actor: the spectrum as a row of bars.
 *
 * Read this file top to bottom; it is the whole plug-in. It shows one parameter of each kind
 * (integer with a range, float with a range, colour, on/off, and text with fixed choices), the
 * event loop, size negotiation and drawing into a 32-bit surface. Build it with the Makefile
 * (pkg-config) or CMakeLists.txt (find_package) beside it, then try it:
 *
 *     KALEON_ACTOR_PATH=. kaleon info bars
 *     KALEON_ACTOR_PATH=. kaleon render --demo -a bars --duration 10 -o bars.mp4
 */
#include <kaleon/kaleon.h>

#include <math.h>
#include <string.h>

#define SAMPLES 512 /* samples taken per frame; their spectrum has SAMPLES / 2 bins */
#define BINS (SAMPLES / 2)
#define MAX_BARS 128

/** Every plug-in defines a private record for its instance: init allocates it, every other
 * callback fetches it from the handle, cleanup frees it. Nothing lives at file level, so the
 * host can run several instances at once. */
typedef struct {
    int width, height;    /* from the last resize event */
    int bars;             /* parameter "bars" */
    float gain;           /* parameter "gain" */
    uint32_t color;       /* parameter "color", as a 0xAARRGGBB pixel */
    int mirror;           /* parameter "mirror" */
    int peaks;            /* parameter "style": 1 for "Peaks" */
    float level[MAX_BARS]; /* each bar's height, 0..1, falling slowly */
    float samples[SAMPLES];
    float spectrum[BINS];
} BarsPrivate;

/* The values of a text parameter with fixed choices: the host lists them in `kaleon info` and
 * refuses any other, so the plug-in never sees a value it does not know. */
static const char* const styles[] = {"Bars", "Peaks"};

/** init: allocate the record, declare the parameters. Parameters reach the plug-in only as
 * parameter events (see events), so the record's fields start at the same defaults. */
static int act_bars_init(KalPluginData* plugin)
{
    BarsPrivate* priv = kal_mem_malloc0(sizeof *priv);
    const float gain = 1.0f;
    const KalColor color = {64, 192, 255, 255}; /* red, green, blue, alpha */

    kal_plugin_set_private(plugin, priv);
    priv->bars = 32;
    priv->gain = gain;
    priv->color = kal_color_to_uint32(&color);

    /* The list owns the parameters and their validators; the default travels by value for
     * booleans and integers and by pointer for the other types. */
    kal_param_list_add_many(
        kal_plugin_get_params(plugin),
        kal_param_new("bars", "Number of bars", KAL_PARAM_TYPE_INTEGER, KAL_PARAM_DEFAULT_INT(32),
                      kal_param_in_range(KAL_PARAM_TYPE_INTEGER, 4, MAX_BARS)),
        kal_param_new("gain", "How tall the bars grow", KAL_PARAM_TYPE_FLOAT, &gain,
                      kal_param_in_range(KAL_PARAM_TYPE_FLOAT, 0.1, 10.0)),
        kal_param_new("color", "Colour of the bars", KAL_PARAM_TYPE_COLOR, &color, NULL),
        kal_param_new("mirror", "Grow up and down from the middle", KAL_PARAM_TYPE_BOOL,
                      KAL_PARAM_DEFAULT_INT(0), NULL),
        kal_param_new("style", "Solid bars or only their tops", KAL_PARAM_TYPE_STRING, "Bars",
                      kal_param_in_choices(styles, 2)),
        (KalParam*)NULL);
    return 1;
}

/** cleanup: free everything the instance holds, the record last. */
static void act_bars_cleanup(KalPluginData* plugin)
{
    kal_mem_free(kal_plugin_get_private(plugin));
}

/** events: drain the queue. A resize event always comes before the first render. */
static int act_bars_events(KalPluginData* plugin, KalEventQueue* queue)
{
    BarsPrivate* priv = kal_plugin_get_private(plugin);
    KalEvent event;

    while (kal_event_queue_poll(queue, &event)) {
        if (event.type == KAL_EVENT_RESIZE) {
            priv->width = event.event.resize.width;
            priv->height = event.event.resize.height;
        } else if (event.type == KAL_EVENT_PARAM) {
            KalParam* param = event.event.param.param;
            if (kal_param_has_name(param, "bars"))
                priv->bars = kal_param_get_value_integer(param);
            else if (kal_param_has_name(param, "gain"))
                priv->gain = kal_param_get_value_float(param);
            else if (kal_param_has_name(param, "color"))
                priv->color = kal_color_to_uint32(kal_param_get_value_color(param));
            else if (kal_param_has_name(param, "mirror"))
                priv->mirror = kal_param_get_value_bool(param);
            else if (kal_param_has_name(param, "style"))
                priv->peaks = strcmp(kal_param_get_value_string(param), "Peaks") == 0;
        }
        /* Other events (new song, keys, ...) are not for this actor. */
    }
    return 1;
}

/** requisition: may run before init, so it must not touch the record. This actor draws at
 * any size of at least 32 by 32. */
static void act_bars_requisition(KalPluginData* plugin, int* width, int* height)
{
    (void)plugin;
    if (*width < 32)
        *width = 32;
    if (*height < 32)
        *height = 32;
}

/* Bar b covers spectrum bins lo..hi-1 on a logarithmic scale, as the ear hears pitch. */
static void bar_bins(int b, int bars, int* lo, int* hi)
{
    *lo = (int)powf((float)BINS, (float)b / (float)bars);
    *hi = (int)powf((float)BINS, (float)(b + 1) / (float)bars);
    if (*hi <= *lo)
        *hi = *lo + 1;
}

/** render: take the audio, move the animation on by one frame, draw every pixel. */
static void act_bars_render(KalPluginData* plugin, KalVideo* video, KalAudio* audio)
{
    BarsPrivate* priv = kal_plugin_get_private(plugin);
    const int width = kal_video_get_width(video);
    const int height = kal_video_get_height(video);
    const int pitch = kal_video_get_pitch(video);
    uint8_t* pixels = kal_video_get_pixels(video);
    const int bars = priv->bars;

    /* Host buffers wrapping our own arrays (0: the buffer borrows them). Normalised magnitudes
     * are 0..1 on a decibel scale: -70 dB and quieter give 0, a full-scale sine 1. */
    KalBuffer* samples = kal_buffer_new_wrap_data(priv->samples, sizeof priv->samples, 0);
    KalBuffer* spectrum = kal_buffer_new_wrap_data(priv->spectrum, sizeof priv->spectrum, 0);
    kal_audio_get_sample_mixed_simple(audio, samples, 2, KAL_AUDIO_CHANNEL_LEFT,
                                      KAL_AUDIO_CHANNEL_RIGHT);
    kal_audio_get_spectrum_for_sample(spectrum, samples, 1);
    kal_buffer_unref(samples);
    kal_buffer_unref(spectrum);

    /* Bars jump up at once and fall by 2% of the height a frame. */
    for (int b = 0; b < bars; b++) {
        int lo, hi;
        float loudest = 0.0f;
        bar_bins(b, bars, &lo, &hi);
        for (int k = lo; k < hi && k < BINS; k++)
            if (priv->spectrum[k] > loudest)
                loudest = priv->spectrum[k];
        /* Squared, so that loud bands stand out of the busy middle of the scale. */
        loudest = loudest * loudest * priv->gain;
        if (loudest > 1.0f)
            loudest = 1.0f;
        priv->level[b] = loudest > priv->level[b] - 0.02f ? loudest : priv->level[b] - 0.02f;
    }

    /* The surface is not cleared for us: every pixel is written, row by row at the pitch.
     * A 32-bit pixel is 0xAARRGGBB in a native uint32_t. */
    for (int y = 0; y < height; y++) {
        uint32_t* row = (uint32_t*)(pixels + (size_t)y * (size_t)pitch);
        /* Distance from the baseline: the bottom row, or the middle row when mirrored. */
        const float from_base = priv->mirror ? fabsf((float)(2 * y - height + 1)) / (float)height
                                             : (float)(height - 1 - y) / (float)height;
        for (int x = 0; x < width; x++) {
            const int b = x * bars / width;
            const float level = priv->level[b];
            /* A dark seam over the first quarter of each bar, when bars are wide enough. */
            const int gap = width >= 4 * bars && (x * bars % width) < width / 4;
            int lit = !gap && from_base < level;
            if (priv->peaks)
                lit = lit && from_base > level - 0.04f;
            row[x] = lit ? priv->color : 0xff000000u;
        }
    }
}

/** The two records the host reads. A 32-bit-only actor has no palette: that callback is NULL,
 * and the host never asks an actor for a depth it does not list. */
static const KalActorCallbacks actor_callbacks = {
    act_bars_requisition,
    NULL, /* palette */
    act_bars_render,
    NULL,
    {KAL_VIDEO_DEPTH_32BIT, {{KAL_GL_ATTRIBUTE_NONE, 0}}},
};

static const KalPluginInfo plugin_info = {
    KAL_PLUGIN_KIND_ACTOR,
    "bars", /* the registered name: the library must be called libactor_bars.so */
    "Bars",
    "The kaleon developers",
    "1.0",
    "The spectrum as a row of bars",
    "An example actor: the spectrum of the sound on a logarithmic scale, one bar per band.",
    KAL_PLUGIN_LICENSE_LGPL,
    NULL,
    act_bars_init,
    act_bars_cleanup,
    act_bars_events,
    NULL,
    {&actor_callbacks},
};

/** The only two symbols the library exports: the interface version it was built for and the
 * entry point. The host refuses a library whose version differs from its own. */
KAL_PLUGIN_EXPORT const int __kn_plugin_kaleon_api_version = KAL_PLUGIN_API_VERSION;

KAL_PLUGIN_EXPORT const KalPluginInfo* get_plugin_info(void)
{
    return &plugin_info;
}
