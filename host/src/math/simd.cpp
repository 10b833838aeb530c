// Vector helpers. The *_reference loops define every result and are also the portable path;
// the AVX2 kernels beside them are chosen once per process (math/isa.hpp). Every loop reads
// element i before it writes element i, so dest may be one of the inputs.
#include "math/isa.hpp"
#include "math/vector.hpp"

#include <kaleon/kaleon.h>

#include <cmath>
#include <cstring>

#if KALEON_HAVE_AVX2
#include <immintrin.h>
#endif

namespace KN {

void math_mul_floats_reference(float* dest, const float* a, const float* b, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        dest[i] = a[i] * b[i];
}

namespace {

// A plain cast is undefined outside the int32 range, so saturate there and map NaN to 0.
int32_t truncate_saturated(float p)
{
    if (std::isnan(p))
        return 0;
    if (p >= 2147483648.0f)
        return INT32_MAX;
    if (p < -2147483648.0f)
        return INT32_MIN;
    return static_cast<int32_t>(p);
}

} // namespace

void math_denorm_reference(int32_t* dest, const float* src, float multiplier, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        dest[i] = truncate_saturated(src[i] * multiplier);
}

void math_complex_norm_reference(float* dest, const float* real, const float* imag, float scale,
                                 std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        dest[i] = std::sqrt(real[i] * real[i] + imag[i] * imag[i]) * scale;
}

void math_interleaved_norm_reference(float* dest, const float* complex, float scale,
                                     std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        const float re = complex[2 * i], im = complex[2 * i + 1];
        dest[i] = std::sqrt(re * re + im * im) * scale;
    }
}

#if KALEON_HAVE_AVX2

namespace {

// Stores go out in address order, four vectors per step: measured twice as fast as letting the
// compiler interleave two vectors' stores in reverse order.
KALEON_TARGET_AVX2 void mul_avx2(float* dest, const float* a, const float* b, std::size_t n)
{
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32)
        for (std::size_t k = i; k < i + 32; k += 8)
            _mm256_storeu_ps(dest + k, _mm256_mul_ps(_mm256_loadu_ps(a + k), _mm256_loadu_ps(b + k)));
    for (; i < n; ++i)
        dest[i] = a[i] * b[i];
}

KALEON_TARGET_AVX2 inline __m256i truncate_saturated_avx2(__m256 p)
{
    // cvtt gives 0x80000000 for NaN and out-of-range lanes: right for large negatives only.
    const __m256i t = _mm256_cvttps_epi32(p);
    const __m256 too_big = _mm256_cmp_ps(p, _mm256_set1_ps(2147483648.0f), _CMP_GE_OQ);
    const __m256 nan = _mm256_cmp_ps(p, p, _CMP_UNORD_Q);
    return _mm256_andnot_si256(_mm256_castps_si256(nan),
                               _mm256_xor_si256(t, _mm256_castps_si256(too_big)));
}

KALEON_TARGET_AVX2 void denorm_avx2(int32_t* dest, const float* src, float multiplier,
                                    std::size_t n)
{
    const __m256 m = _mm256_set1_ps(multiplier);
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32)
        for (std::size_t k = i; k < i + 32; k += 8)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dest + k),
                                truncate_saturated_avx2(_mm256_mul_ps(_mm256_loadu_ps(src + k), m)));
    for (; i < n; ++i)
        dest[i] = truncate_saturated(src[i] * multiplier);
}

// Square root from the reciprocal-root estimate and one Newton step (relative error below
// 2⁻²¹): with the divider's exact root the norms ran at half the speed. For zero, subnormals
// and infinity the estimate is no estimate and the step gives NaN; those lanes (and NaN input)
// must take the exact root instead, so a NaN in the result is the one thing to check.
KALEON_TARGET_AVX2 inline __m256 sqrt_estimate(__m256 x)
{
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 y = _mm256_rsqrt_ps(x);
    const __m256 s = _mm256_mul_ps(x, y);
    const __m256 r = _mm256_fnmadd_ps(s, _mm256_mul_ps(y, half), half);
    return _mm256_fmadd_ps(s, r, s);
}

KALEON_TARGET_AVX2 inline __m256 sqrt_exact_where_nan(__m256 root, __m256 x)
{
    return _mm256_blendv_ps(root, _mm256_sqrt_ps(x), _mm256_cmp_ps(root, root, _CMP_UNORD_Q));
}

KALEON_TARGET_AVX2 inline __m256 sqrt_fast(__m256 x)
{
    const __m256 root = sqrt_estimate(x);
    const __m256 odd = _mm256_cmp_ps(root, root, _CMP_UNORD_Q);
    return _mm256_testz_ps(odd, odd) ? root : sqrt_exact_where_nan(root, x);
}

// real² + imag²; with FMA on, the compiler may fuse a product into the sum (one rounding fewer).
KALEON_TARGET_AVX2 inline __m256 sum_of_squares(const float* real, const float* imag)
{
    const __m256 re = _mm256_loadu_ps(real), im = _mm256_loadu_ps(imag);
    return _mm256_add_ps(_mm256_mul_ps(re, re), _mm256_mul_ps(im, im));
}

// The scale multiply is left out when it is 1, which changes nothing.
template <bool Scaled>
KALEON_TARGET_AVX2 inline __m256 scaled(__m256 root, __m256 scale)
{
    return Scaled ? _mm256_mul_ps(root, scale) : root;
}

template <bool Scaled>
KALEON_TARGET_AVX2 void complex_norm_avx2(float* dest, const float* real, const float* imag,
                                          float scale, std::size_t n)
{
    const __m256 s = _mm256_set1_ps(scale);
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256 x[4], root[4];
        for (int k = 0; k < 4; ++k) {
            x[k] = sum_of_squares(real + i + 8 * k, imag + i + 8 * k);
            root[k] = sqrt_estimate(x[k]);
        }
        // Estimates are finite or NaN, so one NaN test of their sum covers all 32 lanes.
        const __m256 any = _mm256_add_ps(_mm256_add_ps(root[0], root[1]), _mm256_add_ps(root[2], root[3]));
        const __m256 odd = _mm256_cmp_ps(any, any, _CMP_UNORD_Q);
        if (!_mm256_testz_ps(odd, odd))
            for (int k = 0; k < 4; ++k)
                root[k] = sqrt_exact_where_nan(root[k], x[k]);
        for (int k = 0; k < 4; ++k)
            _mm256_storeu_ps(dest + i + 8 * k, scaled<Scaled>(root[k], s));
    }
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(dest + i, scaled<Scaled>(sqrt_fast(sum_of_squares(real + i, imag + i)), s));
    if (i < n) {
        // The tail goes through the same arithmetic so that a value does not depend on where it
        // sits in the array.
        float re[8] = {}, im[8] = {}, out[8];
        std::memcpy(re, real + i, (n - i) * sizeof(float));
        std::memcpy(im, imag + i, (n - i) * sizeof(float));
        _mm256_storeu_ps(out, scaled<Scaled>(sqrt_fast(sum_of_squares(re, im)), s));
        std::memcpy(dest + i, out, (n - i) * sizeof(float));
    }
}

// Eight interleaved pairs: hadd sums re² and im² of neighbours within each 128-bit half, so the
// result comes out as pairs 0 1 4 5 | 2 3 6 7 and one 64-bit permute puts it in order.
KALEON_TARGET_AVX2 inline __m256 interleaved_norm8(const float* complex, __m256 scale)
{
    const __m256 a = _mm256_loadu_ps(complex), b = _mm256_loadu_ps(complex + 8);
    const __m256 x = _mm256_hadd_ps(_mm256_mul_ps(a, a), _mm256_mul_ps(b, b));
    const __m256 ordered = _mm256_castpd_ps(
        _mm256_permute4x64_pd(_mm256_castps_pd(x), _MM_SHUFFLE(3, 1, 2, 0)));
    return _mm256_mul_ps(sqrt_fast(ordered), scale);
}

KALEON_TARGET_AVX2 void interleaved_norm_avx2(float* dest, const float* complex, float scale,
                                              std::size_t n)
{
    const __m256 s = _mm256_set1_ps(scale);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(dest + i, interleaved_norm8(complex + 2 * i, s));
    if (i < n) {
        float pairs[16] = {}, out[8];
        std::memcpy(pairs, complex + 2 * i, 2 * (n - i) * sizeof(float));
        _mm256_storeu_ps(out, interleaved_norm8(pairs, s));
        std::memcpy(dest + i, out, (n - i) * sizeof(float));
    }
}

} // namespace

#endif

void math_complex_norm(float* dest, const float* real, const float* imag, float scale,
                       std::size_t n)
{
#if KALEON_HAVE_AVX2
    if (simd_isa() == Isa::Avx2)
        return scale == 1.0f ? complex_norm_avx2<false>(dest, real, imag, scale, n)
                             : complex_norm_avx2<true>(dest, real, imag, scale, n);
#endif
    math_complex_norm_reference(dest, real, imag, scale, n);
}

void math_interleaved_norm(float* dest, const float* complex, float scale, std::size_t n)
{
#if KALEON_HAVE_AVX2
    if (simd_isa() == Isa::Avx2)
        return interleaved_norm_avx2(dest, complex, scale, n);
#endif
    math_interleaved_norm_reference(dest, complex, scale, n);
}

} // namespace KN

extern "C" {

void kal_math_simd_mul_floats_floats(float* dest, const float* a, const float* b, size_t n)
{
#if KALEON_HAVE_AVX2
    if (KN::simd_isa() == KN::Isa::Avx2)
        return KN::mul_avx2(dest, a, b, n);
#endif
    KN::math_mul_floats_reference(dest, a, b, n);
}

void kal_math_simd_denorm_neg_floats_to_int32s(int32_t* dest, const float* src, float multiplier,
                                               size_t n)
{
#if KALEON_HAVE_AVX2
    if (KN::simd_isa() == KN::Isa::Avx2)
        return KN::denorm_avx2(dest, src, multiplier, n);
#endif
    KN::math_denorm_reference(dest, src, multiplier, n);
}

void kal_math_simd_complex_norm(float* dest, const float* real, const float* imag, size_t n)
{
    KN::math_complex_norm(dest, real, imag, 1.0f, n);
}

void kal_math_simd_complex_scaled_norm(float* dest, const float* real, const float* imag,
                                       float scaler, size_t n)
{
    KN::math_complex_norm(dest, real, imag, scaler, n);
}

} // extern "C"
