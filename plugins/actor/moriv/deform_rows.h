// deform_rows.h — the per-row kernels of Moriv's frame compositing: the warp through a
// deformation table and the fade through the fade tables, plain, with SSE2 and with AVX2 (the
// same bytes).
//
// Pick the kernels once with moriv_row_kernels(); the plain ones are the definition and stay for
// other processors and for the tests that hold the fast ones to them.
#ifndef KALEON_ACTOR_MORIV_DEFORM_ROWS_H
#define KALEON_ACTOR_MORIV_DEFORM_ROWS_H

#include <cstddef>
#include <cstdint>

// One frame's fade: the lookup tables of the colour bytes (8 bits: table[0] alone) and, when
// exact, the same as multiplications: table[k][v] == (v × multiplier[k]) >> 18 for every v.
struct MorivFade {
    const uint8_t* table[3];
    uint16_t multiplier[3];
    bool multiplies;
};

// Fills fade.multiplier[k] from fade.table[k] for the first `bytes` tables and sets
// fade.multiplies when every one of them has an exact multiplier.
void moriv_fade_prepare(MorivFade& fade, int bytes);

// dst[x] = buffer[table[x]] for x < width; every table entry is below `pixels`. At 32 bits
// (four bytes a pixel) only the three colour bytes move; dst's fourth byte stays.
using MorivWarpRow = void (*)(uint8_t* dst, const uint8_t* buffer, const uint32_t* table,
                              int width, size_t pixels);
// dst = the faded src for width pixels; at 32 bits dst's fourth byte stays.
using MorivFadeRow = void (*)(uint8_t* dst, const uint8_t* src, int width, const MorivFade& fade);

struct MorivRowKernels {
    MorivWarpRow warp8;
    MorivWarpRow warp32;
    MorivFadeRow fade8; // the vector fades need fade.multiplies
    MorivFadeRow fade32;
};

// One pixel at a time, as defined.
MorivRowKernels moriv_row_kernels_reference();
// The fades with SSE2, the warps plain; all null where the processor lacks SSE2.
MorivRowKernels moriv_row_kernels_sse2();
// With AVX2 (the 8-bit warp is the plain one); all null where the processor lacks AVX2.
MorivRowKernels moriv_row_kernels_avx2();
// The fastest this processor runs.
MorivRowKernels moriv_row_kernels();

#endif
