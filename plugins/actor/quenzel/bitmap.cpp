// The picture set is not built in yet: no setting names a picture, so there is no flash
// picture and no stencil.
#include "bitmap.h"

namespace quenzel {

int bitmap_index(const char*) { return -1; }

int bitmap_test(int, int, int) { return 0; }

void bitmap_flash(int) {}

} // namespace quenzel
