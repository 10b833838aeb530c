// The Moriv actor's host callbacks and descriptor. The private record, MorivPrivate, is declared
// in moriv.h because every module of the actor works on it.
#include "moriv.h"

#include <algorithm>

namespace {

size_t picture_bytes(const MorivPrivate* priv)
{
    // Both factors are widened first, so the product is not computed in int. Any depth other than
    // 8 is sized at four bytes per pixel.
    const size_t pixels = static_cast<size_t>(priv->width) * static_cast<size_t>(priv->height);
    return priv->bitsPerPixel == 8 ? pixels : 4 * pixels;
}

void free_picture(MorivPrivate* priv)
{
    // Clearing the pointers makes moriv_has_picture report false until a rebuild, and keeps a
    // second call from freeing the same memory.
    for (uint32_t*& table : priv->tables) {
        kal_mem_free(table);
        table = nullptr;
    }
    kal_mem_free(priv->buffer);
    priv->buffer = nullptr;
}

int round_down_to_4_at_least_32(int v)
{
    // The double remainder stays in 0..3 for negative values too. For example 50 becomes 48, while
    // 30 becomes 28 and is then raised to 32.
    v -= ((v % 4) + 4) % 4;
    return std::max(v, 32);
}

// The surface must hold the picture the tables were built for, at a depth the actor draws.
bool surface_fits(const MorivPrivate* priv, KalVideo* video)
{
    // A larger surface is accepted. The pitch must cover a full row, so 320 pixels at 32 bits need
    // at least 1280 bytes; a negative pitch fails. The 64-bit product cannot overflow.
    const int bytes = priv->bitsPerPixel == 8 ? 1 : 4;
    return (priv->bitsPerPixel == 8 || priv->bitsPerPixel == 32) &&
           kal_video_get_pixels(video) && kal_video_get_width(video) >= priv->width &&
           kal_video_get_height(video) >= priv->height &&
           static_cast<int64_t>(priv->pitch) >= static_cast<int64_t>(priv->width) * bytes;
}

} // namespace

bool moriv_has_picture(const MorivPrivate* priv)
{
    // True only when the size, the work buffer and every table are present; render relies on this
    // before drawing.
    if (priv->width <= 0 || priv->height <= 0 || !priv->buffer)
        return false;
    for (const uint32_t* table : priv->tables)
        if (!table)
            return false;
    return true;
}

void moriv_resize(MorivPrivate* priv, int width, int height)
{
    // Negative sizes become 0. The old picture is freed before the empty-size return below, so
    // after such a resize render draws nothing.
    priv->width = std::max(width, 0);
    priv->height = std::max(height, 0);
    free_picture(priv);
    // The ball images do not depend on the size: build them at the first resize only.
    if (!priv->bigBall)
        ball_init(priv);
    priv->deformMode = 1;
    priv->halfWidth = priv->width / 2;
    priv->halfHeight = priv->height / 2;
    const size_t entries = static_cast<size_t>(priv->width) * static_cast<size_t>(priv->height);
    if (entries == 0)
        return;
    // One entry per pixel in each table. create_tables runs last, once the sizes, half sizes and
    // zeroed memory are in place.
    for (uint32_t*& table : priv->tables)
        table = static_cast<uint32_t*>(kal_mem_malloc0(entries * sizeof(uint32_t)));
    priv->buffer = static_cast<uint8_t*>(kal_mem_malloc0(picture_bytes(priv)));
    create_tables(priv);
}

void moriv_release(MorivPrivate* priv)
{
    ball_free(priv);
    moriv_shapes_free(priv);
    free_picture(priv);
}

int act_moriv_init(KalPluginData* plugin)
{
    // Zero-filled, so pointers not set below start as null; moriv_resize tests bigBall for null to
    // decide whether the ball images are still to be built.
    auto* priv = static_cast<MorivPrivate*>(kal_mem_malloc0(sizeof(MorivPrivate)));
    kal_plugin_set_private(plugin, priv);
    priv->randomContext = kal_plugin_get_random_context(plugin);
    moriv_set_defaults(priv);
    priv->palette = kal_palette_new(256);
    // The buffers wrap the pcm arrays inside the private record, so they must not outlive it.
    for (int c = 0; c < 2; c++)
        priv->sampleBuffers[c] = kal_buffer_new_wrap_data(priv->pcm[c], sizeof priv->pcm[c], 0);
    start_ticks(priv);
    return 1;
}

void act_moriv_cleanup(KalPluginData* plugin)
{
    auto* priv = static_cast<MorivPrivate*>(kal_plugin_get_private(plugin));
    // Everything reached through the record goes first and the record itself last.
    moriv_release(priv);
    for (KalBuffer* buffer : priv->sampleBuffers)
        kal_buffer_unref(buffer);
    kal_palette_free(priv->palette);
    kal_mem_free(priv);
}

int act_moriv_events(KalPluginData* plugin, KalEventQueue* events)
{
    auto* priv = static_cast<MorivPrivate*>(kal_plugin_get_private(plugin));
    KalEvent event;
    // Drains the whole queue. With several resizes waiting, each one rebuilds the picture and the
    // last size stands.
    while (kal_event_queue_poll(events, &event)) {
        if (event.type == KAL_EVENT_RESIZE)
            moriv_resize(priv, event.event.resize.width, event.event.resize.height);
    }
    return 1;
}

void act_moriv_requisition(KalPluginData*, int* width, int* height)
{
    *width = round_down_to_4_at_least_32(*width);
    *height = round_down_to_4_at_least_32(*height);
}

KalPalette* act_moriv_palette(KalPluginData* plugin)
{
    // The palette still belongs to the private record, which frees it at cleanup.
    return static_cast<MorivPrivate*>(kal_plugin_get_private(plugin))->palette;
}

void act_moriv_render(KalPluginData* plugin, KalVideo* video, KalAudio* audio)
{
    auto* priv = static_cast<MorivPrivate*>(kal_plugin_get_private(plugin));
    // Runs before the early returns, so the sound analysis keeps going even on frames that are not
    // drawn.
    moriv_analyse(priv, audio);

    priv->pitch = kal_video_get_pitch(video);
    const int bits = kal_video_depth_bpp(kal_video_get_depth(video));
    // The tables do not depend on depth, but the buffer does: 320 × 240 takes 76800 bytes at 8
    // bits and 307200 at 32. It is replaced before the renderer can use it at the wrong size.
    if (bits != priv->bitsPerPixel) {
        priv->bitsPerPixel = bits;
        kal_mem_free(priv->buffer);
        priv->buffer = nullptr;
        // Zero-filled: the first frame at the new depth warps this buffer.
        if (priv->width > 0 && priv->height > 0)
            priv->buffer = static_cast<uint8_t*>(kal_mem_malloc0(picture_bytes(priv)));
    }

    // Nothing is drawn before a resize has built the picture, nor into a surface that cannot
    // hold it.
    if (!moriv_has_picture(priv))
        return;
    if (!surface_fits(priv, video)) {
        // Logged once per run of misfits; the first frame that fits clears the flag, so a later
        // mismatch is reported again.
        if (!priv->surfaceMismatchLogged)
            kal_log(KAL_LOG_WARNING,
                    "moriv: cannot draw a %dx%d %d-bit picture into a %dx%d surface of depth %d "
                    "and pitch %d; frame skipped",
                    priv->width, priv->height, priv->bitsPerPixel, kal_video_get_width(video),
                    kal_video_get_height(video), bits, priv->pitch);
        priv->surfaceMismatchLogged = 1;
        return;
    }
    priv->surfaceMismatchLogged = 0;
    // Taken anew from the surface passed in for this frame, after the checks and just before the
    // renderer uses it.
    priv->pixels = static_cast<uint8_t*>(kal_video_get_pixels(video));
    renderer(priv);
}

namespace {

// The depths offered here are the same two that surface_fits accepts, so the lists must change
// together.
const KalActorCallbacks moriv_actor = {
    .requisition = act_moriv_requisition,
    .palette = act_moriv_palette,
    .render = act_moriv_render,
    .reserved = nullptr,
    .video_options = {.depth = static_cast<KalVideoDepth>(KAL_VIDEO_DEPTH_8BIT |
                                                          KAL_VIDEO_DEPTH_32BIT),
                      .gl_attrs = {}},
};

const KalPluginInfo moriv_info = {
    .kind = KAL_PLUGIN_KIND_ACTOR,
    .plugin_name = "moriv",
    .display_name = "moriv plugin",
    .author = "The kaleon developers",
    .version = "0.1",
    .short_description = "Moriv visual plugin",
    .long_description = "This is the kaleon plugin for the moriv visual",
    .license = KAL_PLUGIN_LICENSE_GPL,
    .reserved1 = nullptr,
    .init = act_moriv_init,
    .cleanup = act_moriv_cleanup,
    .events = act_moriv_events,
    .reserved2 = nullptr,
    .actor = &moriv_actor,
};

} // namespace

// The C linkage keeps the name unmangled for lookup by symbol, and gives this const external
// linkage, which a namespace-scope const otherwise lacks.
extern "C" KAL_PLUGIN_EXPORT const int __kn_plugin_kaleon_api_version = KAL_PLUGIN_API_VERSION;

extern "C" KAL_PLUGIN_EXPORT const KalPluginInfo* get_plugin_info(void)
{
    // Points to a static constant, so the caller has nothing to free.
    return &moriv_info;
}
