// The blur over the whole picture: in increasing address order, each pixel from the second row
// to the second-to-last becomes the mean of its four neighbours, the left and upper ones
// already blurred, the right and lower ones not yet. The order is part of the look.
#ifndef KALEON_ACTOR_SORVANE_BLUR_H
#define KALEON_ACTOR_SORVANE_BLUR_H

#include <cstdint>

// Rows begin..end of the pass over a width × height picture (its first and last rows never
// change). Consecutive ranges run in order give the bytes of one run over the whole picture.
using SorvaneBlurKernel = void (*)(uint8_t* pixels, int width, int height, int begin, int end);

// One pixel at a time, as defined.
void sorvane_blur_reference(uint8_t* pixels, int width, int height, int begin, int end);
// Eight pixels at a time with AVX2; the same bytes. Null where the processor lacks AVX2.
SorvaneBlurKernel sorvane_blur_avx2();
// The fastest kernel this processor runs.
SorvaneBlurKernel sorvane_blur_kernel();

#endif
