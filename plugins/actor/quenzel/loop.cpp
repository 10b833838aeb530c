// The blur loops work on whole groups of 8 pixels: the kernel used for a pixel depends on its
// place in the group, and the margins around the working image make reads past its edges safe.
#include "loop.h"

#include "img.h"

#include <kaleon/parallel.hpp>

#include <cstdint>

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
// groups run side by side and give the bytes of one pass.
template <typename Kernel>
void run_loop(Kernel kernel)
{
    KN::parallel_bands(img_chunks, min_band_chunks,
                       [kernel](int begin, int end) { run_chunks(kernel, begin, end); });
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

} // namespace

void loopblur() { run_loop(Blur{}); }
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
