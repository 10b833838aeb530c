// Swarmel: glowing particles pulled by springs towards shapes, text and spectra, drawn with
// OpenGL into the host's context.
//
// The instance record is in actor_swarmel.h; the particles, the effects, the detector and the
// font live at module level (etoile, beatdetector, text, draw), so one instance runs at a time.
#include "actor_swarmel.h"

#include "beatdetector.h"
#include "draw.h"
#include "etoile.h"
#include "text.h"

#include <kaleon/kaleon.h>
#include <kaleon/kaleon.hpp>

#include <GL/gl.h>

namespace swarmel {

namespace {

// The instance that owns the module state, if any.
KalPluginData* live_instance;

} // namespace

// Only sizes of zero or below are changed: 0 x -5 becomes 1 x 1, while 640 x 480 passes through as
// the host asked.
void kn_swarmel_requisition(KalPluginData*, int* width, int* height)
{
    if (*width <= 0)
        *width = 1;
    if (*height <= 0)
        *height = 1;
}

// There is no palette to give, because the actor draws in KAL_VIDEO_DEPTH_GL and passes its
// colours straight to OpenGL.
KalPalette* kn_swarmel_palette(KalPluginData*) { return nullptr; }

void swarmel_spectrum(KalAudio* audio, float spectrum[3][256])
{
    // One buffer object is set on row 0 and then on row 1, so each get_spectrum call fills the
    // caller's array directly. Each row holds 256 floats, the number of bins taken from 512
    // samples.
    KN::BufferPtr buffer = KN::Buffer::create();
    buffer->set(spectrum[0], sizeof spectrum[0]);
    audio->get_spectrum(*buffer, 512, KAL_AUDIO_CHANNEL_LEFT, false);
    buffer->set(spectrum[1], sizeof spectrum[1]);
    audio->get_spectrum(*buffer, 512, KAL_AUDIO_CHANNEL_RIGHT, false);
    // Row 2 is the mean of the rows already scaled, so it must not be multiplied again: magnitudes
    // 0.5 and 0.25 become 2000 and 1000, and their mean 1500.
    for (int i = 0; i < 256; ++i) {
        spectrum[0][i] *= kSpectrumScale;
        spectrum[1][i] *= kSpectrumScale;
        spectrum[2][i] = (spectrum[0][i] + spectrum[1][i]) / 2;
    }
}

// The order matters: the analysis updates the bands, the beat flag and gloudness for this frame,
// the engine then moves the particles, and draw_gl reads both the new positions and gloudness. The
// video argument is unused because the drawing goes to the current OpenGL context.
void kn_swarmel_render(KalPluginData*, KalVideo*, KalAudio* audio)
{
    float spectrum[3][256];
    swarmel_spectrum(audio, spectrum);
    dp_render_freq(spectrum);
    etoileLoop();
    draw_gl();
}

int kn_swarmel_events(KalPluginData* plugin, KalEventQueue* events)
{
    auto* priv = static_cast<SwarmelPrivate*>(kal_plugin_get_private(plugin));
    KalEvent event;
    // The queue is drained completely at each call; events of other types are taken off it and
    // ignored.
    while (kal_event_queue_poll(events, &event)) {
        switch (event.type) {
        case KAL_EVENT_RESIZE:
            // Only the viewport follows the window. draw_gl loads the same square frustum every
            // frame, so a window that is not square stretches the picture.
            glViewport(0, 0, event.event.resize.width, event.event.resize.height);
            build_fast_sqrt_table();
            break;
        case KAL_EVENT_PARAM:
            if (kal_param_has_name(event.event.param.param, "transparent_bars")) {
                priv->transparent_bars = kal_param_get_value_bool(event.event.param.param);
                // The frame turns blending on again before it draws.
                if (priv->transparent_bars)
                    glEnable(GL_BLEND);
                else
                    glDisable(GL_BLEND);
            }
            break;
        default:
            break;
        }
    }
    return 1;
}

int kn_swarmel_init(KalPluginData* plugin)
{
    // The check comes before anything is allocated or set up, so a refused instance leaves the
    // particles, the font and live_instance as the running one has them.
    if (live_instance) {
        kal_log(KAL_LOG_ERROR,
                "Swarmel is already running in this process: its particles, effects and font "
                "are shared, so a second instance is refused");
        return 0;
    }
    live_instance = plugin;
    // The zero fill makes transparent_bars start at 0, the same value as the parameter's default
    // below.
    auto* priv = static_cast<SwarmelPrivate*>(kal_mem_malloc0(sizeof(SwarmelPrivate)));
    kal_plugin_set_private(plugin, priv);
    // The argument list is variadic and ends at a null pointer. The cast makes that last argument
    // a real pointer, which a plain 0 would not be.
    kal_param_list_add_many(kal_plugin_get_params(plugin),
                            kal_param_new("transparent_bars", "Transparent bars",
                                          KAL_PARAM_TYPE_BOOL, KAL_PARAM_DEFAULT_INT(0), nullptr),
                            static_cast<KalParam*>(nullptr));
    // The table has to exist before init_gl, which builds the sprite image through fast_sqrt.
    // init_gl also needs the host's OpenGL context to be current.
    build_fast_sqrt_table();
    initFontRasterizer();
    init_gl();
    return 1;
}

void kn_swarmel_cleanup(KalPluginData* plugin)
{
    destroyFontRasterizer();
    kal_mem_free(kal_plugin_get_private(plugin));
    // Only the owner gives up the slot. Cleaning up any other instance leaves live_instance set,
    // so a further init is still refused while the owner runs.
    if (live_instance == plugin)
        live_instance = nullptr;
}

} // namespace swarmel

namespace {

// Both records have static storage because get_plugin_info hands out their addresses, which must
// stay valid after it returns.
KalActorCallbacks actorCallbacks;
KalPluginInfo pluginInfo;

} // namespace

// A namespace-scope const is local to its source file by default in C++. The extern "C" gives this
// one external linkage and an unmangled name, so it can be looked up in the loaded library.
extern "C" KAL_PLUGIN_EXPORT const int __kn_plugin_kaleon_api_version = KAL_PLUGIN_API_VERSION;

// Every field is filled here, the same values at every call.
extern "C" KAL_PLUGIN_EXPORT const KalPluginInfo* get_plugin_info(void)
{
    actorCallbacks.requisition = swarmel::kn_swarmel_requisition;
    actorCallbacks.palette = swarmel::kn_swarmel_palette;
    actorCallbacks.render = swarmel::kn_swarmel_render;
    actorCallbacks.reserved = nullptr;
    // OpenGL is the only depth offered, which is why the render callback can ignore its KalVideo.
    actorCallbacks.video_options.depth = KAL_VIDEO_DEPTH_GL;
    KAL_VIDEO_ATTR_OPTIONS_GL_ENTRY(actorCallbacks.video_options, KAL_GL_ATTRIBUTE_RGBA, 1);
    KAL_VIDEO_ATTR_OPTIONS_GL_ENTRY(actorCallbacks.video_options, KAL_GL_ATTRIBUTE_DOUBLEBUFFER, 1);
    KAL_VIDEO_ATTR_OPTIONS_GL_ENTRY(actorCallbacks.video_options, KAL_GL_ATTRIBUTE_RED_SIZE, 5);
    KAL_VIDEO_ATTR_OPTIONS_GL_ENTRY(actorCallbacks.video_options, KAL_GL_ATTRIBUTE_GREEN_SIZE, 5);
    KAL_VIDEO_ATTR_OPTIONS_GL_ENTRY(actorCallbacks.video_options, KAL_GL_ATTRIBUTE_BLUE_SIZE, 5);
    KAL_VIDEO_ATTR_OPTIONS_GL_ENTRY(actorCallbacks.video_options, KAL_GL_ATTRIBUTE_DEPTH_SIZE, 16);

    pluginInfo.kind = KAL_PLUGIN_KIND_ACTOR;
    pluginInfo.plugin_name = "swarmel";
    pluginInfo.display_name = "Swarmel";
    pluginInfo.author = "The kaleon developers";
    pluginInfo.version = "0.5";
    pluginInfo.short_description = "Glowing particles pulled into shapes, text and spectra";
    pluginInfo.long_description =
        "Up to 2000 glowing particles are pulled by springs towards a target and pushed apart "
        "by a short-range repulsion while the cloud turns about a wobbling axis. The targets "
        "come from the current effect: a centre orbiting in space, a cross of lines, a line "
        "drawing, the title in letters, or the spectrum itself. The effects are read from "
        "swarmel.conf in the plug-in's data folder; a new one is chosen at random after a set "
        "number of frames or beats.\n"
        "Parameters:\n"
        "  transparent_bars: on or off";
    pluginInfo.license = KAL_PLUGIN_LICENSE_GPL;
    pluginInfo.reserved1 = nullptr;
    pluginInfo.init = swarmel::kn_swarmel_init;
    pluginInfo.cleanup = swarmel::kn_swarmel_cleanup;
    pluginInfo.events = swarmel::kn_swarmel_events;
    pluginInfo.reserved2 = nullptr;
    pluginInfo.actor = &actorCallbacks;
    return &pluginInfo;
}
