// Internal face of the vector helpers: the plain reference loops that define each result, and
// the interleaved-complex magnitude that KN::DFT uses.
#ifndef KALEON_HOST_MATH_VECTOR_HPP
#define KALEON_HOST_MATH_VECTOR_HPP

#include <cstddef>
#include <cstdint>

namespace KN {

void math_mul_floats_reference(float* dest, const float* a, const float* b, std::size_t n);
void math_denorm_reference(int32_t* dest, const float* src, float multiplier, std::size_t n);
// dest[i] = sqrt(real[i]² + imag[i]²) × scale, the square root correctly rounded.
void math_complex_norm_reference(float* dest, const float* real, const float* imag, float scale,
                                 std::size_t n);
// The same over n interleaved pairs (real, imaginary), as FFTW lays out its complex output.
void math_interleaved_norm_reference(float* dest, const float* complex, float scale,
                                     std::size_t n);

// The fast forms on the current instruction set (math/isa.hpp).
void math_complex_norm(float* dest, const float* real, const float* imag, float scale,
                       std::size_t n);
void math_interleaved_norm(float* dest, const float* complex, float scale, std::size_t n);

} // namespace KN

#endif
