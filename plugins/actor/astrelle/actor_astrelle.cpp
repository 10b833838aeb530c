// The Astrelle actor's host callbacks and descriptor. The private record holds only the sample
// buffer; the engine state is module-level (astrelle.h), so one instance runs per process.
#include "astrelle.h"

#include <algorithm>

using namespace astrelle;

namespace {

// The instance that owns the module state; a second init while it lives is refused.
AstrellePrivate* live_instance;

} // namespace

// Returns 1 on success and 0 on refusal. It queries GL and builds GL state, so a GL context must
// be current.
int kn_astrelle_init(KalPluginData* plugin)
{
    // The record is zeroed and attached to the plugin before anything can fail, so cleanup finds
    // it, with a null pcm_buffer, even after a refused init.
    auto* priv = static_cast<AstrellePrivate*>(kal_mem_malloc0(sizeof(AstrellePrivate)));
    kal_plugin_set_private(plugin, priv);

    if (live_instance) {
        kal_log(KAL_LOG_ERROR,
                "Astrelle: an instance is already running in this process; only one can run at "
                "a time");
        return 0;
    }

    // This must come after the check above: the state is shared by the whole process, and
    // resetting it earlier would disturb the running instance.
    astrelle_reset();
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxtexsize);
    if (maxtexsize < 256) {
        kal_log(KAL_LOG_ERROR, "Astrelle: max texture size is lower than 256");
        return 0;
    }
    if (tunnel_first)
        precalculate_tunnel();
    // 4096 bytes hold 1024 floats of 4 bytes.
    priv->pcm_buffer = kal_buffer_new_allocate(4096);
    // Ownership is claimed only once the checks have passed, so an init refused for its texture
    // size does not block a later one.
    live_instance = priv;
    init_gl();
    return 1;
}

void kn_astrelle_cleanup(KalPluginData* plugin)
{
    auto* priv = static_cast<AstrellePrivate*>(kal_plugin_get_private(plugin));
    // A refused instance built nothing and must not release what the live one holds.
    if (priv && priv == live_instance) {
        // Deleting lists and textures is GL work, so the context must still be current here.
        delete_lists();
        release_images();
        // Clearing the owner lets a later init succeed.
        live_instance = nullptr;
    }
    if (priv)
        kal_buffer_unref(priv->pcm_buffer);
    kal_mem_free(priv);
}

// Empties the queue on each call. Only resizes have an effect: they set the viewport and record
// the size for the drawing code.
int kn_astrelle_events(KalPluginData*, KalEventQueue* events)
{
    KalEvent event;
    while (kal_event_queue_poll(events, &event)) {
        if (event.type == KAL_EVENT_RESIZE) {
            glViewport(0, 0, event.event.resize.width, event.event.resize.height);
            general.width = event.event.resize.width;
            general.height = event.event.resize.height;
        }
    }
    return 1;
}

// Raises each side to at least 32 and leaves larger ones alone, so 20 × 600 becomes 32 × 600.
void kn_astrelle_requisition(KalPluginData*, int* width, int* height)
{
    *width = std::max(*width, 32);
    *height = std::max(*height, 32);
}

KalPalette* kn_astrelle_palette(KalPluginData*)
{
    return nullptr;
}

void kn_astrelle_render(KalPluginData* plugin, KalVideo*, KalAudio* audio)
{
    auto* priv = static_cast<AstrellePrivate*>(kal_plugin_get_private(plugin));
    // The analysis runs before the drawing, so the scene reacts to this frame's sound and not the
    // previous one's.
    astrelle_sound(priv, audio);
    draw_scene();
}

namespace {

KalActorCallbacks make_actor()
{
    KalActorCallbacks actor = {
        .requisition = kn_astrelle_requisition,
        .palette = kn_astrelle_palette,
        .render = kn_astrelle_render,
        .reserved = nullptr,
        .video_options = {.depth = KAL_VIDEO_DEPTH_GL, .gl_attrs = {}},
    };
    KAL_VIDEO_ATTR_OPTIONS_GL_ENTRY(actor.video_options, KAL_GL_ATTRIBUTE_RGBA, 1);
    KAL_VIDEO_ATTR_OPTIONS_GL_ENTRY(actor.video_options, KAL_GL_ATTRIBUTE_DOUBLEBUFFER, 1);
    KAL_VIDEO_ATTR_OPTIONS_GL_ENTRY(actor.video_options, KAL_GL_ATTRIBUTE_RED_SIZE, 5);
    KAL_VIDEO_ATTR_OPTIONS_GL_ENTRY(actor.video_options, KAL_GL_ATTRIBUTE_GREEN_SIZE, 5);
    KAL_VIDEO_ATTR_OPTIONS_GL_ENTRY(actor.video_options, KAL_GL_ATTRIBUTE_BLUE_SIZE, 5);
    KAL_VIDEO_ATTR_OPTIONS_GL_ENTRY(actor.video_options, KAL_GL_ATTRIBUTE_DEPTH_SIZE, 16);
    return actor;
}

// Filled in by a call when the module loads. The descriptor below stores only its address, so it
// does not depend on the contents being ready first.
const KalActorCallbacks astrelle_actor = make_actor();

const KalPluginInfo astrelle_info = {
    .kind = KAL_PLUGIN_KIND_ACTOR,
    .plugin_name = "astrelle",
    .display_name = "Astrelle",
    .author = "The kaleon developers",
    .version = "0.5",
    .short_description = "Astrelle visual plugin",
    .long_description =
        "Nine textured OpenGL scenes: a morphing tube knot, a spectrum waterfall, a lit face "
        "seen through a feedback blur, audio-driven threads, a wobbling tunnel, chains of "
        "cubes, a twisting column, a sphere-mapped figure and a fan of fogged planes. A new "
        "scene is chosen at random every few beats, or after a long time without one.",
    .license = KAL_PLUGIN_LICENSE_GPL,
    .reserved1 = nullptr,
    .init = kn_astrelle_init,
    .cleanup = kn_astrelle_cleanup,
    .events = kn_astrelle_events,
    .reserved2 = nullptr,
    .actor = &astrelle_actor,
};

} // namespace

extern "C" KAL_PLUGIN_EXPORT const int __kn_plugin_kaleon_api_version = KAL_PLUGIN_API_VERSION;

// C linkage keeps the symbol name unmangled so it can be looked up by name. The returned
// descriptor is static and must not be freed.
extern "C" KAL_PLUGIN_EXPORT const KalPluginInfo* get_plugin_info(void)
{
    return &astrelle_info;
}
