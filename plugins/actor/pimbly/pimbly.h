/* pimbly.h — the Pimbly drawing engine.
 *
 * One engine paints palette indices into an 8-bit buffer (`drawbuf`, rows of `width` bytes) and
 * owns a 256-colour palette that fades between randomly built gradients. The glue runs one engine
 * straight into an 8-bit surface, or two side by side whose pictures it mixes on a 32-bit one.
 *
 * Use: pimbly_init once, pimbly_size_set on every resize; each frame fill `pcm`, `freq` and
 * `freq_mixed`, point `drawbuf` at the picture, then pimbly_sample and pimbly_render; read the
 * colours with pimbly_palette_get after drawing (it advances a running fade by one step).
 */
#ifndef PIMBLY_PIMBLY_H
#define PIMBLY_PIMBLY_H

#include <kaleon/kaleon.h>

#include <cstdint>

constexpr int PIMBLY_PCM_SAMPLES = 512;
constexpr int PIMBLY_FREQ_BINS = 256;
constexpr int PIMBLY_FREQ_MIXED_BINS = 4;
constexpr int PIMBLY_TABLE_SIZE = 1200;
constexpr int PIMBLY_TABLE_LARGE_SIZE = 12000;

struct PimblyEngine {
    uint8_t* drawbuf;

    float pal_fade[256][6]; /* red, green, blue step, then current red, green, blue */
    int pal_active;
    int pal_startup;
    int pal_divisor;
    int pal_count;
    int pal_steps;
    int pal_random_steps;
    KalPalette* pal_cur;
    KalPalette* pal_old;
    int pal_first;

    int size;
    int width;
    int height;
    int halfwidth;
    int halfheight;

    int blurmode;
    int scopemode;
    int backgroundmode;
    int acid_palette;

    int bass;
    int tripple;
    int highest;

    float pcm[3][PIMBLY_PCM_SAMPLES]; /* left, right, mixed */
    float freq[2][PIMBLY_FREQ_BINS];  /* spectrum of left and of right */
    float freq_mixed[PIMBLY_FREQ_MIXED_BINS];

    int bass_level;
    uint8_t beat;

    /* The scene director's state. */
    int stereo_active;
    int stereo_moving;
    int stereo_spacing;
    float stereo_speed;
    int ball_active;
    int ball_x;
    int ball_y;
    int ball_len;
    int ball_step;
    int bg_direction;
    int bg_phase;
    int scope_rotation;

    KalRandomContext* random_context;
};

/* Trigonometric tables shared by every engine; an index is an angle in units of 2π/1200
 * (2π/12000 for the large ones). */
extern float _pimb_table_sin[PIMBLY_TABLE_SIZE];
extern float _pimb_table_cos[PIMBLY_TABLE_SIZE];
extern float _pimb_table_sinlarge[PIMBLY_TABLE_LARGE_SIZE];
extern float _pimb_table_coslarge[PIMBLY_TABLE_LARGE_SIZE];

/* Engine entry points. The caller sets `random_context` and allocates `pal_cur` and `pal_old`
 * before pimbly_init. */
void pimbly_init(PimblyEngine* engine, int width, int height);
void pimbly_quit(PimblyEngine* engine);
void pimbly_sample(PimblyEngine* engine);
void pimbly_render(PimblyEngine* engine);
void pimbly_size_set(PimblyEngine* engine, int width, int height);
KalPalette* pimbly_palette_get(PimblyEngine* engine);

void _pimb_screen_init(PimblyEngine* engine, int width, int height);
void _pimb_screen_size_set(PimblyEngine* engine, int width, int height);
void _pimb_table_init();
void _pimb_audio_analyse(PimblyEngine* engine);

/* Index into a 1200-entry table: the angle reduced modulo 1200 into 0 .. 1199. */
inline int _pimb_table_index(int angle)
{
    int i = angle % PIMBLY_TABLE_SIZE;
    return i < 0 ? i + PIMBLY_TABLE_SIZE : i;
}

/* Drawing primitives. Pixel (x, y) is buf[x + y·width]. */

/* Writes one pixel when its offset lies strictly between 0 and size: offset 0 is never written
 * by the primitives that go through here. */
inline void _pimb_gfx_plot(PimblyEngine* engine, uint8_t* buf, long offset, int colour)
{
    if (offset > 0 && offset < engine->size)
        buf[offset] = static_cast<uint8_t>(colour);
}

void _pimb_gfx_line(PimblyEngine* engine, uint8_t* buf, int colour, int x0, int y0, int x1, int y1);
void _pimb_gfx_vline(PimblyEngine* engine, uint8_t* buf, int colour, int x, int y0, int y1);
void _pimb_gfx_circle_filled(PimblyEngine* engine, uint8_t* buf, int colour, int r, int x, int y);
void _pimb_pixel_rotate(int* x, int* y, int angle);
int _pimb_line_xory_next_xy(int which, int count, int x0, int y0, int x1, int y1);
int _pimb_line_length(int a, int b, int c, int d);

/* Scopes and the analyser. */
void _pimb_gfx_scope_normal(PimblyEngine* engine, uint8_t* buf, int colour);
void _pimb_gfx_scope_stereo(PimblyEngine* engine, uint8_t* buf, int colour_left,
                            int colour_right, int amplitude, int spacing, int angle);
void _pimb_gfx_scope_bulbous(PimblyEngine* engine, uint8_t* buf, int colour, int amplitude);
void _pimb_gfx_scope_circle(PimblyEngine* engine, uint8_t* buf, int colour, int radius, int x,
                            int y);
void _pimb_gfx_analyzer_stereo(PimblyEngine* engine, uint8_t* buf, int colour, int base_y);

/* Background elements. */
void _pimb_gfx_background_floaters(PimblyEngine* engine, uint8_t* buf, int colour, int radius,
                                   int count, int x_phase, int y_phase, int base_y, int x_step,
                                   int y_step);
void _pimb_gfx_background_ball_shooting(PimblyEngine* engine, uint8_t* buf, int colour,
                                        int count, int x1, int y1, int x0, int y0);

/* Blurs, in place over the whole buffer. */
void _pimb_gfx_blur_fade(PimblyEngine* engine, uint8_t* buf, int amount);
void _pimb_gfx_blur_middle(PimblyEngine* engine, uint8_t* buf);
void _pimb_gfx_blur_midstrange(PimblyEngine* engine, uint8_t* buf);

/* The blurs' two passes: pixels from .. to (both included) in increasing (up) or decreasing
 * (down) order, each the mean of itself and the three pixels one row (±width) away. Kernels of
 * block > 1 give the one-pixel bytes on rows wider than block. */
struct PimblyBlurPasses {
    int block;
    void (*up)(uint8_t* p, int from, int to, int row);
    void (*down)(uint8_t* p, int from, int to, int row);
};
PimblyBlurPasses pimbly_blur_passes_reference();
/* Null passes where the processor lacks the instructions. */
PimblyBlurPasses pimbly_blur_passes_sse2();
PimblyBlurPasses pimbly_blur_passes_avx2();

/* Palette machinery. */
void _pimb_gfx_palette_init(PimblyEngine* engine);
void _pimb_gfx_palette_build(PimblyEngine* engine, int acid_palette);
void _pimb_gfx_palette_build_gradient(PimblyEngine* engine, int acid_palette);
void _pimb_gfx_palette_transform(PimblyEngine* engine);

/* The scene director. */
void _pimb_scene_render(PimblyEngine* engine);
void _pimb_scene_randomize(PimblyEngine* engine);
void _pimb_scene_scope_select(PimblyEngine* engine, uint8_t* buf, int colour, int height);
void _pimb_scene_background_select(PimblyEngine* engine);
void _pimb_scene_background_special(PimblyEngine* engine);
void _pimb_scene_stereo_extra(PimblyEngine* engine);
void _pimb_config_random_scopemode(PimblyEngine* engine);
void _pimb_config_random_blurmode(PimblyEngine* engine);
void _pimb_config_random_backgroundmode(PimblyEngine* engine);

#endif /* PIMBLY_PIMBLY_H */
