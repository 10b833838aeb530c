// Per-frame pixel kernels over the working image. A blur loop reads img_buf through the motion
// table img_source and writes img_tmp; it never writes img_buf (blur copies the result back).
#pragma once

namespace quenzel {

void loopblur();   // four-pixel blur, alternating kernels so the picture drifts neither way
void loopsharp();  // the motion alone
void loopmelt();   // as loopblur, but pixels of 160 or more stay where they are
void loopsmear();  // pixels only brighten
void loopreduced1(); // a quarter of the pixels blurred, the rest moved only
void loopreduced2();
void loopreduced3();
void loopreduced4();

// Adds amount to every working pixel with saturation at 0 and 255.
void loopfade(int amount);

// loopblur over the groups of 8 pixels [first, end): one pixel at a time, as defined, and with
// AVX2 giving the same bytes (null where the processor lacks AVX2).
using LoopChunks = void (*)(long first, long end);
void loopblur_chunks_reference(long first, long end);
LoopChunks loopblur_chunks_avx2();
// Doubles the working image horizontally into img_tmp (rows of 2B bytes), interpolating.
void loopinterp();

} // namespace quenzel
