// Text over the finished picture: the song-title overlay and the outline font it draws with.
#pragma once

namespace quenzel {

struct QuenzelPrivate;

// Draws text into an 8-bit picture; align's first letter picks 'L'eft, 'R'ight or centred.
void textdraw(unsigned char* image, int height, int bytes_per_row, const char* align,
              const char* text);
// The title overlay of one frame, for a song with song information: returns the picture to
// show, a copy of picture with the title on it when the title is due, else picture itself.
// The working image never receives the text.
unsigned char* title_overlay(QuenzelPrivate* priv, unsigned char* picture, int height,
                             int bytes_per_row);

} // namespace quenzel
