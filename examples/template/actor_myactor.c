/* actor_myactor.c — the smallest kaleon actor that runs: the screen glows with the loudness.
 *
 * To start your own, copy this folder and rename "myactor" everywhere (file names included);
 * examples/bars shows parameters and a fuller drawing. Build with `make` or CMake, then
 *     KALEON_ACTOR_PATH=. kaleon render --demo -a myactor --duration 5 -o myactor.mp4
 */
#include <kaleon/kaleon.h>

#include <math.h>

#define SAMPLES 1024

/* One record per instance: init allocates it, cleanup frees it. */
typedef struct {
    float samples[SAMPLES];
    float glow; /* 0..1, follows the loudness */
} MyactorPrivate;

static int act_myactor_init(KalPluginData* plugin)
{
    MyactorPrivate* priv = kal_mem_malloc0(sizeof *priv);
    kal_plugin_set_private(plugin, priv);
    /* Declare parameters here: see examples/bars. */
    return 1; /* 0 would tell the host this instance cannot run */
}

static void act_myactor_cleanup(KalPluginData* plugin)
{
    kal_mem_free(kal_plugin_get_private(plugin));
}

static int act_myactor_events(KalPluginData* plugin, KalEventQueue* queue)
{
    KalEvent event;
    (void)plugin;
    /* Resize and parameter events arrive here; this actor reads the size from the surface. */
    while (kal_event_queue_poll(queue, &event))
        ;
    return 1;
}

/* May run before init: change only the proposed size. */
static void act_myactor_requisition(KalPluginData* plugin, int* width, int* height)
{
    (void)plugin;
    if (*width < 32)
        *width = 32;
    if (*height < 32)
        *height = 32;
}

static void act_myactor_render(KalPluginData* plugin, KalVideo* video, KalAudio* audio)
{
    MyactorPrivate* priv = kal_plugin_get_private(plugin);
    KalBuffer* buffer = kal_buffer_new_wrap_data(priv->samples, sizeof priv->samples, 0);
    float sum = 0.0f;
    int i, x, y;

    kal_audio_get_sample_mixed_simple(audio, buffer, 2, KAL_AUDIO_CHANNEL_LEFT,
                                      KAL_AUDIO_CHANNEL_RIGHT);
    kal_buffer_unref(buffer);
    for (i = 0; i < SAMPLES; i++)
        sum += priv->samples[i] * priv->samples[i];
    /* Root mean square, about 0.3 for loud music; rises at once, fades slowly. */
    {
        float level = sqrtf(sum / SAMPLES) * 3.0f;
        if (level > 1.0f)
            level = 1.0f;
        priv->glow = level > priv->glow ? level : priv->glow * 0.95f;
    }

    /* 32-bit pixels are 0xAARRGGBB; rows are pitch bytes apart. Write every pixel. */
    {
        uint8_t* pixels = kal_video_get_pixels(video);
        const int width = kal_video_get_width(video), height = kal_video_get_height(video);
        const int pitch = kal_video_get_pitch(video);
        const uint32_t g = (uint32_t)(priv->glow * 255.0f);
        for (y = 0; y < height; y++) {
            uint32_t* row = (uint32_t*)(pixels + (size_t)y * (size_t)pitch);
            const uint32_t blue = (uint32_t)(255 * y / height);
            for (x = 0; x < width; x++)
                row[x] = 0xff000000u | (g << 16) | ((g / 2) << 8) | blue;
        }
    }
}

static const KalActorCallbacks actor_callbacks = {
    act_myactor_requisition,
    NULL, /* palette: only for actors that draw at 8 bits */
    act_myactor_render,
    NULL,
    {KAL_VIDEO_DEPTH_32BIT, {{KAL_GL_ATTRIBUTE_NONE, 0}}},
};

static const KalPluginInfo plugin_info = {
    KAL_PLUGIN_KIND_ACTOR,
    "myactor", /* registered name; the library is libactor_myactor.so */
    "My actor",
    "Your name",
    "0.1",
    "One line saying what it draws",
    "A longer help text, shown by kaleon info.",
    KAL_PLUGIN_LICENSE_LGPL,
    NULL,
    act_myactor_init,
    act_myactor_cleanup,
    act_myactor_events,
    NULL,
    {&actor_callbacks},
};

KAL_PLUGIN_EXPORT const int __kn_plugin_kaleon_api_version = KAL_PLUGIN_API_VERSION;

KAL_PLUGIN_EXPORT const KalPluginInfo* get_plugin_info(void)
{
    return &plugin_info;
}
