#include "yuv420.hpp"

#include <algorithm>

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
constexpr int kPixelChromaRound = 1 << 6;
constexpr int kChromaOffset = (128 << 18) + (1 << 17);
// The per-pixel chroma rows carry this many clamped copies of their end samples on each side,
// so that the filter across never looks past the row.
constexpr int kPad = 2;
// Rows filtered across that are kept for the filter down: it reaches 2 rows up and 3 down.
constexpr int kRing = 8;

// Working rows of one conversion.
struct Scratch {
    int width = 0;                   // W
    std::vector<int16_t> cb, cr;     // c(x, y) of one row, kPad + W + kPad
    std::vector<int32_t> across_cb;  // h(i, y) of the last kRing rows, row y at y % kRing
    std::vector<int32_t> across_cr;

    explicit Scratch(int w)
        : width(w), cb(w + 2 * kPad), cr(w + 2 * kPad),
          across_cb(static_cast<std::size_t>(kRing) * (w / 2)),
          across_cr(static_cast<std::size_t>(kRing) * (w / 2))
    {
    }
    int32_t* across(std::vector<int32_t>& plane, int y)
    {
        return plane.data() + static_cast<std::size_t>(y % kRing) * (width / 2);
    }
};

uint8_t luma(int r, int g, int b)
{
    return static_cast<uint8_t>((kYR * r + kYG * g + kYB * b + kLumaOffset) >> 15);
}

// Luma and per-pixel chroma of columns [x, end) of one row (null: black), one pixel at a time.
void convert_pixels(const uint8_t* row, int width, int x, int end, uint8_t* y_out,
                    int16_t* cb, int16_t* cr)
{
    for (; x < end; ++x) {
        int r = 0, g = 0, b = 0;
        if (row && x < width) {
            const uint8_t* p = row + 4 * x;
            b = p[0];
            g = p[1];
            r = p[2];
        }
        y_out[x] = luma(r, g, b);
        cb[x] = static_cast<int16_t>((kUR * r + kUG * g + kUB * b + kPixelChromaRound) >> 7);
        cr[x] = static_cast<int16_t>((kVR * r + kVG * g + kVB * b + kPixelChromaRound) >> 7);
    }
}

// h(i, y) for i in [i, end) from a padded per-pixel row (index kPad is column 0).
void filter_across(const int16_t* padded, int32_t* out, int i, int end)
{
    for (; i < end; ++i) {
        const int16_t* c = padded + 2 * i; // column 2i − 2
        int sum = 0;
        for (int k = 0; k < 6; ++k)
            sum += kChromaTaps[k] * c[k];
        out[i] = sum;
    }
}

// Cb or Cr of output columns [i, end) from the six rows filtered across.
void filter_down(const int32_t* const (&rows)[6], uint8_t* out, int i, int end)
{
    for (; i < end; ++i) {
        int sum = kChromaOffset;
        for (int k = 0; k < 6; ++k)
            sum += kChromaTaps[k] * rows[k][i];
        out[i] = static_cast<uint8_t>(std::clamp(sum >> 18, 0, 255));
    }
}

#if KALEON_YUV_AVX2

#define KALEON_YUV_TARGET __attribute__((target("avx2")))

KALEON_YUV_TARGET inline __m256i load(const void* p)
{
    return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}

KALEON_YUV_TARGET inline void store(void* p, __m256i v)
{
    _mm256_storeu_si256(static_cast<__m256i*>(p), v);
}

// (b, g, r, 0) coefficient quads for _mm256_madd_epi16 over 16-bit B, G, R, A.
KALEON_YUV_TARGET inline __m256i quad(int b, int g, int r)
{
    const auto word = [](int low, int high) {
        return static_cast<int>(static_cast<uint32_t>(static_cast<uint16_t>(low)) |
                                static_cast<uint32_t>(high) << 16);
    };
    return _mm256_set_epi32(word(r, 0), word(b, g), word(r, 0), word(b, g), word(r, 0),
                            word(b, g), word(r, 0), word(b, g));
}

// A pair (low, high) of 16-bit taps in every 32-bit element, for _mm256_madd_epi16.
KALEON_YUV_TARGET inline __m256i tap_pair(int low, int high)
{
    return _mm256_set1_epi32(static_cast<int>(static_cast<uint32_t>(static_cast<uint16_t>(low)) |
                                              static_cast<uint32_t>(high) << 16));
}

// The weighted sums of 8 pixels, 32-bit in pixel order (0-3 | 4-7), from one 32-byte load.
KALEON_YUV_TARGET inline __m256i weigh(__m256i pixels, __m256i coefficients)
{
    const __m256i zero = _mm256_setzero_si256();
    // The unpacks leave pixels 0, 1 | 4, 5 in lo and 2, 3 | 6, 7 in hi; hadd puts them back.
    return _mm256_hadd_epi32(
        _mm256_madd_epi16(_mm256_unpacklo_epi8(pixels, zero), coefficients),
        _mm256_madd_epi16(_mm256_unpackhi_epi8(pixels, zero), coefficients));
}

// Two vectors of 8 32-bit values to 16 16-bit ones in order (packing works per 128-bit lane).
KALEON_YUV_TARGET inline __m256i pack_ordered(__m256i a, __m256i b)
{
    return _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xd8);
}

// Luma and per-pixel chroma of 32 pixels of one row.
KALEON_YUV_TARGET void convert32(const uint8_t* src, uint8_t* y_out, int16_t* cb, int16_t* cr)
{
    const __m256i luma_c = quad(kYB, kYG, kYR);
    const __m256i cb_c = quad(kUB, kUG, kUR);
    const __m256i cr_c = quad(kVB, kVG, kVR);
    const __m256i luma_offset = _mm256_set1_epi32(kLumaOffset);
    const __m256i round = _mm256_set1_epi32(kPixelChromaRound);
    __m256i y[4], u[4], v[4];
    for (int i = 0; i < 4; ++i) {
        const __m256i pixels = load(src + 32 * i);
        y[i] = _mm256_srai_epi32(_mm256_add_epi32(weigh(pixels, luma_c), luma_offset), 15);
        u[i] = _mm256_srai_epi32(_mm256_add_epi32(weigh(pixels, cb_c), round), 7);
        v[i] = _mm256_srai_epi32(_mm256_add_epi32(weigh(pixels, cr_c), round), 7);
    }
    const __m256i words_lo = pack_ordered(y[0], y[1]), words_hi = pack_ordered(y[2], y[3]);
    store(y_out, _mm256_permute4x64_epi64(_mm256_packus_epi16(words_lo, words_hi), 0xd8));
    store(cb, pack_ordered(u[0], u[1]));
    store(cb + 16, pack_ordered(u[2], u[3]));
    store(cr, pack_ordered(v[0], v[1]));
    store(cr + 16, pack_ordered(v[2], v[3]));
}

KALEON_YUV_TARGET void convert_pixels_avx2(const uint8_t* row, int width, uint8_t* y_out,
                                           int16_t* cb, int16_t* cr, int end)
{
    int x = 0;
    if (row)
        for (; x + 32 <= width; x += 32)
            convert32(row + 4 * x, y_out + x, cb + x, cr + x);
    convert_pixels(row, width, x, end, y_out, cb, cr);
}

// Eight h(i, y) at a time: the taps pair up with adjacent columns, (−3, 5) at 2i − 2,
// (14, 14) at 2i and (5, −3) at 2i + 2, so three madds over shifted loads do it.
KALEON_YUV_TARGET void filter_across_avx2(const int16_t* padded, int32_t* out, int end)
{
    const __m256i outer = tap_pair(kChromaTaps[0], kChromaTaps[1]);
    const __m256i inner = tap_pair(kChromaTaps[2], kChromaTaps[3]);
    const __m256i after = tap_pair(kChromaTaps[4], kChromaTaps[5]);
    int i = 0;
    for (; i + 8 <= end; i += 8) {
        const int16_t* c = padded + 2 * i;
        const __m256i sum = _mm256_add_epi32(
            _mm256_add_epi32(_mm256_madd_epi16(load(c), outer), _mm256_madd_epi16(load(c + 2), inner)),
            _mm256_madd_epi16(load(c + 4), after));
        store(out + i, sum);
    }
    filter_across(padded, out, i, end);
}

KALEON_YUV_TARGET inline __m256i down8(const int32_t* const (&rows)[6], int i)
{
    __m256i sum = _mm256_set1_epi32(kChromaOffset);
    for (int k = 0; k < 3; ++k) {
        const __m256i pair = _mm256_add_epi32(load(rows[k] + i), load(rows[5 - k] + i));
        sum = _mm256_add_epi32(sum, _mm256_mullo_epi32(pair, _mm256_set1_epi32(kChromaTaps[k])));
    }
    return _mm256_srai_epi32(sum, 18);
}

// Sixteen outputs at a time; packus clamps to 0..255 as the formula does.
KALEON_YUV_TARGET void filter_down_avx2(const int32_t* const (&rows)[6], uint8_t* out, int end)
{
    int i = 0;
    for (; i + 16 <= end; i += 16) {
        const __m256i words = pack_ordered(down8(rows, i), down8(rows, i + 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_packus_epi16(_mm256_castsi256_si128(words),
                                          _mm256_extracti128_si256(words, 1)));
    }
    filter_down(rows, out, i, end);
}

bool cpu_has_avx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

#endif

// down8 pairs the rows by the filter's symmetry, and the shifts assume the taps sum to 32.
static_assert(kChromaTaps[0] == kChromaTaps[5] && kChromaTaps[1] == kChromaTaps[4] &&
              kChromaTaps[2] == kChromaTaps[3]);
static_assert(kChromaTaps[0] + kChromaTaps[1] + kChromaTaps[2] == 16);

// Luma of row y, and the row filtered across into the ring.
void convert_row(const uint8_t* pixels, std::ptrdiff_t pitch, int width, int height, int y,
                 Yuv420Frame& frame, Scratch& scratch, bool fast)
{
    const uint8_t* row = y < height ? pixels + y * pitch : nullptr;
    const int w = frame.width;
    uint8_t* y_out = frame.y() + static_cast<std::size_t>(y) * w;
    int16_t* cb = scratch.cb.data() + kPad;
    int16_t* cr = scratch.cr.data() + kPad;
#if KALEON_YUV_AVX2
    if (fast)
        convert_pixels_avx2(row, width, y_out, cb, cr, w);
    else
#endif
        convert_pixels(row, width, 0, w, y_out, cb, cr);
    for (int16_t* c : {cb, cr})
        for (int k = 1; k <= kPad; ++k) {
            c[-k] = c[0];
            c[w - 1 + k] = c[w - 1];
        }
    int32_t* across_cb = scratch.across(scratch.across_cb, y);
    int32_t* across_cr = scratch.across(scratch.across_cr, y);
#if KALEON_YUV_AVX2
    if (fast) {
        filter_across_avx2(scratch.cb.data(), across_cb, w / 2);
        filter_across_avx2(scratch.cr.data(), across_cr, w / 2);
        return;
    }
#endif
    filter_across(scratch.cb.data(), across_cb, 0, w / 2);
    filter_across(scratch.cr.data(), across_cr, 0, w / 2);
}

void convert(const uint8_t* pixels, std::ptrdiff_t pitch, int width, int height,
             Yuv420Frame& frame, bool fast)
{
#if !KALEON_YUV_AVX2
    fast = false;
#endif
    frame.width = (width + 1) & ~1;
    frame.height = (height + 1) & ~1;
    frame.data.resize(static_cast<std::size_t>(frame.width) * frame.height * 3 / 2);
    Scratch scratch(frame.width);
    const int chroma_width = frame.width / 2;
    int done = 0; // rows filtered across so far
    for (int j = 0; j < frame.height / 2; ++j) {
        const int last = std::min(2 * j + 3, frame.height - 1);
        for (; done <= last; ++done)
            convert_row(pixels, pitch, width, height, done, frame, scratch, fast);
        for (auto [plane, out] : {std::pair{&scratch.across_cb, frame.cb()},
                                  std::pair{&scratch.across_cr, frame.cr()}}) {
            const int32_t* rows[6];
            for (int k = 0; k < 6; ++k)
                rows[k] = scratch.across(*plane, std::clamp(2 * j - 2 + k, 0, frame.height - 1));
            uint8_t* out_row = out + static_cast<std::size_t>(j) * chroma_width;
#if KALEON_YUV_AVX2
            if (fast) {
                filter_down_avx2(rows, out_row, chroma_width);
                continue;
            }
#endif
            filter_down(rows, out_row, 0, chroma_width);
        }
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
