// AVX2 depth-conversion row kernels. Each one writes exactly the bytes of its row (no store
// reaches past width pixels) and reads no byte past the row; leftover pixels go through the
// portable per-pixel code so that every width is handled.
#include "video/kernels.hpp"

#if KALEON_HAVE_AVX2

#include <immintrin.h>

#include <cstring>

namespace KN {

namespace {

KALEON_TARGET_AVX2 inline __m256i load256(const uint8_t* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

KALEON_TARGET_AVX2 inline void store256(uint8_t* p, __m256i v)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// Eight 24-bit pixels as 32-bit lanes B,G,R,0. Reads 28 bytes from p.
KALEON_TARGET_AVX2 inline __m256i load_24_as_32(const uint8_t* p)
{
    const __m256i shuffle = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,
                                             0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m256i both = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)), 1);
    return _mm256_shuffle_epi8(both, shuffle);
}

// Eight 32-bit pixels packed as RGB565 in the low half of each lane.
KALEON_TARGET_AVX2 inline __m256i pack_565_lanes(__m256i v)
{
    const __m256i r = _mm256_and_si256(_mm256_srli_epi32(v, 8), _mm256_set1_epi32(0xf800));
    const __m256i g = _mm256_and_si256(_mm256_srli_epi32(v, 5), _mm256_set1_epi32(0x07e0));
    const __m256i b = _mm256_and_si256(_mm256_srli_epi32(v, 3), _mm256_set1_epi32(0x001f));
    return _mm256_or_si256(_mm256_or_si256(r, g), b);
}

// Sixteen pixels of two lane vectors as sixteen RGB565 values in order.
KALEON_TARGET_AVX2 inline void store_565(uint8_t* p, __m256i lo, __m256i hi)
{
    const __m256i packed = _mm256_packus_epi32(pack_565_lanes(lo), pack_565_lanes(hi));
    store256(p, _mm256_permute4x64_epi64(packed, _MM_SHUFFLE(3, 1, 2, 0)));
}

void tail(KalVideoDepth from, KalVideoDepth to, uint8_t* dst, const uint8_t* src, int i,
          int width, const uint32_t* lut)
{
    if (i < width)
        video_convert_row_reference(from, to, dst + std::ptrdiff_t{kal_video_depth_bytes(to)} * i,
                                    src + std::ptrdiff_t{kal_video_depth_bytes(from)} * i,
                                    width - i, lut);
}

} // namespace

// The gather unit fetches eight table entries per instruction.
KALEON_TARGET_AVX2 void convert_row_8_32_avx2(uint8_t* dst, const uint8_t* src, int width,
                                              const uint32_t* lut)
{
    const auto* table = reinterpret_cast<const int*>(lut);
    int i = 0;
    for (; i + 16 <= width; i += 16) {
        const __m128i idx = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m256i lo = _mm256_i32gather_epi32(table, _mm256_cvtepu8_epi32(idx), 4);
        const __m256i hi =
            _mm256_i32gather_epi32(table, _mm256_cvtepu8_epi32(_mm_srli_si128(idx, 8)), 4);
        store256(dst + 4 * i, lo);
        store256(dst + 4 * i + 32, hi);
    }
    tail(KAL_VIDEO_DEPTH_8BIT, KAL_VIDEO_DEPTH_32BIT, dst, src, i, width, lut);
}

// Each field is widened by a multiply-high: (r << 11) · 264 >> 16 = r · 33 / 4 = r << 3 | r >> 2,
// and (g << 5) · 8320 >> 16 = g · 65 / 16 = g << 2 | g >> 4.
KALEON_TARGET_AVX2 void convert_row_16_32_avx2(uint8_t* dst, const uint8_t* src, int width,
                                               const uint32_t* lut)
{
    const __m256i mask_r = _mm256_set1_epi16(static_cast<short>(0xf800));
    const __m256i mask_g = _mm256_set1_epi16(0x07e0);
    const __m256i mul_rb = _mm256_set1_epi16(264);
    const __m256i mul_g = _mm256_set1_epi16(8320);
    const __m256i alpha = _mm256_set1_epi16(static_cast<short>(0xff00));
    int i = 0;
    for (; i + 16 <= width; i += 16) {
        const __m256i v = load256(src + 2 * i);
        const __m256i r = _mm256_mulhi_epu16(_mm256_and_si256(v, mask_r), mul_rb);
        const __m256i g = _mm256_mulhi_epu16(_mm256_and_si256(v, mask_g), mul_g);
        const __m256i b = _mm256_mulhi_epu16(_mm256_slli_epi16(v, 11), mul_rb);
        const __m256i bg = _mm256_or_si256(b, _mm256_slli_epi16(g, 8));
        const __m256i ra = _mm256_or_si256(r, alpha);
        const __m256i lo = _mm256_unpacklo_epi16(bg, ra); // pixels 0-3 | 8-11
        const __m256i hi = _mm256_unpackhi_epi16(bg, ra); // pixels 4-7 | 12-15
        store256(dst + 4 * i, _mm256_permute2x128_si256(lo, hi, 0x20));
        store256(dst + 4 * i + 32, _mm256_permute2x128_si256(lo, hi, 0x31));
    }
    tail(KAL_VIDEO_DEPTH_16BIT, KAL_VIDEO_DEPTH_32BIT, dst, src, i, width, lut);
}

KALEON_TARGET_AVX2 void convert_row_24_32_avx2(uint8_t* dst, const uint8_t* src, int width,
                                               const uint32_t* lut)
{
    const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xff000000u));
    int i = 0;
    for (; i + 10 <= width; i += 8) // 28 bytes read of the 30 the row still has
        store256(dst + 4 * i, _mm256_or_si256(load_24_as_32(src + 3 * i), alpha));
    tail(KAL_VIDEO_DEPTH_24BIT, KAL_VIDEO_DEPTH_32BIT, dst, src, i, width, lut);
}

KALEON_TARGET_AVX2 void convert_row_32_24_avx2(uint8_t* dst, const uint8_t* src, int width,
                                               const uint32_t* lut)
{
    const __m256i shuffle = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,
                                             0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m256i gather = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    int i = 0;
    for (; i + 8 <= width; i += 8) {
        const __m256i packed =
            _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(load256(src + 4 * i), shuffle), gather);
        if (i + 11 <= width) {
            // 24 bytes of pixels and 8 that the next step overwrites, all inside the row.
            store256(dst + 3 * i, packed);
        } else {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * i), _mm256_castsi256_si128(packed));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 3 * i + 16),
                             _mm256_extracti128_si256(packed, 1));
        }
    }
    tail(KAL_VIDEO_DEPTH_32BIT, KAL_VIDEO_DEPTH_24BIT, dst, src, i, width, lut);
}

KALEON_TARGET_AVX2 void convert_row_32_16_avx2(uint8_t* dst, const uint8_t* src, int width,
                                               const uint32_t* lut)
{
    int i = 0;
    for (; i + 16 <= width; i += 16)
        store_565(dst + 2 * i, load256(src + 4 * i), load256(src + 4 * i + 32));
    tail(KAL_VIDEO_DEPTH_32BIT, KAL_VIDEO_DEPTH_16BIT, dst, src, i, width, lut);
}

KALEON_TARGET_AVX2 void convert_row_24_16_avx2(uint8_t* dst, const uint8_t* src, int width,
                                               const uint32_t* lut)
{
    int i = 0;
    for (; i + 18 <= width; i += 16)
        store_565(dst + 2 * i, load_24_as_32(src + 3 * i), load_24_as_32(src + 3 * i + 24));
    tail(KAL_VIDEO_DEPTH_24BIT, KAL_VIDEO_DEPTH_16BIT, dst, src, i, width, lut);
}

// Grey (299 R + 587 G + 114 B + 500) / 1000 exactly: the weighted sum by two multiply-adds of
// 16-bit halves, and the division as ⌊x / 8⌋ · 33555 >> 22, exact for x / 8 < 59074.
KALEON_TARGET_AVX2 inline __m256i grey_eighths(__m256i v)
{
    const __m256i low_bytes = _mm256_set1_epi32(0x00ff00ff);
    const __m256i blue_red = _mm256_and_si256(v, low_bytes);
    const __m256i green_alpha = _mm256_and_si256(_mm256_srli_epi32(v, 8), low_bytes);
    const __m256i sum = _mm256_add_epi32(
        _mm256_madd_epi16(blue_red, _mm256_set1_epi32(114 | 299 << 16)),
        _mm256_madd_epi16(green_alpha, _mm256_set1_epi32(587)));
    return _mm256_srli_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(500)), 3);
}

KALEON_TARGET_AVX2 void convert_row_32_8_avx2(uint8_t* dst, const uint8_t* src, int width,
                                              const uint32_t* lut)
{
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    int i = 0;
    for (; i + 16 <= width; i += 16) {
        // Pixels 0-3 8-11 | 4-7 12-15 as 16-bit eighths, then bytes put back in order.
        const __m256i eighths = _mm256_packus_epi32(grey_eighths(load256(src + 4 * i)),
                                                    grey_eighths(load256(src + 4 * i + 32)));
        const __m256i grey = _mm256_srli_epi16(
            _mm256_mulhi_epu16(eighths, _mm256_set1_epi16(static_cast<short>(33555))), 6);
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(grey, grey), order);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm256_castsi256_si128(bytes));
    }
    tail(KAL_VIDEO_DEPTH_32BIT, KAL_VIDEO_DEPTH_8BIT, dst, src, i, width, lut);
}

} // namespace KN

#endif
