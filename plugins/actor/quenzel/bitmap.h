// Flash and stencil pictures: a flash is stamped into the working image on a beat; a stencil
// is the area of the working image the blur motion leaves in place.
#pragma once

namespace quenzel {

// The picture a flash or stencil setting names, or -1 for none.
int bitmap_index(const char* name);
// Whether working pixel (x, y) lies inside picture index fitted to the working image.
int bitmap_test(int index, int x, int y);
// Stamps picture index into the working image.
void bitmap_flash(int index);

} // namespace quenzel
