// The amplitude spectrum shared by KN::Audio and kal_audio_get_spectrum_for_sample
// (definition in docs/spectrum.md).
#ifndef KALEON_HOST_AUDIO_SPECTRUM_HPP
#define KALEON_HOST_AUDIO_SPECTRUM_HPP

#include <cstddef>
#include <mutex>

namespace KN {

// Writes m magnitudes of the n samples into out (Hann window, zero-padded power-of-two FFT).
void spectrum_compute(float* out, std::size_t m, const float* in, std::size_t n, bool normalised);
// The decibel mapping of "normalised": −70 dB → 0, 0 dB → 1, clamped.
float spectrum_normalise(float magnitude);
// FFTW's planner is not thread-safe: every plan is made and destroyed under this lock.
std::mutex& fftw_planner_mutex();
// The transform length used for n samples and m bins.
std::size_t spectrum_length(std::size_t n, std::size_t m);

} // namespace KN

#endif
