// Quenzel: the audio signal plotted into a persistent 8-bit picture that is smeared by one of
// 32 motions, faded, and shown through a generated colour map.
//
// The instance record is in actor_quenzel.h; the settings, the picture and everything else
// live at module level (config, img, blur, ...), so one live instance per process is supported.
#include "actor_quenzel.h"

#include "bitmap.h"
#include "color.h"
#include "config.h"
#include "img.h"
#include "paste.h"
#include "quenzel.h"

#include <kaleon/kaleon.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace quenzel {

int16_t quenzel_sample(float f)
{
    // Beyond what an int32 holds the conversion is undefined; such values (and NaN) are
    // brought into range first, which changes nothing for samples within [-1, 1].
    float scaled = f * 32767.0f;
    // NaN is the only value that differs from itself. It has to be caught before the clamp, which
    // would let it through to the integer conversion; it becomes silence.
    if (!(scaled == scaled))
        scaled = 0.0f;
    // 2147483520 is 2^31 - 128, the largest float below 2^31. The int32 maximum cannot be written
    // as a float and would round up to 2^31, just out of range.
    scaled = std::clamp(scaled, -2147483520.0f, 2147483520.0f);
    // The detour through unsigned types makes the wrap well defined for negative values too: -1
    // becomes 0xFFFFFFFF, then 0xFFFF, then -1 again.
    return int16_t(uint16_t(uint32_t(int32_t(scaled)) & 0xFFFFu));
}

// Changes the size the host proposes, in place, to one the picture can have: the width goes down
// to a multiple of 4, the height down to an even number, and neither stays below 32. For example,
// 101 by 57 becomes 100 by 56, and 20 by 20 becomes 32 by 32.
void act_quenzel_requisition(KalPluginData*, int* width, int* height)
{
    int w = *width;
    while (w % 4 != 0)
        --w;
    *width = w < 32 ? 32 : w;
    // Clearing the lowest bit rounds an odd height down, so 57 becomes 56.
    const int h = *height & ~1;
    *height = h < 32 ? 32 : h;
}

// The palette is lent, not handed over: it belongs to the instance and is freed in
// act_quenzel_cleanup, so the pointer must not be used after that.
KalPalette* act_quenzel_palette(KalPluginData* plugin)
{
    auto* priv = static_cast<QuenzelPrivate*>(kal_plugin_get_private(plugin));
    return priv->palette;
}

// Takes one frame from sound to surface: the samples go through priv->pcm and quenzel_sample into
// __quenzel_render_pcm, and the finished picture is then copied to the surface. The surface
// receives colour indices, which get their meaning from the palette that act_quenzel_palette
// returns.
void act_quenzel_render(KalPluginData* plugin, KalVideo* video, KalAudio* audio)
{
    auto* priv = static_cast<QuenzelPrivate*>(kal_plugin_get_private(plugin));
    kal_audio_get_sample_mixed_simple(audio, priv->pcm, 2, KAL_AUDIO_CHANNEL_LEFT,
                                      KAL_AUDIO_CHANNEL_RIGHT);
    const float* pcm = static_cast<const float*>(kal_buffer_get_data(priv->pcm));
    // 512 floats are exactly the 2048 bytes allocated for priv->pcm in act_quenzel_init, so the
    // two sizes must change together.
    int16_t samples[512];
    for (int i = 0; i < 512; ++i)
        samples[i] = quenzel_sample(pcm[i]);
    // This comes before the depth check, so the picture moves on with the sound even on a frame
    // whose surface cannot take it.
    __quenzel_render_pcm(priv, samples);

    if (kal_video_get_depth(video) != KAL_VIDEO_DEPTH_8BIT)
        return;
    // Row by row at the surface's pitch: a surface need not be the negotiated size, nor its
    // rows packed; what the picture does not cover is background.
    auto* pixels = static_cast<unsigned char*>(kal_video_get_pixels(video));
    // The surface has its own pitch and the picture its own image_bpl; stepping either by its
    // visible width would slant the copy wherever rows are padded.
    const int pitch = kal_video_get_pitch(video);
    const int w = kal_video_get_width(video), h = kal_video_get_height(video);
    // The smaller of both sizes bounds the copy on either side. It also keeps w - cols from going
    // negative, which as a size_t would turn into a huge memset. With a surface 640 wide and a
    // picture of 320, columns 320 to 639 are cleared.
    const int cols = std::min(w, priv->image_width), rows = std::min(h, priv->image_height);
    for (int y = 0; y < h; ++y) {
        // The row is widened to long before multiplying, so where long is wider than int a large
        // offset does not overflow an int.
        unsigned char* out = pixels + long(y) * pitch;
        if (y < rows) {
            std::memcpy(out, priv->image + long(y) * priv->image_bpl, size_t(cols));
            std::memset(out + cols, 0, size_t(w - cols));
        } else {
            std::memset(out, 0, size_t(w));
        }
    }
}

// Empties the event queue first and does the costly work afterwards, once per batch. The loop only
// stores the new size, passes on changed parameters and new songs, and notes what is to follow.
// The colour map, the picture size and the config string are then brought up to date in that
// order.
int act_quenzel_events(KalPluginData* plugin, KalEventQueue* events)
{
    auto* priv = static_cast<QuenzelPrivate*>(kal_plugin_get_private(plugin));
    // Cleared before the loop so that a request is acted on only if it arose in this batch; the
    // parameter handler gets priv and can raise it.
    priv->genmap_pending = 0;
    bool resized = false;
    bool changed = false;
    KalEvent event;
    while (kal_event_queue_poll(events, &event)) {
        switch (event.type) {
        case KAL_EVENT_RESIZE:
            // Only the last size of a batch counts: 640 followed by 800 leads to a single
            // img_resize at 800.
            config.width = event.event.resize.width;
            config.height = event.event.resize.height;
            resized = true;
            break;
        case KAL_EVENT_PARAM:
            config_change_param(priv, event.event.param.param);
            changed = true;
            break;
        case KAL_EVENT_NEWSONG:
            quenzel_event_newsong(event.event.newsong.songinfo);
            break;
        default:
            break;
        }
    }
    // Rebuilt once per batch, after every change in it has arrived.
    if (priv->genmap_pending)
        color_genmap(priv, 0);
    if (resized)
        img_resize(priv, config.width, config.height);
    // The host's "config_string" shows the look in force, ready to be copied.
    if (changed)
        config_string_genstring(priv);
    return 1;
}

namespace {

// The host refuses any other text and lists these in `kaleon info`; the plug-in's own checks
// stay for values that arrive without them.
KalParamValidator* choices(std::vector<const char*> names)
{
    // The array behind names ends with this call, so kal_param_in_choices has to take what it
    // needs from it before returning.
    return kal_param_in_choices(names.data(), int(names.size()));
}

// Collects the names of one paste list, so the accepted texts come from the same list the settings
// use. The walk ends at the first null name, which means that a list cannot have gaps.
KalParamValidator* choices(PasteList list)
{
    std::vector<const char*> names;
    for (int i = 0; const char* name = paste_list_name(list, i); ++i)
        names.push_back(name);
    return choices(std::move(names));
}

// A picture's flash name works as its stencil too.
KalParamValidator* stencil_choices()
{
    std::vector<const char*> names;
    // Stencil names count from 0 and end at a null name.
    for (int i = 0; const char* name = bitmap_stencil_name(i); ++i)
        names.push_back(name);
    // Flash names count from 1, and bitmap_count itself is still a valid index, hence the <=.
    // Starting at 0 or stopping one early would offer the wrong set.
    for (int i = 1; i <= bitmap_count; ++i)
        names.push_back(bitmap_flash_name(i));
    return choices(std::move(names));
}

} // namespace

// Registers the parameters, then sets up the instance and the module state. The defaults given
// here and those in config_default are set independently, so a changed default has to be changed
// in both places, or the host would show a look that is not the one in force.
int act_quenzel_init(KalPluginData* plugin)
{
    const KalColor cyan = {0, 255, 255, 255};
    auto integer = [](int v) { return KAL_PARAM_DEFAULT_INT(v); };
    // The list is closed by a null pointer of type KalParam*, so new parameters go before it. A
    // text default should be spelled exactly like one of its own choices, since the validator
    // compares against those.
    kal_param_list_add_many(
        kal_plugin_get_params(plugin),
        kal_param_new("color", "Color", KAL_PARAM_TYPE_COLOR, &cyan, nullptr),
        kal_param_new("color_style", "Color style", KAL_PARAM_TYPE_STRING, "Rainbow",
                      choices(PasteList::ColorStyle)),
        kal_param_new("signal_color", "Signal color", KAL_PARAM_TYPE_STRING, "Normal signal",
                      choices(PasteList::SignalColor)),
        kal_param_new("contour_lines", "Contour lines", KAL_PARAM_TYPE_BOOL, integer(0), nullptr),
        kal_param_new("hue_on_beats", "Hue change on beats", KAL_PARAM_TYPE_BOOL, integer(0),
                      nullptr),
        kal_param_new("background", "Background", KAL_PARAM_TYPE_STRING, "Black bkgnd",
                      choices(PasteList::Background)),
        kal_param_new("blur_style", "Blur style", KAL_PARAM_TYPE_STRING, "Random",
                      choices(PasteList::BlurStyle)),
        kal_param_new("transition_speed", "Transition speed", KAL_PARAM_TYPE_STRING,
                      "Medium switch", choices(PasteList::Transition)),
        kal_param_new("blur_when", "When to blur", KAL_PARAM_TYPE_STRING, "Full blur",
                      choices(PasteList::BlurWhen)),
        kal_param_new("blur_stencil", "Blur stencil", KAL_PARAM_TYPE_STRING, "No stencil",
                      stencil_choices()),
        kal_param_new("fade_speed", "Fade speed", KAL_PARAM_TYPE_STRING, "Medium fade",
                      choices(PasteList::Fade)),
        kal_param_new("slow_motion", "Slow motion", KAL_PARAM_TYPE_BOOL, integer(0), nullptr),
        kal_param_new("signal_style", "Signal type", KAL_PARAM_TYPE_STRING, "Stereo spectrum",
                      choices(PasteList::SignalStyle)),
        kal_param_new("plot_style", "Plot style", KAL_PARAM_TYPE_STRING, "Line",
                      choices(PasteList::PlotStyle)),
        kal_param_new("thick_on_beats", "Thick on beats", KAL_PARAM_TYPE_BOOL, integer(1),
                      nullptr),
        kal_param_new("flash_style", "Flash style", KAL_PARAM_TYPE_STRING, "No flash",
                      choices(PasteList::Flash)),
        kal_param_new("overall_effect", "Overall effect", KAL_PARAM_TYPE_STRING, "Normal effect",
                      choices(PasteList::Effect)),
        kal_param_new("floaters", "Floaters", KAL_PARAM_TYPE_STRING, "No floaters",
                      choices(PasteList::Floaters)),
        kal_param_new("cpu_speed", "CPU speed", KAL_PARAM_TYPE_STRING, "Fast CPU",
                      choices({"Fast CPU", "Medium CPU", "Slow CPU"})),
        kal_param_new("beat_sensitivity", "Beat sensitivity", KAL_PARAM_TYPE_INTEGER, integer(4),
                      kal_param_in_range(KAL_PARAM_TYPE_INTEGER, 0, 10)),
        kal_param_new("config_string", "Config string", KAL_PARAM_TYPE_STRING, "", nullptr),
        kal_param_new("show_info", "Show info", KAL_PARAM_TYPE_STRING, "Never show info",
                      choices({"Never show info", "Always show info", "Timed show info"})),
        kal_param_new("info_timeout", "Info timeout", KAL_PARAM_TYPE_INTEGER, integer(4),
                      kal_param_in_range(KAL_PARAM_TYPE_INTEGER, 0, 2147483647)),
        kal_param_new("show_timestamp", "Show timestamp", KAL_PARAM_TYPE_BOOL, integer(1),
                      nullptr),
        static_cast<KalParam*>(nullptr));

    // The record starts zeroed, so members not set below begin at 0 or null. It is attached to the
    // plug-in before __quenzel_init runs, and palette and pcm already exist by then.
    auto* priv = static_cast<QuenzelPrivate*>(kal_mem_malloc0(sizeof(QuenzelPrivate)));
    kal_plugin_set_private(plugin, priv);
    priv->plugin = plugin;
    priv->palette = kal_palette_new(256);
    // The size is in bytes: 512 samples of 4 bytes each, the number act_quenzel_render reads.
    priv->pcm = kal_buffer_new_allocate(2048);
    // The settings need their defaults before __quenzel_init starts from them. The config string
    // comes last because it describes the finished look. As config is shared by the module, this
    // call also overwrites whatever an earlier instance had set.
    config_default(&config);
    __quenzel_init(priv);
    config_string_genstring(priv);
    return 1;
}

// Takes things down in the reverse order of act_quenzel_init. The module state goes first, while
// the palette and the sample buffer still exist, and the record goes last because it holds the
// pointers to both.
void act_quenzel_cleanup(KalPluginData* plugin)
{
    auto* priv = static_cast<QuenzelPrivate*>(kal_plugin_get_private(plugin));
    __quenzel_cleanup(priv);
    kal_palette_free(priv->palette);
    kal_buffer_unref(priv->pcm);
    kal_mem_free(priv);
}

} // namespace quenzel

namespace {

// The entries are matched by position, so their order must follow KalActorCallbacks. The 8-bit
// depth is the only one offered and is the one act_quenzel_render checks for before it writes.
const KalActorCallbacks actor_callbacks = {
    quenzel::act_quenzel_requisition,
    quenzel::act_quenzel_palette,
    quenzel::act_quenzel_render,
    nullptr,
    {KAL_VIDEO_DEPTH_8BIT, {}},
};

// Also filled by position. The help text repeats the choice names by hand, while the validators
// take most of theirs from the paste lists and bitmap names, so a renamed or added choice must be
// updated here as well. The record points to actor_callbacks, which therefore has to be defined
// before it and live as long as the module.
const KalPluginInfo plugin_info = {
    KAL_PLUGIN_KIND_ACTOR,
    "quenzel",
    "Quenzel",
    "Read AUTHORS",
    "0.5",
    "The music drawn into a picture that flows, fades and glows",
    "Quenzel plots the sound into a picture that is never cleared: every frame the picture is "
    "smeared along one of 32 motions, faded, and the signal drawn again, so past sounds trail "
    "away in the direction of the motion. Beats renew the random choices.\n"
    "Parameters and their choices:\n"
    "  color: base colour of the colour map\n"
    "  color_style: Dimming, Brightening, Milky, Graying, Flame, Cloud, Metal, Layers, "
    "Color layers, Standoff, Color standoff, Threshold, Stripes, Color stripes, Color bands, "
    "Rainbow, Noise, Random\n"
    "  signal_color: Normal signal, Cycling signal, White signal\n"
    "  contour_lines, hue_on_beats, slow_motion, thick_on_beats, show_timestamp: on or off\n"
    "  background: Black bkgnd, White bkgnd, Dark bkgnd, Shift bkgnd, Color bkgnd, "
    "Flash bkgnd, Random bkgnd\n"
    "  blur_style: Simple, Wobble, Grainy, Four way, Rise, Wiggle, Cylinder, Gravity, Up down, "
    "Left right, Spray, Forward, Fast forward, Backward, Wobble back, Sphere, Spin, Bullseye, "
    "Spiral, Drain, Ripple, Prismatic, Swirl, Tangram, Divided, Shred, Weave, Binary, Fractal, "
    "Fractal sphere, Flow between, Flow around, Random, Random slow, Random quiet\n"
    "  transition_speed: Slow switch, Medium switch, Fast switch\n"
    "  blur_when: No blur, Reduced blur, Full blur, Melt, Smear, Random blur, Blur on beats\n"
    "  blur_stencil: No stencil, Random stencil, Maybe stencil (now and then), or a picture: "
    "Red Hat, SuSE, Quenzel, Tux, Holvex, X, Gnome, Notes, Clef, Flower, Peace, Question or "
    "Vilko stencil; the picture's area stays in place while the rest flows\n"
    "  fade_speed: No fade, Slow fade, Medium fade, Fast fade\n"
    "  signal_style: Oscilloscope, Phase shift, Flower, Radial spectrum, High/Low plot, "
    "Stereo spectrum, Mono spectrum\n"
    "  plot_style: Line, Mirrored, Dots, Fuzzy dots, Plus signs, Airbrush, Starburst, Inertia, "
    "Radar, Edges, None\n"
    "  flash_style: No flash, Full flash, Invert flash, Random flash, or a picture stamped on "
    "beats: Red Hat, SuSE, Quenzel, Tux, Holvex, X, Gnome, Notes, Clef, Flower, Peace, "
    "Question or Vilko flash\n"
    "  overall_effect: Normal effect, Bump effect, Anti-fade effect, Ripple effect\n"
    "  floaters: No floaters, Dots, Slow floaters, Fast floaters, Retro floaters\n"
    "  cpu_speed: Fast CPU, Medium CPU (half width), Slow CPU (half width and height); takes "
    "effect at the next resize\n"
    "  beat_sensitivity: 0 to 10\n"
    "  show_info: Never show info, Always show info, Timed show info (the song title for "
    "info_timeout seconds after a new song); show_timestamp: with the song's time\n"
    "  config_string: the whole look in one string, such as 65535RMNNNB/RaMFNN/SLYNNN for the "
    "defaults; it shows the look in force, and setting it applies a copied look",
    KAL_PLUGIN_LICENSE_GPL,
    nullptr,
    quenzel::act_quenzel_init,
    quenzel::act_quenzel_cleanup,
    quenzel::act_quenzel_events,
    nullptr,
    {&actor_callbacks},
};

} // namespace

// The C linkage keeps the name unmangled so that it can be looked up by its plain text. It also
// gives the constant external linkage, which a const at namespace level would otherwise not have.
extern "C" KAL_PLUGIN_EXPORT const int __kn_plugin_kaleon_api_version = KAL_PLUGIN_API_VERSION;

// The record returned is static and read-only; the caller must not free it.
extern "C" KAL_PLUGIN_EXPORT const KalPluginInfo* get_plugin_info(void) { return &plugin_info; }
