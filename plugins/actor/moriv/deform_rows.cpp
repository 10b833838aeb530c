// The warp and fade rows, plain, with SSE2 (the fades) and with AVX2.
//
// The 32-bit warp loads eight source words one by one (gathers are slower on the processors we
// measured) and keeps the destination's fourth bytes with one blend; the 8-bit warp is bound by
// memory and stays the plain loop. The fade is a lookup in a table of
// trunc(v × 0.245 × f) for v < 256, which is a multiplication (v × M) >> 18 for a 16-bit M
// found from the table itself, checked against every entry; without such an M the frame takes
// the lookups.
#include "deform_rows.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define MORIV_HAVE_AVX2 1
#endif
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

constexpr int kFadeShift = 18;

uint32_t load32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void store32(uint8_t* p, uint32_t v)
{
    std::memcpy(p, &v, 4);
}

void warp8_reference(uint8_t* dst, const uint8_t* buffer, const uint32_t* table, int width,
                     size_t)
{
    for (int x = 0; x < width; x++)
        dst[x] = buffer[table[x]];
}

void warp32_reference(uint8_t* dst, const uint8_t* buffer, const uint32_t* table, int width,
                      size_t)
{
    for (int x = 0; x < width; x++) {
        const uint32_t src = load32(buffer + 4 * static_cast<size_t>(table[x]));
        const uint32_t old = load32(dst + 4 * x);
        store32(dst + 4 * x, (old & 0xFF000000u) | (src & 0x00FFFFFFu));
    }
}

void fade8_reference(uint8_t* dst, const uint8_t* src, int width, const MorivFade& fade)
{
    const uint8_t* t = fade.table[0];
    for (int x = 0; x < width; x++)
        dst[x] = t[src[x]];
}

void fade32_reference(uint8_t* dst, const uint8_t* src, int width, const MorivFade& fade)
{
    const uint8_t* const* t = fade.table;
    for (int x = 0; x < width; x++) {
        const uint8_t* s = src + 4 * x;
        uint8_t* d = dst + 4 * x;
        d[0] = t[0][s[0]];
        d[1] = t[1][s[1]];
        d[2] = t[2][s[2]];
    }
}

// The range of M with table[v] <= v × M / 2^18 < table[v] + 1 for every v, its least member;
// -1 when empty.
int exact_multiplier(const uint8_t table[256])
{
    if (table[0] != 0)
        return -1;
    int64_t lo = 0, hi = 65535;
    for (int64_t v = 1; v < 256; v++) {
        const int64_t t = table[v];
        lo = std::max(lo, (t * (1 << kFadeShift) + v - 1) / v);
        hi = std::min(hi, ((t + 1) * (1 << kFadeShift) - 1) / v);
    }
    return lo <= hi ? static_cast<int>(lo) : -1;
}

#ifdef __SSE2__

// (v × M) >> 18 on sixteen-bit lanes: (v << 6) × M keeps its high half, (v × M) >> 10.
inline __m128i fade_lanes_sse2(__m128i v16, __m128i multipliers)
{
    return _mm_srli_epi16(_mm_mulhi_epu16(_mm_slli_epi16(v16, 6), multipliers), kFadeShift - 10);
}

inline __m128i fade_bytes_sse2(__m128i v, __m128i multipliers)
{
    const __m128i z = _mm_setzero_si128();
    return _mm_packus_epi16(fade_lanes_sse2(_mm_unpacklo_epi8(v, z), multipliers),
                            fade_lanes_sse2(_mm_unpackhi_epi8(v, z), multipliers));
}

void fade8_sse2(uint8_t* dst, const uint8_t* src, int width, const MorivFade& fade)
{
    if (!fade.multiplies) {
        fade8_reference(dst, src, width, fade);
        return;
    }
    const __m128i m = _mm_set1_epi16(static_cast<short>(fade.multiplier[0]));
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), fade_bytes_sse2(v, m));
    }
    fade8_reference(dst + x, src + x, width - x, fade);
}

void fade32_sse2(uint8_t* dst, const uint8_t* src, int width, const MorivFade& fade)
{
    if (!fade.multiplies) {
        fade32_reference(dst, src, width, fade);
        return;
    }
    // Lanes in pixel byte order; the fourth byte's multiplier is 0 and dst's own is put back.
    const auto m0 = static_cast<short>(fade.multiplier[0]);
    const auto m1 = static_cast<short>(fade.multiplier[1]);
    const auto m2 = static_cast<short>(fade.multiplier[2]);
    const __m128i m = _mm_setr_epi16(m0, m1, m2, 0, m0, m1, m2, 0);
    const __m128i kept = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * x));
        auto* d = reinterpret_cast<__m128i*>(dst + 4 * x);
        const __m128i old = _mm_loadu_si128(d);
        _mm_storeu_si128(d, _mm_or_si128(fade_bytes_sse2(v, m), _mm_and_si128(old, kept)));
    }
    fade32_reference(dst + 4 * x, src + 4 * x, width - x, fade);
}

#endif

#ifdef MORIV_HAVE_AVX2

#define MORIV_AVX2 __attribute__((target("avx2")))

MORIV_AVX2 void warp32_avx2(uint8_t* dst, const uint8_t* buffer, const uint32_t* table,
                            int width, size_t pixels)
{
    // Loads one by one (this processor's gathers are slower), then one blend and store.
    const __m256i colour = _mm256_set1_epi32(0x00FFFFFF);
    auto word = [buffer](uint32_t entry) {
        return static_cast<int>(load32(buffer + 4 * static_cast<size_t>(entry)));
    };
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const uint32_t* t = table + x;
        const __m256i src = _mm256_setr_epi32(word(t[0]), word(t[1]), word(t[2]), word(t[3]),
                                              word(t[4]), word(t[5]), word(t[6]), word(t[7]));
        auto* d = reinterpret_cast<__m256i*>(dst + 4 * x);
        const __m256i old = _mm256_loadu_si256(d);
        _mm256_storeu_si256(d, _mm256_blendv_epi8(old, src, colour));
    }
    warp32_reference(dst + 4 * x, buffer, table + x, width - x, pixels);
}

// (v × M) >> 18 on sixteen-bit lanes: (v << 6) × M keeps its high half, (v × M) >> 10.
MORIV_AVX2 inline __m256i fade_lanes(__m256i v16, __m256i multipliers)
{
    return _mm256_srli_epi16(_mm256_mulhi_epu16(_mm256_slli_epi16(v16, 6), multipliers),
                             kFadeShift - 10);
}

MORIV_AVX2 __m256i fade_bytes(__m256i v, __m256i multipliers)
{
    const __m256i z = _mm256_setzero_si256();
    return _mm256_packus_epi16(fade_lanes(_mm256_unpacklo_epi8(v, z), multipliers),
                               fade_lanes(_mm256_unpackhi_epi8(v, z), multipliers));
}

MORIV_AVX2 void fade8_avx2(uint8_t* dst, const uint8_t* src, int width, const MorivFade& fade)
{
    if (!fade.multiplies) {
        fade8_reference(dst, src, width, fade);
        return;
    }
    const __m256i m = _mm256_set1_epi16(static_cast<short>(fade.multiplier[0]));
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + x));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x), fade_bytes(v, m));
    }
    fade8_reference(dst + x, src + x, width - x, fade);
}

MORIV_AVX2 void fade32_avx2(uint8_t* dst, const uint8_t* src, int width, const MorivFade& fade)
{
    if (!fade.multiplies) {
        fade32_reference(dst, src, width, fade);
        return;
    }
    // Lanes in pixel byte order; the fourth byte's multiplier is 0 and dst's own is put back.
    const auto m0 = static_cast<short>(fade.multiplier[0]);
    const auto m1 = static_cast<short>(fade.multiplier[1]);
    const auto m2 = static_cast<short>(fade.multiplier[2]);
    const __m256i m = _mm256_setr_epi16(m0, m1, m2, 0, m0, m1, m2, 0, m0, m1, m2, 0, m0, m1, m2,
                                        0);
    const __m256i kept = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * x));
        auto* d = reinterpret_cast<__m256i*>(dst + 4 * x);
        const __m256i old = _mm256_loadu_si256(d);
        _mm256_storeu_si256(d, _mm256_or_si256(fade_bytes(v, m), _mm256_and_si256(old, kept)));
    }
    fade32_reference(dst + 4 * x, src + 4 * x, width - x, fade);
}

#endif

} // namespace

void moriv_fade_prepare(MorivFade& fade, int bytes)
{
    fade.multiplies = true;
    for (int k = 0; k < 3; k++) {
        const int m = k < bytes ? exact_multiplier(fade.table[k]) : 0;
        fade.multiplier[k] = static_cast<uint16_t>(std::max(m, 0));
        fade.multiplies = fade.multiplies && m >= 0;
    }
}

MorivRowKernels moriv_row_kernels_reference()
{
    return {warp8_reference, warp32_reference, fade8_reference, fade32_reference};
}

MorivRowKernels moriv_row_kernels_sse2()
{
#ifdef __SSE2__
    return {warp8_reference, warp32_reference, fade8_sse2, fade32_sse2};
#else
    return {};
#endif
}

MorivRowKernels moriv_row_kernels_avx2()
{
#ifdef MORIV_HAVE_AVX2
    static const bool available = __builtin_cpu_supports("avx2");
    if (available)
        return {warp8_reference, warp32_avx2, fade8_avx2, fade32_avx2};
#endif
    return {};
}

MorivRowKernels moriv_row_kernels()
{
    for (const MorivRowKernels& fast : {moriv_row_kernels_avx2(), moriv_row_kernels_sse2()})
        if (fast.warp8)
            return fast;
    return moriv_row_kernels_reference();
}
