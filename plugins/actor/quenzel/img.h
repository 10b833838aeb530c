// The working image: an 8-bit picture that persists from frame to frame, at the surface size
// or half of it (cpu_speed), with its scratch image and motion table, and the four overall
// effects that turn it into the full-size picture of a frame.
#pragma once

#include <cstdint>

namespace quenzel {

struct QuenzelPrivate;

extern int img_physwidth, img_physheight; // surface size the buffers were built for
extern char speed;                         // first letter of cpu_speed at that build
extern int img_width, img_height;          // working size
extern int img_bpl;                        // bytes per working row (negated during some blurs)
extern int img_chunks;                     // working image in 8-byte units
extern unsigned char* img_buf;             // the working image
extern unsigned char* img_tmp;             // scratch: blur output, expanded picture
extern unsigned char** img_source;         // per working pixel: the pixel it is blurred from
extern uint8_t img_rippleshift;            // phase of the ripple effect

// Rebuilds the buffers for a surface size and the current cpu_speed (nothing when both are
// unchanged) and points priv->image at the new working image.
void img_resize(QuenzelPrivate* priv, int width, int height);
void img_cleanup();
// Copies img_tmp back into img_buf, row by row.
void img_copyback();
// v becomes (254 - v) mod 256 over the working image: 0 and 254 swap, 255 stays.
void img_invert();

// Overall effects: each returns the full-size picture and writes its width, height and bytes
// per row. Only img_expand at "Fast CPU" returns img_buf itself; the others use img_tmp.
unsigned char* img_expand(int* width, int* height, int* bpl);
unsigned char* img_bump(int* width, int* height, int* bpl);
unsigned char* img_travel(int* width, int* height, int* bpl);
unsigned char* img_ripple(int* width, int* height, int* bpl);

} // namespace quenzel
