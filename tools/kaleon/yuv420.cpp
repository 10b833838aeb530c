#include "yuv420.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KALEON_YUV_AVX2 1
#else
#define KALEON_YUV_AVX2 0
#endif

namespace kaleon_cli {
namespace {

using namespace yuv420_coefficients;

constexpr int kLumaOffset = (16 << 15) + (1 << 14);
constexpr int kChromaOffset = (128 << 17) + (1 << 16);

struct Rows {
    const uint8_t* top;    // row y
    const uint8_t* bottom; // row y + 1, or null past the last row (black)
    int width;             // pixels in a row; columns past it are black
    uint8_t* y_top;
    uint8_t* y_bottom;
    uint8_t* cb;
    uint8_t* cr;
};

uint8_t luma(int r, int g, int b)
{
    return static_cast<uint8_t>((kYR * r + kYG * g + kYB * b + kLumaOffset) >> 15);
}

// Blocks of columns [x, end) (x and end even) of one pair of rows, one pixel at a time.
void convert_blocks(const Rows& rows, int x, int end)
{
    for (; x < end; x += 2) {
        int sum_r = 0, sum_g = 0, sum_b = 0;
        for (int dy = 0; dy < 2; ++dy) {
            const uint8_t* row = dy == 0 ? rows.top : rows.bottom;
            uint8_t* out = dy == 0 ? rows.y_top : rows.y_bottom;
            for (int dx = 0; dx < 2; ++dx) {
                int r = 0, g = 0, b = 0;
                if (row && x + dx < rows.width) {
                    const uint8_t* p = row + 4 * (x + dx);
                    b = p[0];
                    g = p[1];
                    r = p[2];
                }
                out[x + dx] = luma(r, g, b);
                sum_r += r;
                sum_g += g;
                sum_b += b;
            }
        }
        rows.cb[x / 2] =
            static_cast<uint8_t>((kUR * sum_r + kUG * sum_g + kUB * sum_b + kChromaOffset) >> 17);
        rows.cr[x / 2] =
            static_cast<uint8_t>((kVR * sum_r + kVG * sum_g + kVB * sum_b + kChromaOffset) >> 17);
    }
}

#if KALEON_YUV_AVX2

#define KALEON_YUV_TARGET __attribute__((target("avx2")))

KALEON_YUV_TARGET inline __m256i load(const uint8_t* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// (b, g, r, 0) coefficient quads for _mm256_madd_epi16 over 16-bit B, G, R, A.
KALEON_YUV_TARGET inline __m256i quad(int b, int g, int r)
{
    return _mm256_set_epi16(0, static_cast<short>(r), static_cast<short>(g),
                            static_cast<short>(b), 0, static_cast<short>(r),
                            static_cast<short>(g), static_cast<short>(b), 0,
                            static_cast<short>(r), static_cast<short>(g), static_cast<short>(b),
                            0, static_cast<short>(r), static_cast<short>(g),
                            static_cast<short>(b));
}

// The weighted sums of 8 pixels given as 16-bit channels (lo: pixels 0, 1 | 4, 5; hi: 2, 3 |
// 6, 7, as the byte unpacks leave them): 32-bit, pixels 0-3 | 4-7.
KALEON_YUV_TARGET inline __m256i weigh(__m256i lo, __m256i hi, __m256i coefficients)
{
    return _mm256_hadd_epi32(_mm256_madd_epi16(lo, coefficients),
                             _mm256_madd_epi16(hi, coefficients));
}

// Luma of 32 pixels of one row.
KALEON_YUV_TARGET void luma32(const uint8_t* src, uint8_t* dst, __m256i coefficients)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i offset = _mm256_set1_epi32(kLumaOffset);
    __m256i sums[4];
    for (int i = 0; i < 4; ++i) {
        const __m256i v = load(src + 32 * i);
        const __m256i s = weigh(_mm256_unpacklo_epi8(v, zero), _mm256_unpackhi_epi8(v, zero),
                                coefficients);
        sums[i] = _mm256_srai_epi32(_mm256_add_epi32(s, offset), 15);
    }
    // Packing works per 128-bit lane; the permute puts the 4-pixel groups back in order.
    const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(sums[0], sums[1]),
                                              _mm256_packs_epi32(sums[2], sums[3]));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst),
                        _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)));
}

// 16 chroma samples of one plane from 32 columns of two rows, given as 16-bit vertical sums
// (lo/hi per 8 pixels as in weigh).
KALEON_YUV_TARGET void chroma16(const __m256i (&lo)[4], const __m256i (&hi)[4],
                                __m256i coefficients, uint8_t* dst)
{
    const __m256i offset = _mm256_set1_epi32(kChromaOffset);
    __m256i pairs[2];
    for (int i = 0; i < 2; ++i) {
        // Per pixel, then adjacent pixels added: blocks 0, 1, 4, 5 | 2, 3, 6, 7 of 16 columns.
        const __m256i s = _mm256_hadd_epi32(weigh(lo[2 * i], hi[2 * i], coefficients),
                                            weigh(lo[2 * i + 1], hi[2 * i + 1], coefficients));
        pairs[i] = _mm256_srai_epi32(_mm256_add_epi32(s, offset), 17);
    }
    const __m256i words = _mm256_packs_epi32(pairs[0], pairs[1]);
    const __m256i bytes = _mm256_packus_epi16(words, words);
    // Lane 0 holds blocks 0 1 4 5 8 9 12 13, lane 1 blocks 2 3 6 7 10 11 14 15.
    const __m128i ordered = _mm_unpacklo_epi16(_mm256_castsi256_si128(bytes),
                                               _mm256_extracti128_si256(bytes, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), ordered);
}

// One pair of rows, 32 columns at a time; the rest of the row goes through convert_blocks.
KALEON_YUV_TARGET void convert_rows_avx2(const Rows& rows)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i luma_c = quad(kYB, kYG, kYR);
    const __m256i cb_c = quad(kUB, kUG, kUR);
    const __m256i cr_c = quad(kVB, kVG, kVR);
    int x = 0;
    for (; x + 32 <= rows.width; x += 32) {
        luma32(rows.top + 4 * x, rows.y_top + x, luma_c);
        luma32(rows.bottom + 4 * x, rows.y_bottom + x, luma_c);
        __m256i lo[4], hi[4];
        for (int i = 0; i < 4; ++i) {
            const __m256i a = load(rows.top + 4 * x + 32 * i);
            const __m256i b = load(rows.bottom + 4 * x + 32 * i);
            lo[i] = _mm256_add_epi16(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(b, zero));
            hi[i] = _mm256_add_epi16(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(b, zero));
        }
        chroma16(lo, hi, cb_c, rows.cb + x / 2);
        chroma16(lo, hi, cr_c, rows.cr + x / 2);
    }
    convert_blocks(rows, x, (rows.width + 1) & ~1);
}

bool cpu_has_avx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

#endif

void convert(const uint8_t* pixels, std::ptrdiff_t pitch, int width, int height,
             Yuv420Frame& frame, bool fast)
{
    frame.width = (width + 1) & ~1;
    frame.height = (height + 1) & ~1;
    frame.data.resize(static_cast<std::size_t>(frame.width) * frame.height * 3 / 2);
    const std::size_t chroma_width = static_cast<std::size_t>(frame.width / 2);
    for (int y = 0; y < frame.height; y += 2) {
        const Rows rows{pixels + y * pitch,
                        y + 1 < height ? pixels + (y + 1) * pitch : nullptr,
                        width,
                        frame.y() + static_cast<std::size_t>(y) * frame.width,
                        frame.y() + static_cast<std::size_t>(y + 1) * frame.width,
                        frame.cb() + y / 2 * chroma_width,
                        frame.cr() + y / 2 * chroma_width};
#if KALEON_YUV_AVX2
        if (fast && rows.bottom) {
            convert_rows_avx2(rows);
            continue;
        }
#else
        (void)fast;
#endif
        convert_blocks(rows, 0, frame.width);
    }
}

} // namespace

void yuv420_from_bgra(const uint8_t* pixels, std::ptrdiff_t pitch, int width, int height,
                      Yuv420Frame& frame)
{
    convert(pixels, pitch, width, height, frame, yuv420_has_fast_path());
}

void yuv420_from_bgra_reference(const uint8_t* pixels, std::ptrdiff_t pitch, int width,
                                int height, Yuv420Frame& frame)
{
    convert(pixels, pitch, width, height, frame, false);
}

bool yuv420_has_fast_path()
{
#if KALEON_YUV_AVX2
    return cpu_has_avx2();
#else
    return false;
#endif
}

} // namespace kaleon_cli
