/* pimbly_gfx_blur.cpp — the fade, middle and mid-strange blurs. All three work in place, and
 * the order in which the two blurs visit the pixels is part of their look: each pixel averages
 * itself with three neighbours one row away, some of which the same pass has already blurred.
 *
 * The passes run in blocks of 16 (SSE2) or 32 (AVX2) pixels computed together. That gives the
 * same bytes as one pixel at a time whenever a row is wider than a block, because then no pixel
 * reads a neighbour inside its own block; narrower pictures take narrower blocks or go pixel by
 * pixel. */
#include "pimbly.h"

#include <kaleon/parallel.hpp>

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define PIMBLY_HAVE_SSE2 1
#endif

namespace {

constexpr int BLOCK = 16;
constexpr int MIN_SPLIT_PIXELS = 1 << 15;

inline uint8_t average(const uint8_t* p, int i, int row)
{
    return static_cast<uint8_t>((p[i + row] + p[i] + p[i + row + 1] + p[i + row - 1]) >> 2);
}

/* Blurs pixels from .. to (both included, from ≤ to) in increasing order, Block::WIDTH at a
 * time while whole blocks fit. */
template <typename Block>
__attribute__((always_inline)) inline void pass_up(uint8_t* p, int from, int to, int row)
{
    int i = from;
    for (; i + Block::WIDTH - 1 <= to; i += Block::WIDTH)
        Block::average(p, i, row);
    for (; i <= to; i++)
        p[i] = average(p, i, row);
}

/* Blurs pixels from .. to (both included, from ≥ to) in decreasing order. */
template <typename Block>
__attribute__((always_inline)) inline void pass_down(uint8_t* p, int from, int to, int row)
{
    int i = from;
    for (; i - Block::WIDTH + 1 >= to; i -= Block::WIDTH)
        Block::average(p, i - Block::WIDTH + 1, row);
    for (; i >= to; i--)
        p[i] = average(p, i, row);
}

struct OnePixel {
    static constexpr int WIDTH = 1;
    static void average(uint8_t* p, int i, int row) { p[i] = ::average(p, i, row); }
};

#ifdef PIMBLY_HAVE_SSE2
/* Sixteen pixels: bytes widened to 16 bits, summed, shifted and packed back. */
struct Sse2Block {
    static constexpr int WIDTH = 16;
    static inline __m128i load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static inline __m128i sum4(__m128i a, __m128i b, __m128i c, __m128i d, bool high)
    {
        const __m128i z = _mm_setzero_si128();
        auto widen = [&](__m128i v) { return high ? _mm_unpackhi_epi8(v, z) : _mm_unpacklo_epi8(v, z); };
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(widen(a), widen(b)),
                                            _mm_add_epi16(widen(c), widen(d))),
                              2);
    }
    static inline void average(uint8_t* p, int first, int row)
    {
        const uint8_t* q = p + first + row;
        const __m128i a = load(q), b = load(p + first), c = load(q + 1), d = load(q - 1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + first),
                         _mm_packus_epi16(sum4(a, b, c, d, false), sum4(a, b, c, d, true)));
    }
};

/* Thirty-two pixels, the same steps on the two 128-bit halves at once. */
struct Avx2Block {
    static constexpr int WIDTH = 32;
    __attribute__((target("avx2"))) static inline __m256i load(const uint8_t* p)
    {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    __attribute__((target("avx2"))) static inline void average(uint8_t* p, int first, int row)
    {
        const uint8_t* q = p + first + row;
        const __m256i a = load(q), b = load(p + first), c = load(q + 1), d = load(q - 1);
        const __m256i z = _mm256_setzero_si256();
        const __m256i lo = _mm256_add_epi16(
            _mm256_add_epi16(_mm256_unpacklo_epi8(a, z), _mm256_unpacklo_epi8(b, z)),
            _mm256_add_epi16(_mm256_unpacklo_epi8(c, z), _mm256_unpacklo_epi8(d, z)));
        const __m256i hi = _mm256_add_epi16(
            _mm256_add_epi16(_mm256_unpackhi_epi8(a, z), _mm256_unpackhi_epi8(b, z)),
            _mm256_add_epi16(_mm256_unpackhi_epi8(c, z), _mm256_unpackhi_epi8(d, z)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + first),
                            _mm256_packus_epi16(_mm256_srli_epi16(lo, 2), _mm256_srli_epi16(hi, 2)));
    }
};

__attribute__((target("avx2"))) void avx2_up(uint8_t* p, int from, int to, int row)
{
    pass_up<Avx2Block>(p, from, to, row);
}
__attribute__((target("avx2"))) void avx2_down(uint8_t* p, int from, int to, int row)
{
    pass_down<Avx2Block>(p, from, to, row);
}
#endif

} // namespace

PimblyBlurPasses pimbly_blur_passes_reference()
{
    return {1, pass_up<OnePixel>, pass_down<OnePixel>};
}

PimblyBlurPasses pimbly_blur_passes_sse2()
{
#ifdef PIMBLY_HAVE_SSE2
    return {Sse2Block::WIDTH, pass_up<Sse2Block>, pass_down<Sse2Block>};
#else
    return {};
#endif
}

PimblyBlurPasses pimbly_blur_passes_avx2()
{
#ifdef PIMBLY_HAVE_SSE2
    static const bool available = __builtin_cpu_supports("avx2");
    if (available)
        return {Avx2Block::WIDTH, avx2_up, avx2_down};
#endif
    return {};
}

namespace {

/* The widest blocks that no pixel of the pass reads into: rows wider than a block. */
PimblyBlurPasses passes_for_width(int width)
{
    static const PimblyBlurPasses candidates[] = {pimbly_blur_passes_avx2(),
                                                  pimbly_blur_passes_sse2()};
    for (const PimblyBlurPasses& passes : candidates)
        if (passes.up && width > passes.block)
            return passes;
    return pimbly_blur_passes_reference();
}

/* Runs the two halves of a blur on two cores when there are two and the picture is big
 * enough to repay a thread. */
bool split_worthwhile(const PimblyEngine* engine)
{
    return KN::parallel_band_limit() > 1 && engine->size >= MIN_SPLIT_PIXELS &&
           engine->width > BLOCK;
}

template <typename Upper, typename Lower>
void side_by_side(Upper upper, Lower lower)
{
    KN::parallel_bands(2, 1, [&](int begin, int) {
        if (begin == 0)
            upper();
        else
            lower();
    });
}

} // namespace

void _pimb_gfx_blur_fade(PimblyEngine* engine, uint8_t* buf, int amount)
{
    if (kal_cpu_has_mmx())
        return;
    /* max(v − amount, 0) for every byte, what a 256-entry lookup would give; an amount beyond
     * a byte's range darkens no further than 255 does. */
    const uint8_t d = static_cast<uint8_t>(std::clamp(amount, 0, 255));
    const int size = engine->size;
    auto fade = [d](uint8_t v) { return v > d ? static_cast<uint8_t>(v - d) : uint8_t{0}; };
    int i = 0;
    for (; i + BLOCK <= size; i += BLOCK) {
        uint8_t* block = buf + i;
        for (int k = 0; k < BLOCK; k++)
            block[k] = fade(block[k]);
    }
    for (; i < size; i++)
        buf[i] = fade(buf[i]);
}

void _pimb_gfx_blur_middle(PimblyEngine* engine, uint8_t* buf)
{
    if (kal_cpu_has_mmx())
        return;
    const int w = engine->width;
    const int half = engine->size / 2;
    const PimblyBlurPasses passes = passes_for_width(w);
    /* The halves meet only within a row of the middle: the upper pass there reads the lower
     * half unblurred, the lower pass then reads the upper half blurred. Away from it both run
     * at once; the seam follows in the order of one pass. */
    const int upper_end = half - w - 1;      /* reads up to half, which the lower pass keeps */
    const int lower_end = half + w + 2;      /* reads down to half + 1, which the upper keeps */
    if (!split_worthwhile(engine) || upper_end < 0 || lower_end > engine->size - 1) {
        passes.up(buf, 0, half - 1, w);
        passes.down(buf, engine->size - 1, half + 1, -w);
        return;
    }
    side_by_side([&] { passes.up(buf, 0, upper_end, w); },
                 [&] { passes.down(buf, engine->size - 1, lower_end, -w); });
    passes.up(buf, upper_end + 1, half - 1, w);
    passes.down(buf, lower_end - 1, half + 1, -w);
}

void _pimb_gfx_blur_midstrange(PimblyEngine* engine, uint8_t* buf)
{
    if (kal_cpu_has_mmx())
        return;
    const int w = engine->width;
    const int half = engine->size / 2;
    const PimblyBlurPasses passes = passes_for_width(w);
    /* Both passes start at the middle: the upper one reads the lower half unblurred there,
     * the lower one needs the upper's first row blurred. Once that row is done the rest of
     * the two passes touch disjoint pixels. */
    const int head_end = half - w - 2; /* the upper pass's first row and a pixel */
    if (!split_worthwhile(engine) || head_end <= 1 || half + w + 2 > engine->size - 3) {
        passes.down(buf, half, 1, w);
        passes.up(buf, half, engine->size - 3, -w);
        return;
    }
    passes.down(buf, half, head_end, w);
    side_by_side([&] { passes.down(buf, head_end - 1, 1, w); },
                 [&] { passes.up(buf, half, engine->size - 3, -w); });
}
