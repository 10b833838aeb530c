// Vector helpers, written as plain loops over restrict pointers so that the compiler
// vectorises them.
#include <kaleon/kaleon.h>

#include <cmath>

extern "C" {

void kal_math_simd_mul_floats_floats(float* __restrict dest, const float* __restrict a,
                                     const float* __restrict b, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        dest[i] = a[i] * b[i];
}

void kal_math_simd_denorm_neg_floats_to_int32s(int32_t* __restrict dest,
                                               const float* __restrict src, float multiplier,
                                               size_t n)
{
    for (size_t i = 0; i < n; ++i)
        dest[i] = static_cast<int32_t>(src[i] * multiplier);
}

void kal_math_simd_complex_norm(float* __restrict dest, const float* __restrict real,
                                const float* __restrict imag, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        dest[i] = std::sqrt(real[i] * real[i] + imag[i] * imag[i]);
}

void kal_math_simd_complex_scaled_norm(float* __restrict dest, const float* __restrict real,
                                       const float* __restrict imag, float scaler, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        dest[i] = std::sqrt(real[i] * real[i] + imag[i] * imag[i]) * scaler;
}

} // extern "C"
