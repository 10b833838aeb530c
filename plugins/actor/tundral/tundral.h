/* tundral.h — the Tundral actor: waveforms and curves advected through displacement fields.
 *
 * Every frame the previous 8-bit picture is smeared through one of seven precomputed
 * per-pixel displacement fields and faded by 249/256, then the waveform and two curves are drawn
 * on top with max-blending. The palette cross-fades between five colour schemes. All timing
 * counts frames.
 *
 * Internal to the actor: shared by the glue (tundral.cpp), the renderer (renderer.cpp) and the
 * tests.
 */
#ifndef KALEON_ACTOR_TUNDRAL_H
#define KALEON_ACTOR_TUNDRAL_H

#include <kaleon/kaleon.h>

#include <cstddef>
#include <cstdint>

inline constexpr int TUNDRAL_FIELD_COUNT = 7;
inline constexpr int TUNDRAL_EFFECT_COUNT = 29;
inline constexpr int TUNDRAL_SCHEME_COUNT = 5;
inline constexpr int TUNDRAL_PCM_SAMPLES = 512; /* per channel */
inline constexpr int TUNDRAL_WEIGHT_SUM = 249;  /* a steady pixel keeps 249/256 per frame */
/* Zero bytes after each picture: the row below the last pixel plus the three bytes a 32-bit
 * load there touches. */
inline constexpr std::size_t tundral_image_tail(int width)
{
    return static_cast<std::size_t>(width) + 4;
}

/* One preset look; field order matters, rows of the effect table are copied whole. */
struct TundralEffect {
    int32_t vector_field;       /* displacement field the blur uses, 0..6 */
    int32_t curve_phase;        /* running curve parameter, +64 per frame */
    int32_t curve_colour;       /* palette index of the curves */
    int32_t curve_amplitude;    /* curve size in 1/256 of the height */
    int32_t spectrum_amplitude; /* waveform gain */
    int32_t spectrum_colour;    /* palette index of the waveform */
    int32_t spectrum_mode;      /* waveform layout, 0..4 */
    int32_t spectrum_shift;     /* waveform offset from the centre in 1/256 of the height */
};

/* Where a destination pixel takes its value from: source (x, y) as x << 16 | y, and four
 * weights summing to 249, for (x, y) in bits 24–31, (x + 1, y) in 16–23, (x, y + 1) in 8–15
 * and (x + 1, y + 1) in 0–7. */
struct TundralFieldEntry {
    uint32_t coord;
    uint32_t weight;
};

/* The private record of one instance; allocated zero-filled by init. */
struct TundralPrivate {
    float pcm[2 * TUNDRAL_PCM_SAMPLES]; /* left channel, then right channel */
    int width;
    int height;
    KalPalette* palette;
    KalRandomContext* random_context; /* owned by the host */
    /* Both images hold width × height pixels followed by tundral_image_tail(width) zero bytes,
     * so the blur's right and lower neighbours of the last pixels read zero (they contribute
     * nothing) without a bounds test per pixel. Nothing ever draws into the tail. */
    uint8_t* image;
    uint8_t* back_image;
    int effect_interval;
    int colour_interval;
    uint8_t schemes[TUNDRAL_SCHEME_COUNT][256][3]; /* red, green, blue */
    int old_scheme;
    int new_scheme;
    int colour_frames;
    int effect_frames;
    TundralEffect effect;
    /* The entries of field built_field (-1: none yet), row-major; another field is built in
     * their place when a look asks for it. */
    TundralFieldEntry* vector_fields;
    int built_field;
};

extern const TundralEffect _tund_effects[TUNDRAL_EFFECT_COUNT];
/* Per scheme: the factors of entries 0..127 and of 128..255, per channel (red, green, blue). */
extern const float _tund_scheme_vectors[TUNDRAL_SCHEME_COUNT][2][3];

void _tund_init_renderer(TundralPrivate* priv);
void _tund_close_renderer(TundralPrivate* priv);
void _tund_init_display(TundralPrivate* priv);
void _tund_generate_colors(TundralPrivate* priv);
void _tund_change_color(TundralPrivate* priv, int old_scheme, int new_scheme, int weight);
/* Fills entries (width × height of them) with field 0..6 of the picture's size. */
void _tund_generate_vector_field(TundralPrivate* priv, TundralFieldEntry* entries, int field);
/* The entries of a field, built first unless they are the ones last built. */
const TundralFieldEntry* _tund_field(TundralPrivate* priv, int field);
/* Entry (x, y) of a field on a width × height picture, one at a time. */
TundralFieldEntry _tund_field_entry(int field, int x, int y, int width, int height);
/* Fills the leading entries of row y of a field (a multiple of 4; none for the fields it does
 * not handle) with the entries _tund_field_entry gives, and returns how many. */
typedef int (*TundralFieldRow)(int field, int y, int width, int height, TundralFieldEntry* row);
/* Null when this CPU or build has no AVX2. */
TundralFieldRow _tund_field_row_avx2(void);
void _tund_load_random_effect(TundralPrivate* priv, TundralEffect* effect);
void _tund_renderer(TundralPrivate* priv);
void _tund_blur(TundralPrivate* priv, int field);
void _tund_spectral(TundralPrivate* priv, TundralEffect* effect, const float* pcm);
void _tund_curve(TundralPrivate* priv, TundralEffect* effect);
void _tund_line(TundralPrivate* priv, int x1, int y1, int x2, int y2, int colour);
void _tund_display(TundralPrivate* priv, uint8_t* pixels, int surface_width, int surface_height,
                   int pitch);

/* The blur's walk over count entries from src (a picture with its zero tail) into dst. The AVX2
 * walk gives the same bytes about twice as fast; _tund_blur uses it when the CPU has AVX2 and
 * the picture's coordinates fit its 16-bit arithmetic. */
typedef void (*TundralBlurWalk)(const TundralFieldEntry* entries, const uint8_t* src, uint8_t* dst,
                                std::size_t width, std::size_t count);
void _tund_blur_walk_portable(const TundralFieldEntry* entries, const uint8_t* src, uint8_t* dst,
                              std::size_t width, std::size_t count);
/* Null when this CPU or build has no AVX2. */
TundralBlurWalk _tund_blur_walk_avx2(void);

/* The waveform's module-level angle tables, rebuilt when a frame of another width is drawn. */
int _tund_tables_width(void);
const float* _tund_cos_table(void);
const float* _tund_sin_table(void);

extern "C" {
extern const int __kn_plugin_kaleon_api_version;
const KalPluginInfo* get_plugin_info(void);

int act_tundral_init(KalPluginData* plugin);
void act_tundral_cleanup(KalPluginData* plugin);
int act_tundral_events(KalPluginData* plugin, KalEventQueue* events);
void act_tundral_requisition(KalPluginData* plugin, int* width, int* height);
KalPalette* act_tundral_palette(KalPluginData* plugin);
void act_tundral_render(KalPluginData* plugin, KalVideo* video, KalAudio* audio);
}

#endif /* KALEON_ACTOR_TUNDRAL_H */
