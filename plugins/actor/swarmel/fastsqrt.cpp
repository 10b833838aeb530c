// The table square root every distance of Swarmel goes through.
#include "etoile.h"

#include <cmath>
#include <cstring>

namespace swarmel {

uint32_t fast_sqrt_table[2 * 32768];

namespace {

float from_bits(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

uint32_t to_bits(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

} // namespace

// The upper half holds mantissas of roots of [1, 2), the lower half of [2, 4): the index's top
// bit is the lowest exponent bit, which decides which of the two ranges a number falls in.
void build_fast_sqrt_table()
{
    for (uint32_t i = 0; i < 32768; ++i) {
        fast_sqrt_table[32768 + i] = to_bits(std::sqrt(from_bits(0x3F800000u | (i << 8)))) & 0x7FFFFFu;
        fast_sqrt_table[i] = to_bits(std::sqrt(from_bits(0x40000000u | (i << 8)))) & 0x7FFFFFu;
    }
}

float fast_sqrt(float x)
{
    const uint32_t b = to_bits(x);
    if (b == 0)
        return 0.0f;
    const uint32_t exponent = (((b - 0x3F800000u) >> 1) + 0x3F800000u) & 0x7F800000u;
    return from_bits(exponent | fast_sqrt_table[(b >> 8) & 0xFFFFu]);
}

} // namespace swarmel
