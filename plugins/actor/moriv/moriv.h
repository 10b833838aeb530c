// moriv.h — the Moriv actor's private record and the functions that work on it.
//
// Moriv warps its previous picture through one of four precomputed deformation tables, blurs
// and fades it, and draws one of seven scenes on top; beats and rising energy ("reprises")
// change scene, deformation and palette at most once every five seconds.
//
// Modules: analysis.cpp (timing, spectrum analysis, the frame flags, palettes), deform.cpp
// (deformation tables and frame compositing), deform_rows.cpp (the warp and fade rows, plain and
// with AVX2), draw.cpp (drawing primitives, and the shape list that lets row bands draw a
// frame's shapes side by side), scenes.cpp (the seven scenes, rockets and star
// field), actor_moriv.cpp (host callbacks and descriptor).
//
// Every function takes the instance's private record. Drawing uses centred coordinates: x to the
// right, y upwards, (0, 0) at the picture centre; all plots are additive, saturating and clipped.
#ifndef KALEON_ACTOR_MORIV_H
#define KALEON_ACTOR_MORIV_H

#include <kaleon/kaleon.h>

#include <cstdint>
#include <vector>

constexpr int MORIV_PCM_SIZE = 512;
constexpr int MORIV_BANDS = 256;
constexpr int MORIV_ROCKETS = 10;
constexpr int MORIV_SLOTS = 10; // particles per band in the spectral scenes
constexpr int MORIV_STARS = 256;
constexpr int MORIV_BIG_BALL = 1024; // side of the precomputed disc

enum MorivShapeKind : int32_t {
    MORIV_SHAPE_LINE,   // droite from (x0, y0) to (x1, y1)
    MORIV_SHAPE_CIRCLE, // cercle around (x0, y0), radius r
    MORIV_SHAPE_DISC,   // boule
    MORIV_SHAPE_BALL,   // ball
    MORIV_SHAPE_FILL,   // the whole surface set to c
};

// One drawing call, kept to be drawn later.
struct MorivShape {
    MorivShapeKind kind;
    int32_t x0, y0, x1, y1, r, c;
};

// Seconds and microseconds on the host clock, the form the millisecond clock counts from.
struct MorivTimeval {
    int64_t sec;
    int64_t usec;
};

// Allocated zero-filled by act_moriv_init; every field below is valid when all bits are zero.
struct MorivPrivate {
    float angle;
    float angle2;
    float angle2Speed;
    float frameTime;
    int32_t deformMode;
    int32_t fps;
    int32_t framesSinceChange;
    int32_t drawMode;
    int32_t burnMode;
    int32_t burnTimer;
    float energy;
    float energyAvg;
    float energySlopeAvg;
    float bandAvg[MORIV_BANDS];
    float analysisTime;
    uint8_t bandBeat[MORIV_BANDS];
    int32_t reprise;
    int32_t rising;
    int32_t beat;
    int32_t timeMarks[4];
    int32_t lastFrameMs;
    float prevEnergyAvg;
    MorivTimeval startTime;
    KalRandomContext* randomContext;
    KalPalette* palette;
    KalBuffer* sampleBuffers[2];
    float pcm[2][MORIV_PCM_SIZE];
    uint32_t* tables[4];
    int32_t pitch;
    int32_t bitsPerPixel;
    uint8_t fadeTable[256];
    uint8_t fadeTableRGB[3][256];
    uint8_t* pixels;
    uint8_t* buffer;
    int32_t width;
    int32_t height;
    int32_t halfWidth;
    int32_t halfHeight;

    // Scene state.
    uint8_t* bigBall;
    int32_t* scaledBalls[MORIV_BIG_BALL];
    int32_t rocketX[MORIV_ROCKETS];
    int32_t rocketY[MORIV_ROCKETS];
    float rocketLife[MORIV_ROCKETS];
    float ballLife[MORIV_BANDS][MORIV_SLOTS];
    float ballX[MORIV_BANDS][MORIV_SLOTS];
    float ballY[MORIV_BANDS][MORIV_SLOTS];
    float ballVX[MORIV_BANDS][MORIV_SLOTS];
    float ballVY[MORIV_BANDS][MORIV_SLOTS];
    float stickLife[MORIV_BANDS][MORIV_SLOTS];
    float stickX[MORIV_BANDS][MORIV_SLOTS];
    float stickY[MORIV_BANDS][MORIV_SLOTS];
    float stickVX[MORIV_BANDS][MORIV_SLOTS];
    float stickVY[MORIV_BANDS][MORIV_SLOTS];
    float stickAngle[MORIV_BANDS][MORIV_SLOTS];
    float stickSpin[MORIV_BANDS][MORIV_SLOTS];
    float starShape[2][3][MORIV_STARS]; // [shape][x, y, z][star]
    float starMorph;
    int32_t starTarget;
    float starPos[3][MORIV_STARS]; // the current, morphed positions

    // The shapes of the frame, drawn by row bands side by side once the scene is done; while
    // recordShapes is set the drawing functions append to the list instead of drawing.
    std::vector<MorivShape>* shapes;
    int32_t recordShapes;

    // Set once a surface that does not match the picture has been reported.
    int32_t surfaceMismatchLogged;
};

// The library's two exports and the host callbacks (actor_moriv.cpp).
extern "C" KAL_PLUGIN_EXPORT const int __kn_plugin_kaleon_api_version;
extern "C" KAL_PLUGIN_EXPORT const KalPluginInfo* get_plugin_info(void);
int act_moriv_init(KalPluginData* plugin);
void act_moriv_cleanup(KalPluginData* plugin);
int act_moriv_events(KalPluginData* plugin, KalEventQueue* events);
void act_moriv_requisition(KalPluginData* plugin, int* width, int* height);
KalPalette* act_moriv_palette(KalPluginData* plugin);
void act_moriv_render(KalPluginData* plugin, KalVideo* video, KalAudio* audio);

// Record set-up shared by init and by tests and tools that drive the actor's functions directly.
// moriv_set_defaults writes the start values (analysis.cpp); moriv_resize rebuilds everything
// that depends on the picture size and moriv_release frees what the record owns except the host
// objects, palette and sample buffers (actor_moriv.cpp).
void moriv_set_defaults(MorivPrivate* priv);
void moriv_resize(MorivPrivate* priv, int width, int height);
void moriv_release(MorivPrivate* priv);
// Fetches the samples and spectra of one frame and runs the spectral analysis.
void moriv_analyse(MorivPrivate* priv, KalAudio* audio);
// Converts one spectrum magnitude to the analysis' 16-bit scale.
int16_t moriv_spectrum_value(float magnitude);
// True when the record holds a picture to draw into (a resize has built tables and buffer).
bool moriv_has_picture(const MorivPrivate* priv);

// One fresh draw R from the instance's random context.
inline uint32_t moriv_random(MorivPrivate* priv)
{
    return kal_random_context_int(priv->randomContext);
}

// Timing (analysis.cpp). All readings go through the host clock.
int64_t moriv_now_ms(const MorivPrivate* priv);
void start_ticks(MorivPrivate* priv);
float time_last(MorivPrivate* priv, int index, int store);
void ips(MorivPrivate* priv);

// Analysis and frame flags (analysis.cpp).
void spectre_moyen(MorivPrivate* priv, const int16_t spectrum[2][MORIV_BANDS]);
void C_E_moyen(MorivPrivate* priv, const int16_t spectrum[2][MORIV_BANDS]);
void C_dEdt_moyen(MorivPrivate* priv);
void detect_beat(MorivPrivate* priv);
void manage_dynamic_and_states_open(MorivPrivate* priv);
void manage_states_close(MorivPrivate* priv);
void on_beat(MorivPrivate* priv);
void on_reprise(MorivPrivate* priv);
int courbes_palette(int i, int type);
void random_palette(MorivPrivate* priv);

// Deformation tables and compositing (deform.cpp).
void rot_hyperbolic_radial(float& x, float& y, float angle, float coef, float cx, float cy);
void rot_cos_radial(float& x, float& y, float angle, float coef, float cx, float cy);
void homothetie_hyperbolic(float& x, float& y, float coef, float cx, float cy);
void noize(MorivPrivate* priv, float& x, float& y, float amplitude);
void create_tables(MorivPrivate* priv);
void render_deformation(MorivPrivate* priv, int mode);
void render_blur(MorivPrivate* priv);
// render_deformation then render_blur in one pass over row bands side by side, the same bytes;
// warp_and_blur_band is one band of it, rows [begin, end), which reads only rows the other
// bands do not write.
void render_deformation_and_blur(MorivPrivate* priv, int mode);
void warp_and_blur_band(MorivPrivate* priv, int mode, int begin, int end);
void fade(float factor, uint8_t table[256]);
void copy_and_fade(MorivPrivate* priv, float x);
void renderer(MorivPrivate* priv);

// Drawing primitives (draw.cpp).
void tracer_point_add(MorivPrivate* priv, int x, int y, int c);
void tracer_point_add_32(MorivPrivate* priv, int x, int y, int c);
void droite(MorivPrivate* priv, int x0, int y0, int x1, int y1, int c);
void cercle(MorivPrivate* priv, int x, int y, int r, int c);
void cercle_32(MorivPrivate* priv, int x, int y, int r, int c);
void boule(MorivPrivate* priv, int x, int y, int r, int c);
// The shaded disc as defined, one circle per ring; boule gives the same bytes faster.
void boule_rings(MorivPrivate* priv, int x, int y, int r, int c);
void ball_init(MorivPrivate* priv);
void ball_free(MorivPrivate* priv);
void ball(MorivPrivate* priv, int x, int y, int r, int c);
// Sets every byte of the surface, padding included, to `value`.
void moriv_fill(MorivPrivate* priv, int value);
// Recording on clears the shape list and makes the drawing functions above (but the single
// points) append to it; off draws again. moriv_shapes_draw draws the list into the picture rows
// [begin, end) only, so bands of rows can draw side by side; the bytes are those of drawing each
// shape in turn. moriv_shapes_free frees the list.
void moriv_shapes_record(MorivPrivate* priv, bool on);
void moriv_shapes_draw(MorivPrivate* priv, int begin, int end);
void moriv_shapes_free(MorivPrivate* priv);
void rotation_3d(float& x, float& y, float& z, float alpha, int k, float gamma);
void perspective(float& x, float& y, float& z, float p, float d);
// Float to int toward zero, saturating; NaN gives 0 (projections can divide by zero).
int moriv_trunc(float v);

// Scenes (scenes.cpp).
void draw_mode(MorivPrivate* priv, int mode);
void courbes(MorivPrivate* priv, const float pcm[2][MORIV_PCM_SIZE], int kind);
void grille_3d(MorivPrivate* priv, const float pcm[2][MORIV_PCM_SIZE], float alpha, int k,
               float gamma, float p, float d);
void l2_grilles_3d(MorivPrivate* priv, const float pcm[2][MORIV_PCM_SIZE], float alpha, int k,
                   float gamma, float p, float d);
void burn_3d(MorivPrivate* priv, const float pcm[2][MORIV_PCM_SIZE], float alpha, int k,
             float gamma, float p, float d, int style);
void fusee(MorivPrivate* priv, uint8_t* pixels, int launch);
void super_spectral_balls(MorivPrivate* priv);
void super_spectral(MorivPrivate* priv);
void stars_manage(MorivPrivate* priv, uint8_t* pixels, int kind, float alpha, int k, float gamma,
                  float p, float d);
void stars_create_state(MorivPrivate* priv, float shape[3][MORIV_STARS], int kind);

#endif // KALEON_ACTOR_MORIV_H
