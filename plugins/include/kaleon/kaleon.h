/* kaleon.h — the plug-in contract and the C face of the kaleon host library.
 *
 * Build against it with `pkg-config --cflags --libs kaleon-0.5` or CMake's
 * `find_package(kaleon 0.5)` + `kaleon_add_actor(NAME SOURCES ...)`; docs/writing-an-actor.md
 * and share/kaleon-0.5/examples/ walk through a whole actor. The header is C (C99 or later) and
 * C++.
 *
 * An actor plug-in is a shared library `libactor_<name>.so` that exports exactly two symbols.
 * In C:
 *
 *     KAL_PLUGIN_EXPORT const int __kn_plugin_kaleon_api_version = KAL_PLUGIN_API_VERSION;
 *     KAL_PLUGIN_EXPORT const KalPluginInfo* get_plugin_info(void) { return &info; }
 *
 * and in C++ the same inside `extern "C" { ... }`. Build it with -fvisibility=hidden (or a
 * version script) so nothing else leaves the library, and link it against libkaleon.
 *
 * The host finds it by name in, in order: each folder of $KALEON_ACTOR_PATH (colon-separated),
 * the user's folder $XDG_DATA_HOME/kaleon-0.5/actor (~/.local/share/kaleon-0.5/actor), then the
 * folders of the installed host (pkg-config's `actordir`). Transitions likewise with
 * $KALEON_MORPH_PATH and .../morph. `kaleon info <name>` shows the file it found.
 *
 * The host loads it, checks the version integer, reads the descriptor and drives the callbacks
 * one at a time on its own thread: init once, requisition at any time (also before init), a
 * resize event before the first render, then any number of events / render / palette calls, and
 * cleanup last. Every host object below is the same object as its KN:: class in kaleon.hpp: a
 * KalVideo* is a KN::Video*, a KalPluginData* a KN::PluginData*, and so on.
 *
 * Required callbacks: init, cleanup, events, and in the actor record requisition and render; a
 * library missing one is refused when loaded. palette may be NULL for an actor that does not
 * offer 8-bit output: it is only called after a render at 8 bits (an 8-bit actor without one
 * is shown as greys, index i as grey level i).
 *
 * Pixel layout (fixed for every surface the host makes):
 *   8-bit   one palette index per pixel;
 *   16-bit  RGB565 in a native-endian uint16_t;
 *   24-bit  three bytes per pixel: blue, green, red;
 *   32-bit  0xAARRGGBB in a native (little-endian) uint32_t, so bytes 0, 1, 2, 3 are blue, green,
 *           red, alpha. Plug-ins that write "bytes 0, 1, 2" of a 32-bit pixel follow this order.
 * Rows are kal_video_get_pitch() bytes apart; the pitch may exceed width × bytes per pixel.
 *
 * A plug-in may be written in C11 or later (KalPluginInfo's anonymous union is not C99) or in
 * C++17 or later; the host's tests build a probe plug-in each way with warnings as errors.
 *
 * The surface given to render is owned by the host. It is not cleared between frames, but do
 * not count on finding your previous frame in it: after a resize event it is a new surface
 * (zero-filled), and the host may convert or replace it. Write every pixel each frame, and keep
 * your own buffer when an effect builds on the previous picture.
 */
#ifndef KALEON_KALEON_H
#define KALEON_KALEON_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
namespace KN {
class Audio;
class Buffer;
class EventQueue;
class Palette;
class Param;
class ParamList;
class ParamValidator;
class PluginData;
class RandomContext;
class Rectangle;
class SongInfo;
class Video;
} // namespace KN
typedef KN::Audio KalAudio;
typedef KN::Buffer KalBuffer;
typedef KN::EventQueue KalEventQueue;
typedef KN::Palette KalPalette;
typedef KN::Param KalParam;
typedef KN::ParamList KalParamList;
typedef KN::ParamValidator KalParamValidator;
typedef KN::PluginData KalPluginData;
typedef KN::RandomContext KalRandomContext;
typedef KN::Rectangle KalRectangle;
typedef KN::SongInfo KalSongInfo;
typedef KN::Video KalVideo;
#define KAL_BEGIN_DECLS extern "C" {
#define KAL_END_DECLS }
#else
typedef struct KalAudio KalAudio;
typedef struct KalBuffer KalBuffer;
typedef struct KalEventQueue KalEventQueue;
typedef struct KalPalette KalPalette;
typedef struct KalParam KalParam;
typedef struct KalParamList KalParamList;
typedef struct KalParamValidator KalParamValidator;
typedef struct KalPluginData KalPluginData;
typedef struct KalRandomContext KalRandomContext;
typedef struct KalRectangle KalRectangle;
typedef struct KalSongInfo KalSongInfo;
typedef struct KalVideo KalVideo;
#define KAL_BEGIN_DECLS
#define KAL_END_DECLS
#endif

#if defined(__GNUC__)
#define KAL_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#define KAL_PLUGIN_EXPORT __attribute__((visibility("default")))
#else
#define KAL_PRINTF_FORMAT(fmt, args)
#define KAL_PLUGIN_EXPORT
#endif

KAL_BEGIN_DECLS

/* ---- Version tag and licences ------------------------------------------------------------ */

#define KAL_PLUGIN_API_VERSION 3005
#define KAL_PLUGIN_VERSION_TAG "__kn_plugin_kaleon_api_version"

#define KAL_PLUGIN_LICENSE_GPL "GPLv2"
#define KAL_PLUGIN_LICENSE_LGPL "LGPL"
#define KAL_PLUGIN_LICENSE_BSD "BSD"
#define KAL_PLUGIN_LICENSE_GPLv1 "GPLv1"
#define KAL_PLUGIN_LICENSE_GPLv3 "GPLv3"

/* Plug-in kinds (KalPluginInfo.kind). */
#define KAL_PLUGIN_KIND_ACTOR 0
#define KAL_PLUGIN_KIND_MORPH 1

/* Status codes returned by host operations that can fail. */
#define KAL_OK 0
#define KAL_ERROR_GENERAL (-1)
#define KAL_ERROR_NULL (-2)
#define KAL_ERROR_INVALID (-3)     /* refused by a validator, wrong type, bad size */
#define KAL_ERROR_NOT_FOUND (-4)

/* ---- Surface depths and OpenGL attributes ------------------------------------------------ */

typedef enum {
    KAL_VIDEO_DEPTH_NONE = 0,
    KAL_VIDEO_DEPTH_8BIT = 1,
    KAL_VIDEO_DEPTH_16BIT = 2,
    KAL_VIDEO_DEPTH_24BIT = 4,
    KAL_VIDEO_DEPTH_32BIT = 8,
    KAL_VIDEO_DEPTH_GL = 16,
    KAL_VIDEO_DEPTH_ENDLIST = 32,
    KAL_VIDEO_DEPTH_ALL = 31
} KalVideoDepth;

typedef enum {
    KAL_GL_ATTRIBUTE_NONE = 0,
    KAL_GL_ATTRIBUTE_BUFFER_SIZE = 1,
    KAL_GL_ATTRIBUTE_LEVEL = 2,
    KAL_GL_ATTRIBUTE_RGBA = 3,
    KAL_GL_ATTRIBUTE_DOUBLEBUFFER = 4,
    KAL_GL_ATTRIBUTE_STEREO = 5,
    KAL_GL_ATTRIBUTE_AUX_BUFFERS = 6,
    KAL_GL_ATTRIBUTE_RED_SIZE = 7,
    KAL_GL_ATTRIBUTE_GREEN_SIZE = 8,
    KAL_GL_ATTRIBUTE_BLUE_SIZE = 9,
    KAL_GL_ATTRIBUTE_ALPHA_SIZE = 10,
    KAL_GL_ATTRIBUTE_DEPTH_SIZE = 11,
    KAL_GL_ATTRIBUTE_STENCIL_SIZE = 12,
    KAL_GL_ATTRIBUTE_ACCUM_RED_SIZE = 13,
    KAL_GL_ATTRIBUTE_ACCUM_GREEN_SIZE = 14,
    KAL_GL_ATTRIBUTE_ACCUM_BLUE_SIZE = 15,
    KAL_GL_ATTRIBUTE_ACCUM_ALPHA_SIZE = 16,
    KAL_GL_ATTRIBUTE_LAST = 17
} KalGLAttr;

typedef struct {
    KalGLAttr attribute; /* KAL_GL_ATTRIBUTE_NONE: this entry requests nothing */
    int32_t value;
} KalGLAttrEntry;

typedef struct {
    KalVideoDepth depth; /* bit set of the depths the plug-in can render */
    KalGLAttrEntry gl_attrs[KAL_GL_ATTRIBUTE_LAST];
} KalVideoAttrOptions;

#define KAL_VIDEO_ATTR_OPTIONS_GL_ENTRY(options, attr, val) \
    do {                                                    \
        (options).gl_attrs[(attr)].attribute = (attr);      \
        (options).gl_attrs[(attr)].value = (val);           \
    } while (0)

/* ---- Events ------------------------------------------------------------------------------ */

typedef enum {
    KAL_EVENT_NOEVENT = 0,
    KAL_EVENT_KEYDOWN = 1,
    KAL_EVENT_KEYUP = 2,
    KAL_EVENT_MOUSEMOTION = 3,
    KAL_EVENT_MOUSEBUTTONDOWN = 4,
    KAL_EVENT_MOUSEBUTTONUP = 5,
    KAL_EVENT_NEWSONG = 6,
    KAL_EVENT_RESIZE = 7,
    KAL_EVENT_PARAM = 8,
    KAL_EVENT_QUIT = 9,
    KAL_EVENT_GENERIC = 10
} KalEventType;

typedef struct {
    int32_t width;
    int32_t height;
} KalEventResize;

typedef struct {
    KalParam* param; /* the parameter whose value changed; owned by the host */
} KalEventParam;

typedef struct {
    KalSongInfo* songinfo; /* valid until the next events call; copy it to keep it */
} KalEventNewSong;

typedef struct {
    int32_t type; /* a KalEventType */
    union {
        KalEventResize resize;
        KalEventParam param;
        KalEventNewSong newsong;
        void* pointer; /* aligns the payload for a pointer; generic events carry one here */
        int32_t value;
    } event;
} KalEvent;

/* ---- Callbacks and descriptors ----------------------------------------------------------- */

/* [after load, once] Allocate the private record, declare parameters. 1: ready, 0: cannot run.
 * After a 0 the host calls cleanup at once, so attach the record before anything can fail. */
typedef int (*KalPluginInitFunc)(KalPluginData* plugin);
/* [after init, once, last; also right after an init that returned 0] Free everything the
 * instance holds, the private record last; after a failed init, cope with what init left. */
typedef void (*KalPluginCleanupFunc)(KalPluginData* plugin);
/* [after init] Drain the queue with kal_event_queue_poll. Always returns 1. */
typedef int (*KalPluginEventsFunc)(KalPluginData* plugin, KalEventQueue* events);

/* [any time after load, also before init] Replace *width, *height with the nearest size the
 * plug-in accepts. Must not touch the private record. */
typedef void (*KalActorRequisitionFunc)(KalPluginData* plugin, int* width, int* height);
/* [after init] The palette of the last rendered frame (owned by the plug-in), or NULL (GL). */
typedef KalPalette* (*KalActorPaletteFunc)(KalPluginData* plugin);
/* [after init and after the first resize event] Draw one frame into video (owned by the host). */
typedef void (*KalActorRenderFunc)(KalPluginData* plugin, KalVideo* video, KalAudio* audio);

typedef struct {
    KalActorRequisitionFunc requisition;
    KalActorPaletteFunc palette;
    KalActorRenderFunc render;
    void* reserved; /* left NULL by every plug-in */
    KalVideoAttrOptions video_options;
} KalActorCallbacks;

/* Transition ("morph") plug-ins: libmorph_<name>.so, kind KAL_PLUGIN_KIND_MORPH.
 * [after init] palette: blend the palettes of src1 and src2 at progress (0..1) into dest
 * (8-bit surfaces only; may be NULL). apply: draw the transition of src1 → src2 at progress
 * into dest; all three surfaces have the same size and depth. */
typedef void (*KalMorphPaletteFunc)(KalPluginData* plugin, float progress, KalAudio* audio,
                                    KalPalette* dest, KalVideo* src1, KalVideo* src2);
typedef void (*KalMorphApplyFunc)(KalPluginData* plugin, float progress, KalAudio* audio,
                                  KalVideo* dest, KalVideo* src1, KalVideo* src2);

typedef struct {
    KalMorphPaletteFunc palette;
    KalMorphApplyFunc apply;
    void* reserved;
    KalVideoAttrOptions video_options;
} KalMorphCallbacks;

typedef struct {
    int32_t kind; /* KAL_PLUGIN_KIND_ACTOR (0) for every actor */
    const char* plugin_name; /* registered name, tail of the library file name */
    const char* display_name;
    const char* author;
    const char* version;
    const char* short_description;
    const char* long_description;
    const char* license;
    void* reserved1; /* left NULL by every plug-in */
    KalPluginInitFunc init;
    KalPluginCleanupFunc cleanup;
    KalPluginEventsFunc events;
    void* reserved2; /* left NULL by every plug-in */
    union {
        const KalActorCallbacks* actor; /* kind 0 */
        const KalMorphCallbacks* morph; /* kind 1 */
    };
} KalPluginInfo;

typedef const KalPluginInfo* (*KalPluginGetInfoFunc)(void);

/* ---- Memory ------------------------------------------------------------------------------ */

void* kal_mem_malloc(size_t nbytes);
void* kal_mem_malloc0(size_t nbytes); /* zero-filled */
void* kal_mem_realloc(void* ptr, size_t nbytes);
void kal_mem_free(void* ptr);          /* NULL is accepted */
char* kal_strdup(const char* text);    /* free with kal_mem_free; NULL gives NULL */
void* kal_mem_copy(void* dest, const void* src, size_t nbytes);
void* kal_mem_set(void* dest, int byte, size_t nbytes);

/* ---- The plug-in handle ------------------------------------------------------------------ */

/* [inside callbacks] The private record that init attached; the host never frees it. */
void* kal_plugin_get_private(KalPluginData* plugin);
void kal_plugin_set_private(KalPluginData* plugin, void* priv);
/* The instance's parameter list, owned by the host. */
KalParamList* kal_plugin_get_params(KalPluginData* plugin);
/* The instance's random context, owned by the host, seeded from the host seed. */
KalRandomContext* kal_plugin_get_random_context(KalPluginData* plugin);
const KalPluginInfo* kal_plugin_get_info(KalPluginData* plugin);

/* ---- Event queues ------------------------------------------------------------------------ */

/* [inside events] Nonzero while it hands out an event (copied into *event), 0 when empty. */
int kal_event_queue_poll(KalEventQueue* queue, KalEvent* event);
KalEventQueue* kal_event_queue_new(void);
void kal_event_queue_free(KalEventQueue* queue);
int kal_event_queue_add(KalEventQueue* queue, const KalEvent* event);
int kal_event_queue_add_resize(KalEventQueue* queue, int width, int height);
int kal_event_queue_add_param(KalEventQueue* queue, KalParam* param);
int kal_event_queue_add_newsong(KalEventQueue* queue, KalSongInfo* songinfo);
int kal_event_queue_count(const KalEventQueue* queue);

/* ---- Parameters -------------------------------------------------------------------------- */

typedef enum {
    KAL_PARAM_TYPE_NONE = 0,
    KAL_PARAM_TYPE_BOOL = 1,
    KAL_PARAM_TYPE_INTEGER = 2,
    KAL_PARAM_TYPE_FLOAT = 3,
    KAL_PARAM_TYPE_DOUBLE = 4,
    KAL_PARAM_TYPE_COLOR = 5,
    KAL_PARAM_TYPE_STRING = 6
} KalParamType;

typedef struct {
    uint8_t r, g, b, a; /* a palette entry: red, green, blue, alpha, in that byte order */
} KalColor;

/* The default travels in a pointer-sized argument: a boolean or integer by value (use
 * KAL_PARAM_DEFAULT_INT), a float as a pointer to a float, a colour as a pointer to a KalColor,
 * a string as a pointer to its text. The host copies what it needs. validator may be NULL; the
 * new parameter owns it. The parameter is owned by the list it is added to. */
#define KAL_PARAM_DEFAULT_INT(v) ((const void*)(intptr_t)(v))
KalParam* kal_param_new(const char* name, const char* description, int type,
                        const void* default_value, KalParamValidator* validator);

/* A validator that accepts values in [lower, upper], both ends included (integer or float). */
KalParamValidator* kal_param_in_range(int type, double lower, double upper);
/* A validator for a string parameter whose values are a fixed set: it accepts exactly one of
 * the count texts (compared byte for byte) and the host copies them. `kaleon info` lists them
 * and a front end refuses any other value, naming them. NULL when choices or one of its texts
 * is NULL, or count < 1. Example:
 *     static const char* const styles[] = {"Line", "Dots", "Bars"};
 *     kal_param_new("style", "Drawing style", KAL_PARAM_TYPE_STRING, "Line",
 *                   kal_param_in_choices(styles, 3)); */
KalParamValidator* kal_param_in_choices(const char* const* choices, int count);
/* A validator calling func(param type, pointer to the candidate value, user_data): nonzero
 * accepts. The candidate is an int* (bool, integer), float*, KalColor* or const char*. */
typedef int (*KalParamValidateFunc)(int type, const void* value, void* user_data);
KalParamValidator* kal_param_validator_new(KalParamValidateFunc func, void* user_data);

/* Adds every parameter up to the terminating NULL; the list takes ownership. KAL_OK. */
int kal_param_list_add_many(KalParamList* list, ...);
int kal_param_list_add(KalParamList* list, KalParam* param);
KalParam* kal_param_list_get(KalParamList* list, const char* name); /* NULL when absent */
int kal_param_list_count(const KalParamList* list);
KalParam* kal_param_list_get_nth(KalParamList* list, int index); /* declaration order */
/* Queues one parameter event per parameter, in declaration order, on the owning instance's
 * queue: initial values produce no events by themselves, so a front end calls this once after
 * realize to hand the plug-in its defaults. KAL_ERROR_INVALID for a list without an instance. */
int kal_param_list_queue_all(KalParamList* list);

int kal_param_has_name(const KalParam* param, const char* name); /* nonzero when equal */
const char* kal_param_get_name(const KalParam* param);
const char* kal_param_get_description(const KalParam* param);
int kal_param_get_type(const KalParam* param);

int kal_param_get_value_bool(const KalParam* param);
int kal_param_get_value_integer(const KalParam* param);
float kal_param_get_value_float(const KalParam* param);
const char* kal_param_get_value_string(const KalParam* param); /* owned by the parameter */
const KalColor* kal_param_get_value_color(const KalParam* param);

/* Setters: a value the validator refuses leaves the parameter unchanged and returns
 * KAL_ERROR_INVALID. A value that differs from the current one is stored and a parameter event
 * is queued on the owning instance's queue (none when equal). */
int kal_param_set_value_bool(KalParam* param, int value);
int kal_param_set_value_integer(KalParam* param, int value);
int kal_param_set_value_float(KalParam* param, float value);
int kal_param_set_value_string(KalParam* param, const char* value);
int kal_param_set_value_color(KalParam* param, const KalColor* value);
/* Parses text for the parameter's type ("true"/"false"/"1"/"0", decimal numbers, "#rrggbb" or
 * "r,g,b" colours, any string) and sets it. KAL_ERROR_INVALID for text it cannot read or a
 * value the validator refuses. */
int kal_param_set_from_string(KalParam* param, const char* text);
/* Writes the current value as text (the form kal_param_set_from_string reads). */
int kal_param_value_to_string(const KalParam* param, char* out, size_t size);
int kal_param_default_to_string(const KalParam* param, char* out, size_t size);
/* Nonzero when the parameter has a range validator; fills *lower and *upper. */
int kal_param_get_range(const KalParam* param, double* lower, double* upper);
/* The texts of a choice validator: their number (0 without one) and each in declaration order
 * (NULL outside 0 .. count - 1; owned by the parameter). */
int kal_param_get_choice_count(const KalParam* param);
const char* kal_param_get_choice(const KalParam* param, int index);

/* ---- Colours and palettes ---------------------------------------------------------------- */

void kal_color_set(KalColor* color, uint8_t r, uint8_t g, uint8_t b);
/* red from bits 16–23, green 8–15, blue 0–7; bits 24–31 are ignored. */
void kal_color_set_from_uint32(KalColor* color, uint32_t rgb);
uint32_t kal_color_to_uint32(const KalColor* color); /* 0xAARRGGBB */

KalPalette* kal_palette_new(int ncolors); /* all entries zero (alpha 0) */
void kal_palette_free(KalPalette* palette);
int kal_palette_copy(KalPalette* dest, const KalPalette* src); /* same number of colours */
KalColor* kal_palette_get_colors(KalPalette* palette);      /* ncolors entries */
int kal_palette_get_size(const KalPalette* palette);

/* ---- Buffers ----------------------------------------------------------------------------- */

/* Reference-counted byte buffers (count starts at 1). A wrapping buffer borrows data when
 * own is 0 and frees it with kal_mem_free at the last unref when own is nonzero. */
KalBuffer* kal_buffer_new(void);
KalBuffer* kal_buffer_new_wrap_data(void* data, size_t nbytes, int own);
KalBuffer* kal_buffer_new_allocate(size_t nbytes); /* owned, zero-filled */
void* kal_buffer_get_data(KalBuffer* buffer);
size_t kal_buffer_get_size(const KalBuffer* buffer);
void kal_buffer_set_data(KalBuffer* buffer, void* data, size_t nbytes); /* borrows */
void kal_buffer_ref(KalBuffer* buffer);
void kal_buffer_unref(KalBuffer* buffer); /* NULL is accepted */

/* ---- Audio ------------------------------------------------------------------------------- */

/* Samples are floats in [-1, 1] per named channel ("left", "right"). The audio object keeps a
 * ring of the most recent samples of each channel, fed by the front end as the media clock
 * advances. */
#define KAL_AUDIO_CHANNEL_LEFT "left"
#define KAL_AUDIO_CHANNEL_RIGHT "right"
#define KAL_AUDIO_RING_SIZE 16384 /* samples kept per channel */

/* Fills the buffer with its last nbytes/4 samples of channel: the most recent sample last,
 * zeros for positions before any audio arrived. KAL_ERROR_NOT_FOUND for an unknown channel. */
int kal_audio_get_sample(KalAudio* audio, KalBuffer* buffer, const char* channel);
/* Like kal_audio_get_sample with the mean of the named channels (channels names follow). */
int kal_audio_get_sample_mixed_simple(KalAudio* audio, KalBuffer* buffer, unsigned int channels,
                                      ...);
/* Amplitude spectrum of the samples (floats) into out, one magnitude per float of out. See
 * docs/spectrum.md: a full-scale sine at a bin centre gives 1.0 in its bin; normalised maps the
 * magnitude through a decibel scale into 0..1. */
int kal_audio_get_spectrum_for_sample(KalBuffer* out, KalBuffer* samples, int normalised);

KalAudio* kal_audio_new(void);
void kal_audio_free(KalAudio* audio);
/* Appends frames of stereo audio (either pointer may be NULL for silence). */
void kal_audio_push(KalAudio* audio, const float* left, const float* right, size_t frames);
void kal_audio_set_rate(KalAudio* audio, int rate);
int kal_audio_get_rate(const KalAudio* audio);

/* ---- Surfaces ---------------------------------------------------------------------------- */

typedef enum {
    KAL_VIDEO_COMPOSE_TYPE_NONE = 0,  /* blit: plain copy, or source alpha when asked */
    KAL_VIDEO_COMPOSE_TYPE_SRC = 1,   /* always a plain copy */
    KAL_VIDEO_COMPOSE_TYPE_ALPHA = 2, /* always the source's per-pixel alpha */
    KAL_VIDEO_COMPOSE_TYPE_SURFACE_ALPHA = 3, /* the source surface's alpha value */
    KAL_VIDEO_COMPOSE_TYPE_SURFACE_ALPHA_COLORKEY = 4,
    KAL_VIDEO_COMPOSE_TYPE_CUSTOM = 5 /* the source's compose function */
} KalVideoComposeType;

/* Called by kal_video_blit for a source of compose type 5 with the destination region and a
 * 32-bit rendering of the source of the same size (an 8-bit source converted through its
 * palette first). */
typedef void (*KalVideoComposeFunc)(KalVideo* dest, KalVideo* src);

typedef enum { KAL_VIDEO_SCALE_NEAREST = 0, KAL_VIDEO_SCALE_BILINEAR = 1 } KalVideoScaleMethod;

typedef enum {
    KAL_VIDEO_MIRROR_NONE = 0,
    KAL_VIDEO_MIRROR_X = 1, /* left–right */
    KAL_VIDEO_MIRROR_Y = 2  /* top–bottom */
} KalVideoMirrorOrient;

/* New surface with its own zero-filled pixels; pitch = width × bytes per pixel. Reference
 * count starts at 1. NULL for a bad size or depth, or a side longer than 32768 pixels. */
KalVideo* kal_video_new_with_buffer(int width, int height, KalVideoDepth depth);
/* Surface over borrowed pixels (freed with kal_mem_free at the last unref when owner is
 * nonzero); pitch 0 means width × bytes per pixel. */
KalVideo* kal_video_new_wrap_buffer(void* pixels, int owner, int width, int height,
                                    KalVideoDepth depth, int pitch);
/* Loads an uncompressed BMP (8-bit paletted, 24- or 32-bit) as an 8-, 24- or 32-bit surface;
 * NULL when the file cannot be read or is not such a BMP. */
KalVideo* kal_video_load_from_file(const char* path);
void kal_video_ref(KalVideo* video);
void kal_video_unref(KalVideo* video); /* NULL is accepted */

void* kal_video_get_pixels(KalVideo* video);
int kal_video_get_width(const KalVideo* video);
int kal_video_get_height(const KalVideo* video);
int kal_video_get_pitch(const KalVideo* video);     /* bytes per row */
KalVideoDepth kal_video_get_depth(const KalVideo* video);
int kal_video_get_bpp(const KalVideo* video);       /* BYTES per pixel: 1, 2, 3 or 4 */
size_t kal_video_get_size(const KalVideo* video);   /* pitch × height bytes */
KalPalette* kal_video_get_palette(KalVideo* video); /* NULL when none was set */
/* Copies the palette into the surface (an 8-bit surface is read through it). */
int kal_video_set_palette(KalVideo* video, const KalPalette* palette);

int kal_video_set_compose_type(KalVideo* video, KalVideoComposeType type);
int kal_video_set_compose_function(KalVideo* video, KalVideoComposeFunc func);
int kal_video_set_compose_surface(KalVideo* video, uint8_t alpha);

/* Draws src onto dest at (x, y), clipped to dest, converting depth as needed. alpha nonzero
 * with compose type NONE blends by the source's per-pixel alpha (32-bit source). */
int kal_video_blit(KalVideo* dest, KalVideo* src, int x, int y, int alpha);
/* Same size, any two depths. An 8-bit source is read through its palette; an 8-bit destination
 * receives each pixel's grey level (0.299 R + 0.587 G + 0.114 B) as its index. */
int kal_video_convert_depth(KalVideo* dest, KalVideo* src);
int kal_video_scale(KalVideo* dest, KalVideo* src, KalVideoScaleMethod method);
/* Copies src into dest (same size and depth) mirrored. */
int kal_video_mirror(KalVideo* dest, KalVideo* src, KalVideoMirrorOrient orient);
int kal_video_fill_color(KalVideo* video, const KalColor* color);

/* Beware the names: the two kal_video_depth_*bpp functions count BITS per pixel, while
 * kal_video_get_bpp (a surface's) and kal_video_depth_bytes count bytes. */
KalVideoDepth kal_video_depth_from_bpp(int bits); /* 8, 16, 24, 32 → depth; else NONE (0) */
int kal_video_depth_bpp(KalVideoDepth depth);     /* BITS per pixel; 0 for NONE and GL */
int kal_video_depth_bytes(KalVideoDepth depth);   /* bytes per pixel */
KalVideoDepth kal_video_depth_get_highest(int depthflags);    /* GL counts highest */
KalVideoDepth kal_video_depth_get_highest_nogl(int depthflags);
KalVideoDepth kal_video_depth_get_lowest(int depthflags);

/* ---- Random numbers ---------------------------------------------------------------------- */

/* PCG32 (XSH-RR, 64-bit state); see host/src/random. The host-wide context is seeded from the
 * host seed (kal_set_seed, the front end's --seed); each plug-in instance gets its own context
 * derived from the host seed and the instance's creation order. */
KalRandomContext* kal_random_context_new(uint32_t seed);
void kal_random_context_free(KalRandomContext* context);
void kal_random_context_set_seed(KalRandomContext* context, uint32_t seed);
uint32_t kal_random_context_int(KalRandomContext* context);
int kal_random_context_int_range(KalRandomContext* context, int lower, int upper); /* both ends */
float kal_random_context_float(KalRandomContext* context);    /* in [0, 1] */
double kal_random_context_double(KalRandomContext* context);  /* in [0, 1] */
KalRandomContext* kal_get_rng(void); /* the host-wide context */
void kal_set_seed(uint32_t seed);    /* reseeds the host-wide context and later instances */
uint32_t kal_get_seed(void);

/* ---- Logging ----------------------------------------------------------------------------- */

typedef enum {
    KAL_LOG_DEBUG = 0,
    KAL_LOG_INFO = 1,
    KAL_LOG_WARNING = 2,
    KAL_LOG_CRITICAL = 3,
    KAL_LOG_ERROR = 4
} KalLogSeverity;

typedef void (*KalLogHandler)(int severity, const char* file, int line, const char* function,
                              const char* message, void* user_data);

void _kn_log(int severity, const char* file, int line, const char* function, const char* format,
             ...) KAL_PRINTF_FORMAT(5, 6);
#define kal_log(severity, ...) _kn_log((severity), __FILE__, __LINE__, __func__, __VA_ARGS__)
/* One sink: NULL restores the default (stderr, severities at or above the verbosity). */
void kal_log_set_handler(KalLogHandler handler, void* user_data);
void kal_log_set_verbosity(int min_severity);

/* ---- Time -------------------------------------------------------------------------------- */

/* One host clock. Live: the monotonic real clock. Media (offline rendering): a clock the front
 * end sets, typically frame index / fps, which does not move inside a frame. Every plug-in reads
 * time through it, so an offline render shows what a live one would. */
typedef enum { KAL_TIME_LIVE = 0, KAL_TIME_MEDIA = 1 } KalTimeMode;
void kal_time_set_mode(KalTimeMode mode);
KalTimeMode kal_time_get_mode(void);
void kal_time_set_media_usecs(int64_t usecs);
int64_t kal_time_now_usecs(void);   /* microseconds on the host clock (gettimeofday-style) */
int64_t kal_time_now_seconds(void); /* whole seconds on the host clock (wall-clock-style) */

/* ---- Song information -------------------------------------------------------------------- */

typedef enum {
    KAL_SONGINFO_TYPE_NULL = 0,
    KAL_SONGINFO_TYPE_SIMPLE = 1,
    KAL_SONGINFO_TYPE_ADVANCED = 2
} KalSongInfoType;

KalSongInfo* kal_songinfo_new(int type);
void kal_songinfo_free(KalSongInfo* info);
int kal_songinfo_copy(KalSongInfo* dest, const KalSongInfo* src);
int kal_songinfo_get_type(const KalSongInfo* info);
long kal_songinfo_get_length(const KalSongInfo* info);  /* ms; negative: no length (stream) */
long kal_songinfo_get_elapsed(const KalSongInfo* info); /* ms */
const char* kal_songinfo_get_simple_name(const KalSongInfo* info); /* NULL when unset */
const char* kal_songinfo_get_artist(const KalSongInfo* info);
const char* kal_songinfo_get_album(const KalSongInfo* info);
const char* kal_songinfo_get_song(const KalSongInfo* info);
void kal_songinfo_set_type(KalSongInfo* info, int type);
void kal_songinfo_set_length(KalSongInfo* info, long ms);
void kal_songinfo_set_elapsed(KalSongInfo* info, long ms);
void kal_songinfo_set_simple_name(KalSongInfo* info, const char* text);
void kal_songinfo_set_artist(KalSongInfo* info, const char* text);
void kal_songinfo_set_album(KalSongInfo* info, const char* text);
void kal_songinfo_set_song(KalSongInfo* info, const char* text);

/* ---- Rectangles -------------------------------------------------------------------------- */

KalRectangle* kal_rectangle_new(int x, int y, int width, int height);
void kal_rectangle_free(KalRectangle* rect);
/* Maps normalised points (0..1) onto the rectangle: x = rect.x + (int)(fx × width),
 * y = rect.y + (int)(fy × height), each clamped into the rectangle. */
void kal_rectangle_denormalize_points(const KalRectangle* rect, const float* fxlist,
                                      const float* fylist, int32_t* xlist, int32_t* ylist,
                                      unsigned int size);

/* ---- CPU and vector maths ---------------------------------------------------------------- */

/* Always 0: the plug-ins' portable paths are their only paths. */
int kal_cpu_has_mmx(void);

/* The vector helpers work element by element over n values (n may be 0); dest may be one of
 * the inputs, but no other overlap is allowed. Eight lanes at a time where the processor has
 * AVX2, chosen once per process. */
/* dest[i] = a[i] × b[i], the single-precision product. */
void kal_math_simd_mul_floats_floats(float* dest, const float* a, const float* b, size_t n);
/* dest[i] = src[i] × multiplier (a single-precision product) truncated towards zero, typically
 * samples in [-1, 1] to integers; a product at or beyond ±2³¹ saturates to INT32_MAX or
 * INT32_MIN, and NaN gives 0. */
void kal_math_simd_denorm_neg_floats_to_int32s(int32_t* dest, const float* src, float multiplier,
                                               size_t n);
/* dest[i] = sqrt(real[i]² + imag[i]²). Without AVX2 the squares and their sum are rounded as
 * floats and the root is correctly rounded; with AVX2 the result is within a relative 2⁻²¹ of
 * that, and a sum of squares that is zero, subnormal, infinite or NaN gets its exact root. */
void kal_math_simd_complex_norm(float* dest, const float* real, const float* imag, size_t n);
/* dest[i] = the root of kal_math_simd_complex_norm × scaler, one more float rounding. */
void kal_math_simd_complex_scaled_norm(float* dest, const float* real, const float* imag,
                                       float scaler, size_t n);

/* ---- Paths ------------------------------------------------------------------------------- */

/* Data directory of an actor: $KALEON_DATA_DIR/actor/actor_<name>, else the user's
 * $XDG_DATA_HOME/kaleon-0.5/actor/actor_<name> when it exists (an actor installed for one
 * user), else <prefix>/share/kaleon-0.5/actor/actor_<name> found beside the host library
 * (pkg-config's `datadir`). Owned by the host; valid until the next call. */
const char* kal_get_actor_data_dir(const char* actor_name);

KAL_END_DECLS

#endif /* KALEON_KALEON_H */
