// The first picture slides down out of the frame as the second follows it in.
#include "slide.hpp"

#ifndef KALEON_MORPH_NO_ENTRY
KALEON_SLIDE_MORPH("slide_down", "Slide down", SlideDirection::Down)
#endif
