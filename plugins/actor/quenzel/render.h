// Signal plotting: the frame's samples become points by the signal style and are drawn into
// the working image by the plot style. Nothing here erases; the blur turns strokes into trails.
#pragma once

#include <cstdint>

namespace quenzel {

// Draws one frame's signal around centre row y; thickness 0 draws nothing unless the plot
// style is "Radar".
void render(int thickness, int y, int count, const int16_t* samples);
// Sets a 5 × 5 dot without its corners (21 pixels) when it lies wholly inside the image.
void render_dot(int x, int y, uint8_t colour);
// An integer line without clipping: a line reaching outside the image is not drawn at all.
// Slanted and horizontal lines stop one pixel short of their second end.
void line(int x1, int y1, int x2, int y2, uint8_t colour);

const char* render_plotname(unsigned i);  // 0..10, else null
const char* signal_style_name(unsigned i); // 0..6, null at 7

// Brings count samples to between n/2 and n samples and returns how many; a count already in
// that range leaves the samples untouched.
int condition_data(int n, int count, const int16_t** samples);

extern uint8_t plotcolor;
extern double plottheta;
extern int plotprevmax;
extern int plotprevx[512], plotprevy[512];
extern int nprev; // samples in the running average of Flower and Radial spectrum

} // namespace quenzel
