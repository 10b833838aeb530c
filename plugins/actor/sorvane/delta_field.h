// The delta field's pass over the particle area: in increasing address order each pixel becomes
// the mean of itself and the pixel its entry points at, less one, floored at 0. An entry may
// point at a pixel already passed (its new value is read) or one still ahead (its old value).
#ifndef KALEON_ACTOR_SORVANE_DELTA_FIELD_H
#define KALEON_ACTOR_SORVANE_DELTA_FIELD_H

#include <cstddef>
#include <cstdint>

// Pixels begin..end of the pass over area[0 .. pixels), pixel k taking its source from
// area[sources[k]]; pixels fits an int. Consecutive ranges run in order give the bytes of one run
// over the whole area.
using SorvaneDeltaKernel = void (*)(unsigned char* area, const uint32_t* sources,
                                    std::size_t pixels, std::size_t begin, std::size_t end);

// One pixel at a time, as defined.
void sorvane_delta_apply_reference(unsigned char* area, const uint32_t* sources,
                                   std::size_t pixels, std::size_t begin, std::size_t end);
// Eight pixels at a time with an AVX2 gather; the same bytes. Null where the processor lacks AVX2.
SorvaneDeltaKernel sorvane_delta_apply_avx2();
// The fastest kernel this processor runs.
SorvaneDeltaKernel sorvane_delta_apply_kernel();

#endif
