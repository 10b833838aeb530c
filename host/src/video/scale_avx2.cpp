// AVX2 bilinear kernels. The vertical step runs sixteen channels at a time; the horizontal step
// takes each destination pixel's pair of source pixels with one 16-byte load, interleaves the
// pair's channels and weighs them with one multiply-add, eight pixels per iteration.
#include "video/kernels.hpp"

#if KALEON_HAVE_AVX2

#include <immintrin.h>

#include <cstring>

namespace KN {

// Blends two source rows into a row of 16-bit values, then blends neighbouring pixels of that row
// into finished bytes. The vertical step stores each value lowered by 32768 so that it fits the
// signed 16-bit input of the multiply-add, and the horizontal step adds the same amount back, so
// the two must change together. RGB565 rows are first split into one byte per field and joined
// again after the horizontal step. Nearest scaling of 4-byte pixels stands apart and only copies.
// Each exported routine ends with a scalar loop for the pixels or bytes that do not fill a vector.
KALEON_TARGET_AVX2 void bilinear_vertical_avx2(uint16_t* v, const uint8_t* r0, const uint8_t* r1,
                                               int wy, std::size_t bytes)
{
    const __m256i weight = _mm256_set1_epi16(static_cast<short>(wy));
    // Flipping the top bit of a 16-bit value is the same as subtracting 32768. With a = 200, c =
    // 100 and wy = 64 the sum is 51200 − 6400 = 44800, stored as 12032.
    const __m256i offset = _mm256_set1_epi16(static_cast<short>(0x8000));
    std::size_t k = 0;
    for (; k + 16 <= bytes; k += 16) {
        const __m256i a = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + k)));
        const __m256i c = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + k)));
        // a·256 + (c − a)·wy wraps in 16 bits to the exact value, which is below 65281.
        const __m256i sum = _mm256_add_epi16(_mm256_slli_epi16(a, 8),
                                             _mm256_mullo_epi16(_mm256_sub_epi16(c, a), weight));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(v + k), _mm256_xor_si256(sum, offset));
    }
    // The tail must apply the same 32768 shift, since the horizontal step cannot tell which loop
    // wrote a value.
    for (; k < bytes; ++k)
        v[k] = static_cast<uint16_t>(r0[k] * (256 - wy) + r1[k] * wy - 32768);
}

namespace {

// Two destination pixels, x and x + 1, as 32-bit channel values in the two 128-bit lanes.
template <int Bytes>
KALEON_TARGET_AVX2 inline __m256i two_pixels(const uint16_t* v, const BilinearColumns& columns,
                                             std::size_t x)
{
    // Pair v0 c0..c(n-1), v1 c0..c(n-1) to v0 c0, v1 c0, v0 c1, v1 c1, ...
    const __m256i interleave = Bytes == 4
        ? _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15,
                           0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15)
        : _mm256_setr_epi8(0, 1, 6, 7, 2, 3, 8, 9, 4, 5, 10, 11, -1, -1, -1, -1,
                           0, 1, 6, 7, 2, 3, 8, 9, 4, 5, 10, 11, -1, -1, -1, -1);
    // Each load takes eight 16-bit values from the pixel's offset, which counts values and not
    // bytes. For the last source pixel it runs past the row's data, so the buffer behind v needs
    // the spare values that scale_bilinear allocates.
    const __m256i pairs = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v + columns.offset[x]))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + columns.offset[x + 1])), 1);
    // Each destination pixel has four equal 32-bit weights, 256 − w in the low half and w in the
    // high half, so eight of them fill the register for x and x + 1.
    const __m256i weights = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&columns.weights[4 * x]));
    const __m256i sum = _mm256_madd_epi16(_mm256_shuffle_epi8(pairs, interleave), weights);
    // The constant is 32768 · 256 + 32768: the first part undoes the vertical step's shift after
    // weights that total 256, the second rounds to nearest. The largest sum, 65280 · 256, gives
    // 255. With three channels the fourth value has a zero sum and comes out as 128, a filler the
    // caller must discard.
    return _mm256_srli_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(8421376)), 16);
}

// Eight destination pixels as 4 bytes each, in order.
template <int Bytes>
KALEON_TARGET_AVX2 inline __m256i eight_pixels(const uint16_t* v, const BilinearColumns& columns,
                                               std::size_t x)
{
    // Lanes hold pixels 0,2 | 1,3 and 4,6 | 5,7 after the first pack, 0 2 4 6 | 1 3 5 7 after
    // the second; a 32-bit permute puts them in order.
    const __m256i p02_13 = _mm256_packus_epi32(two_pixels<Bytes>(v, columns, x),
                                               two_pixels<Bytes>(v, columns, x + 2));
    // The values already lie in 0 to 255, so the saturation of the packs never alters one.
    const __m256i p46_57 = _mm256_packus_epi32(two_pixels<Bytes>(v, columns, x + 4),
                                               two_pixels<Bytes>(v, columns, x + 6));
    return _mm256_permutevar8x32_epi32(_mm256_packus_epi16(p02_13, p46_57),
                                       _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

} // namespace

KALEON_TARGET_AVX2 void bilinear_horizontal4_avx2(uint8_t* out, const uint16_t* v,
                                                  const BilinearColumns& columns, int width)
{
    // Four-byte pixels fill the 32-byte store exactly, so no row-end case is needed as it is for
    // three bytes.
    int x = 0;
    for (; x + 8 <= width; x += 8)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * x),
                            eight_pixels<4>(v, columns, static_cast<std::size_t>(x)));
    for (; x < width; ++x)
        bilinear_pixel<4>(out + 4 * x, v, columns, x);
}

KALEON_TARGET_AVX2 void bilinear_horizontal3_avx2(uint8_t* out, const uint16_t* v,
                                                  const BilinearColumns& columns, int width)
{
    // Removes the filler byte after each three channels, leaving 12 useful bytes and 4 zero bytes
    // in each lane.
    const __m256i drop = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,
                                          0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    // Moves the three useful 32-bit words of both lanes to the front, giving 24 contiguous bytes
    // followed by 8 zeros.
    const __m256i gather = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m256i packed = _mm256_permutevar8x32_epi32(
            _mm256_shuffle_epi8(eight_pixels<3>(v, columns, static_cast<std::size_t>(x)), drop), gather);
        // The full store writes 32 bytes, 8 more than the eight pixels need. Eleven pixels are 33
        // bytes, so it stays inside the row, while ten would be only 30. The surplus zeros land on
        // pixels that the next iteration or the tail overwrites.
        if (x + 11 <= width) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 3 * x), packed);
        } else {
            // Near the row's end exactly 16 + 8 bytes are written. At width 16 and x = 8 these are
            // bytes 24 to 47, the last of the row.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * x), _mm256_castsi256_si128(packed));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 3 * x + 16),
                             _mm256_extracti128_si256(packed, 1));
        }
    }
    for (; x < width; ++x)
        bilinear_pixel<3>(out + 3 * x, v, columns, x);
}

KALEON_TARGET_AVX2 void split_565_avx2(uint8_t* fields, const uint8_t* row, int width)
{
    const __m256i five = _mm256_set1_epi16(31), six = _mm256_set1_epi16(63);
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 2 * x));
        const __m256i green = _mm256_and_si256(_mm256_srli_epi16(v, 5), six);
        const __m256i blue_green =
            _mm256_or_si256(_mm256_and_si256(v, five), _mm256_slli_epi16(green, 8));
        // The shift leaves only the five red bits, so no mask is needed, and the zero upper byte
        // becomes the fourth field byte.
        const __m256i red = _mm256_srli_epi16(v, 11);
        const __m256i lo = _mm256_unpacklo_epi16(blue_green, red); // pixels 0-3 | 8-11
        const __m256i hi = _mm256_unpackhi_epi16(blue_green, red); // pixels 4-7 | 12-15
        auto* out = reinterpret_cast<__m256i*>(fields + 4 * x);
        // Unpacking works within each 128-bit lane, so the halves come out of order. Taking both
        // low lanes and then both high lanes restores pixels 0-7 and 8-15.
        _mm256_storeu_si256(out, _mm256_permute2x128_si256(lo, hi, 0x20));
        _mm256_storeu_si256(out + 1, _mm256_permute2x128_si256(lo, hi, 0x31));
    }
    for (; x < width; ++x) {
        const uint32_t v = row[2 * x] | uint32_t(row[2 * x + 1]) << 8;
        fields[4 * x] = static_cast<uint8_t>(v & 31);
        fields[4 * x + 1] = static_cast<uint8_t>(v >> 5 & 63);
        fields[4 * x + 2] = static_cast<uint8_t>(v >> 11);
        fields[4 * x + 3] = 0;
    }
}

namespace {

KALEON_TARGET_AVX2 inline __m256i join8(const uint8_t* fields)
{
    const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(fields));
    const __m256i b = _mm256_and_si256(px, _mm256_set1_epi32(31));
    // Green starts at bit 8 of the field word and belongs at bit 5, hence the shift by 3. Red goes
    // from bit 16 to bit 11 with a shift by 5. The masks clear what the other fields leave behind.
    const __m256i g = _mm256_and_si256(_mm256_srli_epi32(px, 3), _mm256_set1_epi32(63 << 5));
    const __m256i r = _mm256_and_si256(_mm256_srli_epi32(px, 5), _mm256_set1_epi32(31 << 11));
    return _mm256_or_si256(_mm256_or_si256(b, g), r);
}

} // namespace

KALEON_TARGET_AVX2 void join_565_avx2(uint8_t* row, const uint8_t* fields, int width)
{
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        // Each joined pixel is at most 65535, so the unsigned pack keeps it whole. The pack
        // alternates four pixels from each input per lane, and the 64-bit permute below puts the
        // middle two groups back in order.
        const __m256i packed = _mm256_packus_epi32(join8(fields + 4 * x), join8(fields + 4 * x + 32));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + 2 * x),
                            _mm256_permute4x64_epi64(packed, _MM_SHUFFLE(3, 1, 2, 0)));
    }
    for (; x < width; ++x) {
        const uint32_t v = (fields[4 * x] & 31u) | (fields[4 * x + 1] & 63u) << 5 |
                           (fields[4 * x + 2] & 31u) << 11;
        row[2 * x] = static_cast<uint8_t>(v);
        row[2 * x + 1] = static_cast<uint8_t>(v >> 8);
    }
}

// Eight pixels per gather: the offsets are byte offsets, so the scale is 1.
KALEON_TARGET_AVX2 void nearest_row4_avx2(uint8_t* out, const uint8_t* row, const int32_t* offset,
                                          int width)
{
    const auto* base = reinterpret_cast<const int*>(row);
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        // Eight signed 32-bit offsets are used as they stand. Each gathered element reads just the
        // four bytes of its own pixel, so the last column does not read past the row.
        const __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(offset + x));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * x), _mm256_i32gather_epi32(base, at, 1));
    }
    for (; x < width; ++x)
        std::memcpy(out + 4 * x, row + offset[x], 4);
}

} // namespace KN

#endif
