// The picture blur, plain and with AVX2.
//
// With s = right + up + down, each pixel is v = (v_left + s) / 4, a chain through the row. The
// divisions nest exactly: floor((floor(a / 4) + b) / 4) = floor((a + 4b) / 16). So eight pixels
// follow from the last one before them at once: v_j = (v_left + s_0 + 4 s_1 + ... + 4^j s_j)
// >> 2(j + 1), a weighted prefix sum (at most 255 + 765 · 21845, well inside 32 bits).
#include "blur.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define SORVANE_HAVE_AVX2 1
#endif

namespace {

// The pixels rows begin..end cover, less the first and last rows of the picture.
void pixel_range(int width, int height, int begin, int end, long long& first, long long& last)
{
    const long long w = width;
    first = std::max<long long>(begin, 1) * w;
    last = std::min<long long>(end, static_cast<long long>(height) - 1) * w;
}

} // namespace

void sorvane_blur_reference(uint8_t* p, int width, int height, int begin, int end)
{
    const long long w = width;
    long long first;
    long long last;
    pixel_range(width, height, begin, end, first, last);
    for (long long i = first; i < last; ++i)
        p[i] = static_cast<uint8_t>((p[i - 1] + p[i + 1] + p[i - w] + p[i + w]) / 4);
}

#ifdef SORVANE_HAVE_AVX2
namespace {

__attribute__((target("avx2"))) __m256i widen8(const uint8_t* p)
{
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

__attribute__((target("avx2"))) void blur_avx2(uint8_t* p, int width, int height, int begin_row,
                                               int end_row)
{
    // Eight pixels read the row above through offsets below the eight: they must be whole
    // (already blurred) pixels, which needs a row of at least eight.
    if (width < 8 || height < 3) {
        sorvane_blur_reference(p, width, height, begin_row, end_row);
        return;
    }
    const std::ptrdiff_t w = width;
    long long first;
    long long stop;
    pixel_range(width, height, begin_row, end_row, first, stop);
    const std::ptrdiff_t end = static_cast<std::ptrdiff_t>(stop);
    const __m256i weights = _mm256_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14);
    const __m256i shifts = _mm256_setr_epi32(2, 4, 6, 8, 10, 12, 14, 16);
    const __m256i low_lane_last = _mm256_setr_epi32(3, 3, 3, 3, 3, 3, 3, 3);
    const __m256i last = _mm256_set1_epi32(7);
    const __m256i low_bytes = _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                               -1, -1, -1, 0, 4, 8, 12, -1, -1, -1, -1, -1, -1,
                                               -1, -1, -1, -1, -1, -1);
    const __m256i gather_halves = _mm256_setr_epi32(0, 4, 1, 1, 1, 1, 1, 1);
    std::ptrdiff_t i = static_cast<std::ptrdiff_t>(first);
    if (i >= end)
        return;
    __m256i left = _mm256_set1_epi32(p[i - 1]);
    for (; i + 8 <= end; i += 8) {
        const __m256i s = _mm256_add_epi32(_mm256_add_epi32(widen8(p + i + 1), widen8(p + i - w)),
                                           widen8(p + i + w));
        __m256i sum = _mm256_sllv_epi32(s, weights);
        sum = _mm256_add_epi32(sum, _mm256_slli_si256(sum, 4));
        sum = _mm256_add_epi32(sum, _mm256_slli_si256(sum, 8));
        sum = _mm256_add_epi32(sum, _mm256_blend_epi32(_mm256_setzero_si256(),
                                                       _mm256_permutevar8x32_epi32(sum, low_lane_last),
                                                       0xF0));
        const __m256i v = _mm256_srlv_epi32(_mm256_add_epi32(sum, left), shifts);
        left = _mm256_permutevar8x32_epi32(v, last);
        const __m256i bytes =
            _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, low_bytes), gather_halves);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p + i), _mm256_castsi256_si128(bytes));
    }
    for (; i < end; ++i)
        p[i] = static_cast<uint8_t>((p[i - 1] + p[i + 1] + p[i - w] + p[i + w]) / 4);
}

} // namespace
#endif

SorvaneBlurKernel sorvane_blur_avx2()
{
#ifdef SORVANE_HAVE_AVX2
    static const bool available = __builtin_cpu_supports("avx2");
    return available ? blur_avx2 : nullptr;
#else
    return nullptr;
#endif
}

SorvaneBlurKernel sorvane_blur_kernel()
{
    const SorvaneBlurKernel fast = sorvane_blur_avx2();
    return fast ? fast : sorvane_blur_reference;
}
