// Colour maps: 256 packed entries (bits 24-31 the weight of the background colour mixed in,
// then red, green, blue) built by a colour style, and the background they are shown over.
// Index 0 is pure background; 255 is the signal colour.
#pragma once

#include <cstdint>

namespace quenzel {

struct QuenzelPrivate;

struct Hsv {
    double h; // degrees, 0 <= h < 360
    double s; // 0..1
    double v; // 0..1
};

// Rebuilds the colour map and the palette from the colour settings.
void color_genmap(QuenzelPrivate* priv, int renew);
// Called by blur every frame with the motion transition's pass counter before and after the
// frame: starts a new background (and, for "Random", a new style) when a transition starts
// and blends them in as it proceeds.
void color_transition(QuenzelPrivate* priv, int from, int to, int total);
// End-of-frame palette update; "Flash bkgnd" reacts to the count samples.
void color_bg(QuenzelPrivate* priv, int count, const int16_t* samples);
// A beat: with hue_on_beats the base colour turns 60 degrees.
void color_beat(QuenzelPrivate* priv);

const char* color_name(int i);            // 0..16 the styles, 17 "Random", else null
const char* color_background_name(int i); // 0..6, else null

Hsv rgb_to_hsv(uint32_t rgb);
uint32_t hsv_to_rgb(double h, double s, double v);

extern uint32_t colors[256];
extern char bgletter;
extern int bgred, bggreen, bgblue;
extern int tored, togreen, toblue;

} // namespace quenzel
