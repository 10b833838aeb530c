// Zembra: a plasma slid over two interference tables, with the waveform and spectrum drawn on
// top either flat or in one of two three-dimensional styles. 8-bit output.
//
// Private to this folder: the glue (zembra.cpp), the tables and palette (zembra_tables.cpp),
// the drawing (zembra_draw.cpp) and the actor's tests and benchmarks.
#ifndef ZEMBRA_ZEMBRA_H
#define ZEMBRA_ZEMBRA_H

#include <kaleon/kaleon.h>

#include <cstdint>

namespace zembra {

inline constexpr int kPcmSize = 1024;
inline constexpr int kSpectrumSize = 256;

// The host's normalised spectrum lies in 0..1 and the bass sum truncates after every addition,
// so unscaled it would only count bins at full scale: on music it stays 0. Scaled by 1.4 as
// they arrive, bins above about -22 dB count one each and the clock speeds up with the bass.
inline constexpr float kSpectrumScale = 1.4f;

// The circle field lifts its rows by spectrum x 32000, which suits values far below the host's
// 0..1.4: at a level of 0.5 nearly every circle landed behind the camera. This scale puts the
// field in front of it on real music (docs/spectrum.md, "Zembra's three-dimensional layers").
inline constexpr float kCircleFieldScale = 0.003f;
// The dot spiral moves its dots by the spectrum value in pixels, at most 1.4 unscaled: a still
// figure. Scaled, the bass bins' dots swing visibly around it.
inline constexpr float kDotSpiralScale = 24.0f;

struct FloatTable {
    float* values;
    int length;
};

// One per instance, allocated zero-filled by init; every field starts at 0 unless init sets it.
struct ZembraPrivate {
    float pcm[kPcmSize];
    float spectrum[kSpectrumSize];
    int bass;
    int clock;
    int previous_clock;
    int width, height;
    int table_width, table_height;
    int bass_sensitivity;
    int plasma_effect;
    int effect_3d_option;
    int lines;
    int show_spectrum;
    int effect_3d;
    int dot_phase;
    float rotation_speed;
    uint16_t bar_mask;
    int bar_colour_base;
    double plasma_speed[4];
    float grid_angle;
    float circle_angle;
    uint8_t* table1;
    uint8_t* table2;
    FloatTable cos_table;
    FloatTable sin_table;
    KalVideo* video;
    uint8_t* pixels;
    KalPalette* palette;
    // The part of the surface that drawing may touch: the record's size clipped to the surface
    // the host handed in, so a surface smaller than the last resize is never overrun.
    int pitch;
    int draw_width;
    int draw_height;
};

// Callbacks.
int act_zembra_init(KalPluginData* plugin);
void act_zembra_cleanup(KalPluginData* plugin);
int act_zembra_events(KalPluginData* plugin, KalEventQueue* events);
void act_zembra_requisition(KalPluginData* plugin, int* width, int* height);
KalPalette* act_zembra_palette(KalPluginData* plugin);
void act_zembra_render(KalPluginData* plugin, KalVideo* video, KalAudio* audio);

// Tables and palette (zembra_tables.cpp).
void _zembra_init(ZembraPrivate* priv);
void _zembra_cleanup(ZembraPrivate* priv);
void _zembra_change_effect(ZembraPrivate* priv);
// The two table bytes of one cell, from its squared distance to the centre; exposed so tests
// and benchmarks can check the fast build against the formula cell by cell.
uint8_t zembra_table1_value(double a);
uint8_t zembra_table2_value(double a);
// a for the cell whose squared distance to the centre is distance2.
double zembra_table_angle(int table_width, int table_height, int64_t distance2);

// Frame (zembra_draw.cpp).
// Reads the audio into pcm and spectrum and advances the clock by the bass.
void _zembra_take_audio(ZembraPrivate* priv, KalAudio* audio);
// Advances the clock from bass and bass_sensitivity; the audio step above ends with it.
void _zembra_advance_clock(ZembraPrivate* priv);
// Points the record at the surface and clips the drawable area to it.
void _zembra_set_video(ZembraPrivate* priv, KalVideo* video);
void _zembra_run(ZembraPrivate* priv);
void do_plasma(ZembraPrivate* priv);
void droite(ZembraPrivate* priv, int x1, int y1, int x2, int y2, uint8_t colour);
void cercle(ZembraPrivate* priv, int x, int y, uint8_t colour);
// Where the circle of field point (i, j), 0..15 each, lands on a vw x vh surface at the
// current spectrum and angle; false when it lies at or behind the camera and is not drawn.
bool zembra_circle_point(const ZembraPrivate* priv, int i, int j, int vw, int vh, int* x,
                         int* y);

} // namespace zembra

#endif // ZEMBRA_ZEMBRA_H
