// Cross-fades the first picture into the second. Integer weights: at progress 0 the result is
// exactly the first picture and at progress 1 exactly the second.
#ifndef KALEON_MORPH_ALPHABLEND_HPP
#define KALEON_MORPH_ALPHABLEND_HPP

#include <kaleon/kaleon.h>

// Weight of the second picture, 0..256.
int alphablend_weight(float progress);

// 16-, 24- and 32-bit surfaces blend channel by channel; 8-bit indices cannot be mixed, so an
// 8-bit result switches pictures (and palettes) half way.
void alphablend_apply(float progress, KalVideo* dest, KalVideo* src1, KalVideo* src2);
void alphablend_palette(float progress, KalPalette* dest, KalVideo* src1, KalVideo* src2);

#endif
