// The first picture slides left out of the frame as the second follows it in.
#include "slide.hpp"

#ifndef KALEON_MORPH_NO_ENTRY
KALEON_SLIDE_MORPH("slide_left", "Slide left", SlideDirection::Left)
#endif
