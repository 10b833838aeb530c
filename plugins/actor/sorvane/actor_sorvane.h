// The sorvane actor's glue: how one frame of host audio and time becomes the TimedLevel that
// drives the simulation and the palette cycler.
#ifndef SORVANE_ACTOR_SORVANE_H
#define SORVANE_ACTOR_SORVANE_H

#include <kaleon/kaleon.hpp>

#include <cstdint>

#include "timed_level.h"

// Spectrum bins handed over per channel each frame (normalised, 0..1).
constexpr int sorvaneSpectrumBins = 256;

// Milliseconds from one host clock reading to a later one; a clock that stepped back counts as
// no time at all.
uint32_t elapsedMilliseconds(const KN::Time& from, const KN::Time& to);

// Clears level.spectrum and fills both channels from the normalised spectra of the left and right
// samples (sorvaneSpectrumBins values each).
void fillLevelSpectrum(TimedLevel& level, const float* left, const float* right);

#endif // SORVANE_ACTOR_SORVANE_H
