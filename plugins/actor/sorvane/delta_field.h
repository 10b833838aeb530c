// The delta field's pass over the particle area: in increasing address order each pixel becomes
// the mean of itself and the pixel its entry points at, less one, floored at 0. An entry may
// point at a pixel already passed (its new value is read) or one still ahead (its old value).
#ifndef KALEON_ACTOR_SORVANE_DELTA_FIELD_H
#define KALEON_ACTOR_SORVANE_DELTA_FIELD_H

#include <cstddef>

// sources[k] points into area[0 .. pixels); pixels fits an int.
using SorvaneDeltaKernel = void (*)(unsigned char* area, unsigned char* const* sources,
                                    std::size_t pixels);

// One pixel at a time, as defined.
void sorvane_delta_apply_reference(unsigned char* area, unsigned char* const* sources,
                                   std::size_t pixels);
// Eight pixels at a time with an AVX2 gather; the same bytes. Null where the processor lacks AVX2.
SorvaneDeltaKernel sorvane_delta_apply_avx2();
// The fastest kernel this processor runs.
SorvaneDeltaKernel sorvane_delta_apply_kernel();

#endif
