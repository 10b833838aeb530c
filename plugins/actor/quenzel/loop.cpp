// The blur loops work on whole groups of 8 pixels: the kernel used for a pixel depends on its
// place in the group, and the margins around the working image make reads past its edges safe.
#include "loop.h"

#include "img.h"

#include <kaleon/parallel.hpp>

#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QUENZEL_HAVE_AVX2 1
#endif

namespace quenzel {

namespace {

using Pixel = const unsigned char*;

// The source, the pixel above it and the two diagonally below it.
inline unsigned kernel_a(Pixel s, long b) { return (s[0] + s[-b] + s[b - 1] + s[b + 1]) >> 2; }
// The source, the pixel below it and the two diagonally above it.
inline unsigned kernel_b(Pixel s, long b) { return (s[0] + s[b] + s[-b - 1] + s[-b + 1]) >> 2; }

// Fewer groups than this are not worth a thread.
constexpr int min_band_chunks = 2048;

// Runs kernel(source, own pixel, row stride) for the groups [first, end) with each pixel's
// position in its group of 8 as a compile-time constant.
template <typename Kernel>
void run_chunks(Kernel kernel, long first, long end)
{
    const long b = img_bpl;
    unsigned char* out = img_tmp + 8 * first;
    unsigned char* const* src = img_source + 8 * first;
    const unsigned char* own = img_buf + 8 * first;
    for (long c = first; c < end; ++c, out += 8, src += 8, own += 8) {
        out[0] = uint8_t(kernel.template operator()<0>(src[0], own[0], b));
        out[1] = uint8_t(kernel.template operator()<1>(src[1], own[1], b));
        out[2] = uint8_t(kernel.template operator()<2>(src[2], own[2], b));
        out[3] = uint8_t(kernel.template operator()<3>(src[3], own[3], b));
        out[4] = uint8_t(kernel.template operator()<4>(src[4], own[4], b));
        out[5] = uint8_t(kernel.template operator()<5>(src[5], own[5], b));
        out[6] = uint8_t(kernel.template operator()<6>(src[6], own[6], b));
        out[7] = uint8_t(kernel.template operator()<7>(src[7], own[7], b));
    }
}

// Every group writes only its own pixels of img_tmp and reads only img_buf, so bands of
// groups run side by side.
void run_banded(LoopChunks chunks)
{
    KN::parallel_bands(img_chunks, min_band_chunks,
                       [chunks](int begin, int end) { chunks(begin, end); });
}

template <typename Kernel>
void run_loop(Kernel)
{
    run_banded([](long first, long end) { run_chunks(Kernel{}, first, end); });
}

struct Blur {
    template <int P>
    unsigned operator()(Pixel s, unsigned, long b) const
    {
        return P % 2 == 0 ? kernel_a(s, b) : kernel_b(s, b);
    }
};

struct Sharp {
    template <int P>
    unsigned operator()(Pixel s, unsigned, long) const { return s[0]; }
};

struct Melt {
    template <int P>
    unsigned operator()(Pixel s, unsigned own, long b) const
    {
        return own >= 160 ? own : Blur{}.operator()<P>(s, own, b);
    }
};

struct Smear {
    template <int P>
    unsigned operator()(Pixel s, unsigned own, long b) const
    {
        const unsigned v = (s[b - 1] + s[-b - 1] + s[0] + s[1]) >> 2;
        return v > own ? v : own;
    }
};

template <int N>
struct Reduced {
    template <int P>
    unsigned operator()(Pixel s, unsigned, long b) const
    {
        if (P == N - 1)
            return kernel_a(s, b);
        if (P == N + 3)
            return kernel_b(s, b);
        return s[0];
    }
};

#ifdef QUENZEL_HAVE_AVX2
// A group of 8 at once: three 32-bit gathers per group, each lane keeping the bytes it needs.
// Lane P reads s[0], s[-σb] and s[σb - 1], s[σb + 1] with σ = +1 for even P and -1 for odd
// P. Reading up to b + 3 bytes either side of a source stays inside the margins.
__attribute__((target("avx2"))) void loopblur_chunks_avx2_impl(long first, long end)
{
    const long b = img_bpl;
    const unsigned char* base = img_buf;
    const __m256i base64 = _mm256_set1_epi64x(static_cast<long long>(reinterpret_cast<intptr_t>(base)));
    const __m256i pack = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    const int ib = int(b);
    const __m256i across = _mm256_setr_epi32(-ib, ib, -ib, ib, -ib, ib, -ib, ib);
    const __m256i diagonal =
        _mm256_setr_epi32(ib - 1, -ib - 1, ib - 1, -ib - 1, ib - 1, -ib - 1, ib - 1, -ib - 1);
    const __m256i low_byte = _mm256_set1_epi32(0xff);
    const __m256i to_bytes = _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                              -1, -1, 0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1,
                                              -1, -1, -1, -1);
    const int* origin = reinterpret_cast<const int*>(base);
    unsigned char* out = img_tmp;
    unsigned char* const* src = img_source;
    for (long c = first; c < end; ++c) {
        // Sources as 32-bit offsets from img_buf: the whole block is far below 2 GiB.
        const __m256i low = _mm256_sub_epi64(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 8 * c)), base64);
        const __m256i high = _mm256_sub_epi64(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 8 * c + 4)), base64);
        const __m256i offsets = _mm256_permute2x128_si256(
            _mm256_permutevar8x32_epi32(low, pack), _mm256_permutevar8x32_epi32(high, pack), 0x20);
        const __m256i own = _mm256_i32gather_epi32(origin, offsets, 1);
        const __m256i far =
            _mm256_i32gather_epi32(origin, _mm256_add_epi32(offsets, across), 1);
        const __m256i pair =
            _mm256_i32gather_epi32(origin, _mm256_add_epi32(offsets, diagonal), 1);
        __m256i sum = _mm256_add_epi32(_mm256_and_si256(own, low_byte),
                                       _mm256_and_si256(far, low_byte));
        sum = _mm256_add_epi32(sum, _mm256_and_si256(pair, low_byte));
        sum = _mm256_add_epi32(sum, _mm256_and_si256(_mm256_srli_epi32(pair, 16), low_byte));
        const __m256i bytes = _mm256_shuffle_epi8(_mm256_srli_epi32(sum, 2), to_bytes);
        const uint32_t first_half = uint32_t(_mm256_cvtsi256_si32(bytes));
        const uint32_t second_half = uint32_t(_mm256_extract_epi32(bytes, 4));
        std::memcpy(out + 8 * c, &first_half, 4);
        std::memcpy(out + 8 * c + 4, &second_half, 4);
    }
}
#endif

} // namespace

void loopblur_chunks_reference(long first, long end) { run_chunks(Blur{}, first, end); }

LoopChunks loopblur_chunks_avx2()
{
#ifdef QUENZEL_HAVE_AVX2
    static const bool available = __builtin_cpu_supports("avx2");
    return available ? loopblur_chunks_avx2_impl : nullptr;
#else
    return nullptr;
#endif
}

void loopblur()
{
    static const LoopChunks fast = loopblur_chunks_avx2();
    run_banded(fast ? fast : loopblur_chunks_reference);
}
void loopsharp() { run_loop(Sharp{}); }
void loopmelt() { run_loop(Melt{}); }
void loopsmear() { run_loop(Smear{}); }
void loopreduced1() { run_loop(Reduced<1>{}); }
void loopreduced2() { run_loop(Reduced<2>{}); }
void loopreduced3() { run_loop(Reduced<3>{}); }
void loopreduced4() { run_loop(Reduced<4>{}); }

void loopfade(int amount)
{
    unsigned char* p = img_buf;
    const long n = 8L * img_chunks;
    if (amount < 0) {
        const int drop = -amount;
        for (long k = 0; k < n; ++k)
            p[k] = p[k] > drop ? uint8_t(p[k] - drop) : 0;
    } else {
        for (long k = 0; k < n; ++k)
            p[k] = p[k] < 255 - amount ? uint8_t(p[k] + amount) : 255;
    }
}

void loopinterp()
{
    // The working rows are contiguous, so the last pixel of a row averages with the first of
    // the next one.
    const unsigned char* in = img_buf;
    unsigned char* out = img_tmp;
    const long n = 8L * img_chunks;
    for (long i = 0; i < n; ++i) {
        out[2 * i] = in[i];
        out[2 * i + 1] = uint8_t((in[i] + in[i + 1]) >> 1);
    }
}

} // namespace quenzel
