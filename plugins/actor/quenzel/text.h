// Text over the finished picture, in a small built-in outline font: letters cycle through the
// upper half of the colour map, outlined in the background level.
#pragma once

namespace quenzel {

// The font: one-character entries each followed by that glyph's rows; ends with null.
extern const char* const shapes[];

// Draws text into an 8-bit picture of the given height and row length, line by line from the
// top. align's first letter picks 'L'eft, 'R'ight or centred. Text between '{' and '}' is
// drawn double size; lines break at spaces or line feeds, or wherever a word does not fit, and
// a line that no longer fits below the others is left out. Nothing is drawn outside the
// picture.
void textdraw(unsigned char* image, int height, int bytes_per_row, const char* align,
              const char* text);

extern int textheight;      // line height: one more than the tallest glyph
extern int frame;           // textdraw calls so far; shifts the letter colours
extern unsigned char textbg; // outline level of the current call

} // namespace quenzel
