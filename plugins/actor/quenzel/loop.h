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
// Doubles the working image horizontally into img_tmp (rows of 2B bytes), interpolating.
void loopinterp();

} // namespace quenzel
