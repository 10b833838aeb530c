/* actor_pimbly.cpp — the Pimbly actor: scopes, floaters and blurs composed by a random scene
 * director, drawn at 8 bits through one palette or at 32 bits as two mixed layers. */
#include "actor_pimbly.h"

#include <kaleon/kaleon.h>

namespace {

// Both engines start as 64 by 64 pictures until a resize event or the first render gives them the
// real size.
constexpr int PIMBLY_START_SIZE = 64;
constexpr size_t PIMBLY_CHANNEL_BYTES = PIMBLY_PCM_SAMPLES * sizeof(float);
constexpr size_t PIMBLY_SPECTRUM_BYTES = PIMBLY_FREQ_BINS * sizeof(float);

PimblyPrivate* get_private(KalPluginData* plugin)
{
    return static_cast<PimblyPrivate*>(kal_plugin_get_private(plugin));
}

// Raises small or negative sizes to 32 and rounds the others down to a multiple of 4: 33 becomes
// 32 and 639 becomes 636.
int accepted_size(int value)
{
    return value < 32 ? 32 : value - value % 4;
}

// The buffers wrap the engine's own arrays, so the host writes the results straight into pcm and
// freq and nothing is copied back. The spectrum is computed from the samples, so these must be
// fetched first.
void fetch_channel(KalAudio* audio, PimblyEngine* engine, int channel, const char* name)
{
    KalBuffer* samples = kal_buffer_new_wrap_data(engine->pcm[channel], PIMBLY_CHANNEL_BYTES, 0);
    kal_audio_get_sample(audio, samples, name);
    KalBuffer* spectrum =
        kal_buffer_new_wrap_data(engine->freq[channel], PIMBLY_SPECTRUM_BYTES, 0);
    kal_audio_get_spectrum_for_sample(spectrum, samples, 0);
    kal_buffer_unref(spectrum);
    kal_buffer_unref(samples);
}

} // namespace

// Channels 0 and 1 hold left and right with a spectrum each; channel 2 holds their mix, whose
// spectrum goes to freq_mixed, an array with a size of its own.
void pimbly_fetch_audio(KalAudio* audio, PimblyEngine* engine)
{
    fetch_channel(audio, engine, 0, KAL_AUDIO_CHANNEL_LEFT);
    fetch_channel(audio, engine, 1, KAL_AUDIO_CHANNEL_RIGHT);

    KalBuffer* mixed = kal_buffer_new_wrap_data(engine->pcm[2], PIMBLY_CHANNEL_BYTES, 0);
    kal_audio_get_sample_mixed_simple(audio, mixed, 2, KAL_AUDIO_CHANNEL_LEFT,
                                      KAL_AUDIO_CHANNEL_RIGHT);
    KalBuffer* spectrum =
        kal_buffer_new_wrap_data(engine->freq_mixed, sizeof engine->freq_mixed, 0);
    kal_audio_get_spectrum_for_sample(spectrum, mixed, 0);
    kal_buffer_unref(spectrum);
    kal_buffer_unref(mixed);
}

namespace {

/* A layer of the target's size, created again only when that size changes. */
KalVideo* ensure_layer(PimblyPrivate* priv, int index, int width, int height)
{
    // A reference to the slot, so that the assignments below change priv->layer itself.
    KalVideo*& layer = priv->layer[index];
    if (layer != nullptr &&
        (kal_video_get_width(layer) != width || kal_video_get_height(layer) != height)) {
        kal_video_unref(layer);
        layer = nullptr;
    }
    // If creation fails, the slot stays null and the next frame tries again; callers must check
    // the result.
    if (layer == nullptr)
        layer = kal_video_new_with_buffer(width, height, KAL_VIDEO_DEPTH_8BIT);
    return layer;
}

void render_8bit(PimblyPrivate* priv, KalVideo* video)
{
    PimblyEngine* engine = &priv->engine[0];
    const int width = engine->width;
    const int pitch = kal_video_get_pitch(video);
    auto* pixels = static_cast<uint8_t*>(kal_video_get_pixels(video));
    pimbly_sample(engine);
    // Without padding the engine can draw straight into the target. A 636-pixel row with a pitch
    // of 640 takes the longer way through the layer.
    if (pitch == width) {
        // This pointer is good for the current frame's surface, so it is set again on each render.
        engine->drawbuf = pixels;
        pimbly_render(engine);
        return;
    }
    /* The engine draws rows of `width` bytes; a wider pitch gets the picture copied over. */
    KalVideo* layer = ensure_layer(priv, 0, width, engine->height);
    if (layer == nullptr)
        return;
    auto* picture = static_cast<uint8_t*>(kal_video_get_pixels(layer));
    engine->drawbuf = picture;
    pimbly_render(engine);
    // Source rows are width bytes apart and target rows pitch bytes apart: with 636 and 640, row 2
    // is read at 1272 and written at 1280. The padding is left as it was.
    for (int y = 0; y < engine->height; y++)
        kal_mem_copy(pixels + static_cast<size_t>(y) * pitch,
                     picture + static_cast<size_t>(y) * width, static_cast<size_t>(width));
}

void render_32bit(PimblyPrivate* priv, KalVideo* video)
{
    const int width = priv->engine[0].width;
    const int height = priv->engine[0].height;
    KalVideo* lower = ensure_layer(priv, 0, width, height);
    KalVideo* upper = ensure_layer(priv, 1, width, height);
    // Both layers are needed, so if either is lacking the frame is dropped with the surface
    // untouched and the engines not advanced.
    if (lower == nullptr || upper == nullptr)
        return;

    /* The colours are those of the palettes before drawing, which may change them. */
    uint32_t lut_lower[256], lut_upper[256];
    KalPalette* lower_palette = pimbly_palette_get(&priv->engine[0]);
    kal_video_set_palette(lower, lower_palette);
    pimbly_palette_lut(lower_palette, lut_lower);
    KalPalette* upper_palette = pimbly_palette_get(&priv->engine[1]);
    kal_video_set_palette(upper, upper_palette);
    pimbly_palette_lut(upper_palette, lut_upper);
    priv->engine[0].drawbuf = static_cast<uint8_t*>(kal_video_get_pixels(lower));
    priv->engine[1].drawbuf = static_cast<uint8_t*>(kal_video_get_pixels(upper));
    for (PimblyEngine& engine : priv->engine) {
        pimbly_sample(&engine);
        pimbly_render(&engine);
    }

    /* One pass over a 32-bit surface; other depths go through the host's blits. */
    if (pimbly_mix_layers(video, lower, upper, lut_lower, lut_upper, priv->color_mode))
        return;
    // The lower layer goes first, because the upper one is then composed onto what is already in
    // the target.
    kal_video_blit(video, lower, 0, 0, 0);
    kal_video_set_compose_type(upper, KAL_VIDEO_COMPOSE_TYPE_CUSTOM);
    kal_video_set_compose_function(upper, priv->compose);
    kal_video_blit(video, upper, 0, 0, 1);
}

} // namespace

int act_pimbly_init(KalPluginData* plugin)
{
    KalParamList* params = kal_plugin_get_params(plugin);
    KalParam* color_mode = kal_param_new("color_mode", "Color mode", KAL_PARAM_TYPE_INTEGER,
                                         KAL_PARAM_DEFAULT_INT(1),
                                         kal_param_in_range(KAL_PARAM_TYPE_INTEGER, 0, 4));
    KalParam* acid_palette = kal_param_new("acid_palette", "Acid palette",
                                           KAL_PARAM_TYPE_INTEGER, KAL_PARAM_DEFAULT_INT(0),
                                           nullptr);
    // The null pointer ends the variable argument list.
    kal_param_list_add_many(params, color_mode, acid_palette, nullptr);

    // The memory is zeroed, so the layer pointers start out null, as ensure_layer expects on its
    // first call.
    auto* priv = static_cast<PimblyPrivate*>(kal_mem_malloc0(sizeof(PimblyPrivate)));
    kal_plugin_set_private(plugin, priv);

    for (PimblyEngine& engine : priv->engine) {
        engine.pal_cur = kal_palette_new(256);
        engine.pal_old = kal_palette_new(256);
        // Both engines draw from the plugin's single random context, so the order in which they
        // run affects the choices each one gets.
        engine.random_context = kal_plugin_get_random_context(plugin);
    }
    // A second loop, so that both engines have their palettes and random context before
    // pimbly_init runs on either.
    for (PimblyEngine& engine : priv->engine)
        pimbly_init(&engine, PIMBLY_START_SIZE, PIMBLY_START_SIZE);

    // The mode repeats the parameter's default, and a compose function is set with it, so a render
    // that comes before any parameter event finds both filled in.
    priv->color_mode = 1;
    priv->compose = compose_blend2_32_c;
    priv->engine[0].acid_palette = 0;
    return 1;
}

void act_pimbly_cleanup(KalPluginData* plugin)
{
    PimblyPrivate* priv = get_private(plugin);
    // The palettes were made by act_pimbly_init, so they are freed here, after pimbly_quit has
    // finished with the engine. The block holding the engines and layers goes last.
    for (PimblyEngine& engine : priv->engine) {
        pimbly_quit(&engine);
        kal_palette_free(engine.pal_cur);
        kal_palette_free(engine.pal_old);
    }
    for (KalVideo* layer : priv->layer)
        kal_video_unref(layer);
    kal_mem_free(priv);
}

int act_pimbly_events(KalPluginData* plugin, KalEventQueue* events)
{
    PimblyPrivate* priv = get_private(plugin);
    KalEvent event;
    while (kal_event_queue_poll(events, &event)) {
        switch (event.type) {
        case KAL_EVENT_RESIZE:
            // Both engines are resized even if just the first is being drawn, so their sizes stay
            // equal when the surface depth changes.
            for (PimblyEngine& engine : priv->engine)
                pimbly_size_set(&engine, event.event.resize.width, event.event.resize.height);
            break;
        case KAL_EVENT_PARAM: {
            KalParam* param = event.event.param.param;
            if (kal_param_has_name(param, "color_mode")) {
                priv->color_mode = kal_param_get_value_integer(param);
                // The mode steers the single-pass mix and the function steers the blits, so the
                // two must change together.
                priv->compose = pimbly_compose_for_mode(priv->color_mode);
            } else if (kal_param_has_name(param, "acid_palette")) {
                priv->engine[0].acid_palette = kal_param_get_value_integer(param);
            }
            break;
        }
        default:
            break;
        }
    }
    return 1;
}

void act_pimbly_requisition(KalPluginData*, int* width, int* height)
{
    *width = accepted_size(*width);
    *height = accepted_size(*height);
}

KalPalette* act_pimbly_palette(KalPluginData* plugin)
{
    // The first engine's palette stands for the whole actor, as it is the one drawn on 8-bit
    // surfaces.
    return pimbly_palette_get(&get_private(plugin)->engine[0]);
}

void act_pimbly_render(KalPluginData* plugin, KalVideo* video, KalAudio* audio)
{
    PimblyPrivate* priv = get_private(plugin);
    PimblyEngine* first = &priv->engine[0];
    // Audio is fetched once and copied, so both pictures react to the same sound. The sizes are
    // those of whole arrays, which works because these members are arrays and not pointers.
    pimbly_fetch_audio(audio, first);
    PimblyEngine* second = &priv->engine[1];
    kal_mem_copy(second->pcm, first->pcm, sizeof first->pcm);
    kal_mem_copy(second->freq, first->freq, sizeof first->freq);
    kal_mem_copy(second->freq_mixed, first->freq_mixed, sizeof first->freq_mixed);

    /* The engines draw rows of their own width and height, so a surface of another size than
     * the last resize announced takes the engines to its size rather than being overrun. */
    const int width = kal_video_get_width(video);
    const int height = kal_video_get_height(video);
    // Comparing the first engine is enough, since both are given the same size wherever it is set.
    // This must happen before rendering, because the layers are sized from the engine.
    if (width != first->width || height != first->height) {
        for (PimblyEngine& engine : priv->engine)
            pimbly_size_set(&engine, width, height);
    }

    // An 8-bit surface runs the first engine alone; the second then does not advance.
    if (kal_video_get_depth(video) == KAL_VIDEO_DEPTH_8BIT)
        render_8bit(priv, video);
    else
        render_32bit(priv, video);
}

// The fields are filled by position, so their order must follow KalActorCallbacks. Joining two
// depth flags gives an integer, which C++ does not turn back into the enum without the cast.
static const KalActorCallbacks pimbly_actor = {
    act_pimbly_requisition,
    act_pimbly_palette,
    act_pimbly_render,
    nullptr,
    {static_cast<KalVideoDepth>(KAL_VIDEO_DEPTH_8BIT | KAL_VIDEO_DEPTH_32BIT), {}},
};

// Also filled by position; a null pointer marks an entry that this plugin does not supply.
static const KalPluginInfo pimbly_info = {
    KAL_PLUGIN_KIND_ACTOR,
    "pimbly",
    "Pimbly",
    "The kaleon developers",
    "0.5",
    "Scopes, floaters and blurs composed by a random scene director",
    "Pimbly draws audio scopes, a spectrum analyser, floating discs and a shooting ball over a "
    "fading, blurred picture, changing scope, blur, background and palette at random on the "
    "beat. On 32-bit surfaces two such pictures are mixed; \"color_mode\" (0 to 4) picks the "
    "mixing and \"acid_palette\" (1) allows harsher palettes for the lower picture.",
    KAL_PLUGIN_LICENSE_GPL,
    nullptr,
    act_pimbly_init,
    act_pimbly_cleanup,
    act_pimbly_events,
    nullptr,
    {&pimbly_actor},
};

// The C linkage keeps the name unmangled and also gives the constant external linkage, which a
// const at this level would otherwise lack in C++.
extern "C" KAL_PLUGIN_EXPORT const int __kn_plugin_kaleon_api_version = KAL_PLUGIN_API_VERSION;

// Returns static data that lives as long as the plugin is loaded; the caller must not free it.
extern "C" KAL_PLUGIN_EXPORT const KalPluginInfo* get_plugin_info(void)
{
    return &pimbly_info;
}
