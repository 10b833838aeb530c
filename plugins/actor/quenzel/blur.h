// Blur motions: the motion in force is compiled into img_source (the pixel each working pixel
// takes its value from), rebuilt gradually in a dissolve order when the motion changes; then
// one blur loop runs over the picture every frame.
#pragma once

#include <array>
#include <cstdint>

namespace quenzel {

struct QuenzelPrivate;

// A motion: for working pixel offset o (y × img_bpl + x), the step to its source pixel.
using MotionFunc = int32_t (*)(uint32_t o);

// One frame: renews the motion when due, runs the transition passes this frame allows, blurs
// img_buf and returns how far (working rows, 0 or more) the signal's centre line moves down.
int blur(QuenzelPrivate* priv, int beat, int quiet);

const char* blur_name(int i);      // 0..31 the motions, 32..34 the random choices, else null
const char* blur_when_name(int i); // 0..6, else null
const char* floaters_name(int i);  // 0..4, else null

int32_t simple(uint32_t o);
int32_t grainy(uint32_t o);
int32_t fourway(uint32_t o);
int32_t rise(uint32_t o);
int32_t wiggle(uint32_t o);
int32_t cylinder(uint32_t o);
int32_t gravity(uint32_t o);
int32_t updown(uint32_t o);
int32_t leftright(uint32_t o);
int32_t spray(uint32_t o);
int32_t forward(uint32_t o);
int32_t fastfwd(uint32_t o);
int32_t backward(uint32_t o);
int32_t sphere(uint32_t o);
int32_t spin(uint32_t o);
int32_t bullseye(uint32_t o);
int32_t spiral(uint32_t o);
int32_t drain(uint32_t o);
int32_t ripple(uint32_t o);
int32_t prismatic(uint32_t o);
int32_t swirl(uint32_t o);
int32_t tangram(uint32_t o);
int32_t divided(uint32_t o);
int32_t shred(uint32_t o);
int32_t weave(uint32_t o);
int32_t binary(uint32_t o);
int32_t fractal(uint32_t o);
int32_t flow(uint32_t o);
int32_t flowaround(uint32_t o);

constexpr int transition_passes = 571;
// The order in which a transition rebuilds the motion table: pass n covers the offsets
// congruent to dither[n] modulo 571, so a new motion dissolves in.
extern const std::array<int, transition_passes> dither;

extern int blurwidth, blurheight;
extern int blurxcenter, blurycenter;
extern int blurlast;          // first offset past the image
extern int styletransition;   // passes still to run, 571 down to -1 (none)
extern int stylekeeprandom;   // frames until a random motion is renewed
extern MotionFunc stylefunc;
extern int stylelower, styleprevlower;
extern int salt;              // dither counter of the motion functions
extern int32_t randval[64];   // random values of the motion in force
extern int blur_stencil;      // stencil picture index, negative for none
extern int wobble, dir;       // rotation of "Wobble back"

} // namespace quenzel
