// The font and the title overlay are not built in yet: no text is drawn.
#include "text.h"

namespace quenzel {

void textdraw(unsigned char*, int, int, const char*, const char*) {}

unsigned char* title_overlay(QuenzelPrivate*, unsigned char* picture, int, int)
{
    return picture;
}

} // namespace quenzel
