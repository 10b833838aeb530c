// Zembra's glue: the callbacks the host drives and the descriptor it loads.
#include "zembra.h"

namespace zembra {

// Allocates the zero-filled record, registers the parameters and sets the starting values. No
// tables are built here because the surface size is not known yet: the first resize event builds
// them, and until then table1 is null and _zembra_run only moves the clock on.
int act_zembra_init(KalPluginData* plugin)
{
    auto* priv = static_cast<ZembraPrivate*>(kal_mem_malloc0(sizeof(ZembraPrivate)));
    kal_plugin_set_private(plugin, priv);

    const float rotation_speed = 0.4f;
    kal_param_list_add_many(
        kal_plugin_get_params(plugin),
        kal_param_new("bass_sensitivity", "Bass sensitivity", KAL_PARAM_TYPE_INTEGER,
                      KAL_PARAM_DEFAULT_INT(0),
                      kal_param_in_range(KAL_PARAM_TYPE_INTEGER, 0, 2147483647)),
        kal_param_new("plasma_effect", "Plasma effect", KAL_PARAM_TYPE_BOOL,
                      KAL_PARAM_DEFAULT_INT(1), nullptr),
        kal_param_new("3d_effect_option", "3D effect option", KAL_PARAM_TYPE_BOOL,
                      KAL_PARAM_DEFAULT_INT(0), nullptr),
        kal_param_new("lines", "Lines", KAL_PARAM_TYPE_BOOL, KAL_PARAM_DEFAULT_INT(1), nullptr),
        kal_param_new("spectrum", "Spectrum", KAL_PARAM_TYPE_BOOL, KAL_PARAM_DEFAULT_INT(1),
                      nullptr),
        kal_param_new("3d_effect", "3D effect", KAL_PARAM_TYPE_BOOL, KAL_PARAM_DEFAULT_INT(1),
                      nullptr),
        kal_param_new("rotation_speed", "Rotation speed", KAL_PARAM_TYPE_FLOAT, &rotation_speed,
                      nullptr),
        static_cast<KalParam*>(nullptr));

    // _zembra_change_effect writes entries 0 to 255 of this palette, so it must exist before the
    // first resize or plasma_effect event is handled.
    priv->palette = kal_palette_new(256);
    priv->bar_colour_base = 36;
    priv->bar_mask = 127;
    priv->clock = 1368;
    priv->previous_clock = 1368;
    return 1;
}

void act_zembra_cleanup(KalPluginData* plugin)
{
    auto* priv = static_cast<ZembraPrivate*>(kal_plugin_get_private(plugin));
    // The tables hang off the record, so they go before the record itself. The palette is freed
    // separately because _zembra_cleanup also runs on every resize, which the palette has to
    // survive.
    _zembra_cleanup(priv);
    kal_palette_free(priv->palette);
    kal_mem_free(priv);
}

namespace {

// Rounded down to a multiple of 4 one step at a time, then raised to 32.
int accepted_size(int size)
{
    // A request of 103 becomes 100; 30 becomes 28 and then 32. Zero and negative sizes also end at
    // 32.
    while (size % 4 != 0)
        --size;
    return size < 32 ? 32 : size;
}

// The tables are twice the surface in each direction, so that do_plasma can slide a full-size
// window across them: 640 gives 1280. The result 0 makes _zembra_init skip the tables.
int doubled(int size)
{
    return size > 0 && size <= INT32_MAX / 2 ? 2 * size : 0;
}

void apply_param(ZembraPrivate* priv, KalParam* param)
{
    if (kal_param_has_name(param, "bass_sensitivity")) {
        priv->bass_sensitivity = kal_param_get_value_integer(param);
    } else if (kal_param_has_name(param, "plasma_effect")) {
        priv->plasma_effect = kal_param_get_value_bool(param) != 0;
        // The palette depends on plasma_effect, so it is recoloured at once. The tables need no
        // rebuild, as both are kept and do_plasma picks one per frame.
        _zembra_change_effect(priv);
    } else if (kal_param_has_name(param, "3d_effect_option")) {
        priv->effect_3d_option = kal_param_get_value_bool(param) != 0;
    } else if (kal_param_has_name(param, "lines")) {
        priv->lines = kal_param_get_value_bool(param) != 0;
    } else if (kal_param_has_name(param, "spectrum")) {
        priv->show_spectrum = kal_param_get_value_bool(param) != 0;
    } else if (kal_param_has_name(param, "3d_effect")) {
        priv->effect_3d = kal_param_get_value_bool(param) != 0;
    } else if (kal_param_has_name(param, "rotation_speed")) {
        priv->rotation_speed = kal_param_get_value_float(param);
    }
}

} // namespace

int act_zembra_events(KalPluginData* plugin, KalEventQueue* events)
{
    auto* priv = static_cast<ZembraPrivate*>(kal_plugin_get_private(plugin));
    KalEvent event;
    while (kal_event_queue_poll(events, &event)) {
        switch (event.type) {
        case KAL_EVENT_RESIZE:
            priv->width = event.event.resize.width;
            priv->height = event.event.resize.height;
            // A size whose table would not fit an int gets no table (and draws nothing).
            priv->table_width = doubled(priv->width);
            priv->table_height = doubled(priv->height);
            // The old tables must be released before _zembra_init overwrites their pointers.
            // Cleanup also nulls them, so a size that gets no tables leaves table1 null, which is
            // what _zembra_run tests.
            _zembra_cleanup(priv);
            _zembra_init(priv);
            break;
        case KAL_EVENT_PARAM:
            apply_param(priv, event.event.param.param);
            break;
        default:
            break;
        }
    }
    return 1;
}

void act_zembra_requisition(KalPluginData*, int* width, int* height)
{
    *width = accepted_size(*width);
    *height = accepted_size(*height);
}

// The record keeps ownership of the palette; the pointer is good until act_zembra_cleanup frees
// it.
KalPalette* act_zembra_palette(KalPluginData* plugin)
{
    return static_cast<ZembraPrivate*>(kal_plugin_get_private(plugin))->palette;
}

void act_zembra_render(KalPluginData* plugin, KalVideo* video, KalAudio* audio)
{
    auto* priv = static_cast<ZembraPrivate*>(kal_plugin_get_private(plugin));
    // The order matters: the audio step moves the clock that the plasma reads, and the video step
    // sets the pixels and the clipped area that every drawing routine relies on.
    _zembra_take_audio(priv, audio);
    _zembra_set_video(priv, video);
    _zembra_run(priv);
}

namespace {

// Drawing writes palette indices, one byte per pixel, hence the 8-bit depth alongside the palette
// callback.
const KalActorCallbacks actor_callbacks = {
    act_zembra_requisition,
    act_zembra_palette,
    act_zembra_render,
    nullptr,
    {KAL_VIDEO_DEPTH_8BIT, {}},
};

const KalPluginInfo plugin_info = {
    KAL_PLUGIN_KIND_ACTOR,
    "zembra",
    "Zembra",
    "The kaleon developers",
    "0.5",
    "Zembra: a plasma with waveform and spectrum overlays",
    "A plasma slid over two interference tables at a pace set by the bass, with the waveform "
    "and spectrum drawn on top: flat as a wave and bars, or in three dimensions as a polar "
    "wave with a spiral of dots, or as a wire grid over a field of circles.",
    KAL_PLUGIN_LICENSE_GPL,
    nullptr,
    act_zembra_init,
    act_zembra_cleanup,
    act_zembra_events,
    nullptr,
    {&actor_callbacks},
};

} // namespace

} // namespace zembra

extern "C" KAL_PLUGIN_EXPORT const int __kn_plugin_kaleon_api_version = KAL_PLUGIN_API_VERSION;

// C linkage keeps the name unmangled so that it can be looked up by name; the descriptor has
// static storage, so the caller must not free it.
extern "C" KAL_PLUGIN_EXPORT const KalPluginInfo* get_plugin_info(void)
{
    return &zembra::plugin_info;
}
