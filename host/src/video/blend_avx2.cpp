// AVX2 alpha blend, eight pixels at a time in 16-bit lanes. With x = s·a + d·(255 − a) + 127,
// which never exceeds 65152, x / 255 is the high half of x · 0x8081 shifted right by 7: exact
// for every 16-bit x. The alpha channel is weighed with 0, which gives back (d·255 + 127) / 255
// = d, so the destination's alpha byte stays without a separate mask.
#include "video/kernels.hpp"

#if KALEON_HAVE_AVX2

#include <immintrin.h>

namespace KN {

namespace {

KALEON_TARGET_AVX2 inline __m256i blend_half(__m256i s, __m256i d, __m256i a)
{
    // d·255 + 127 + (s − d)·a, every step exact modulo 2¹⁶ and the total in range.
    const __m256i base = _mm256_add_epi16(_mm256_slli_epi16(d, 8),
                                          _mm256_sub_epi16(_mm256_set1_epi16(127), d));
    const __m256i x = _mm256_add_epi16(base, _mm256_mullo_epi16(_mm256_sub_epi16(s, d), a));
    return _mm256_srli_epi16(_mm256_mulhi_epu16(x, _mm256_set1_epi16(static_cast<short>(0x8081))), 7);
}

} // namespace

KALEON_TARGET_AVX2 void blend_row_avx2(uint8_t* dst, const uint8_t* src, int width, int alpha)
{
    // Per-pixel alpha spread over the pixel's blue, green and red words; alpha's own word is 0.
    const __m256i spread_lo = _mm256_setr_epi8(3, -1, 3, -1, 3, -1, -1, -1, 7, -1, 7, -1, 7, -1, -1, -1,
                                               3, -1, 3, -1, 3, -1, -1, -1, 7, -1, 7, -1, 7, -1, -1, -1);
    const __m256i spread_hi = _mm256_setr_epi8(11, -1, 11, -1, 11, -1, -1, -1, 15, -1, 15, -1, 15, -1, -1, -1,
                                               11, -1, 11, -1, 11, -1, -1, -1, 15, -1, 15, -1, 15, -1, -1, -1);
    const auto a16 = static_cast<short>(alpha);
    const __m256i fixed = _mm256_setr_epi16(a16, a16, a16, 0, a16, a16, a16, 0,
                                            a16, a16, a16, 0, a16, a16, a16, 0);
    const __m256i zero = _mm256_setzero_si256();
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        auto* dp = reinterpret_cast<__m256i*>(dst + 4 * x);
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * x));
        const __m256i d = _mm256_loadu_si256(dp);
        const __m256i a_lo = alpha < 0 ? _mm256_shuffle_epi8(s, spread_lo) : fixed;
        const __m256i a_hi = alpha < 0 ? _mm256_shuffle_epi8(s, spread_hi) : fixed;
        const __m256i lo = blend_half(_mm256_unpacklo_epi8(s, zero), _mm256_unpacklo_epi8(d, zero), a_lo);
        const __m256i hi = blend_half(_mm256_unpackhi_epi8(s, zero), _mm256_unpackhi_epi8(d, zero), a_hi);
        _mm256_storeu_si256(dp, _mm256_packus_epi16(lo, hi));
    }
    video_blend_row_reference(dst + 4 * x, src + 4 * x, width - x, alpha);
}

} // namespace KN

#endif
