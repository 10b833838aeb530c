/* renderer.cpp — Tundral's frame: field blur, waveform, curves and the palette cross-fade. */
#include "tundral.h"

#include <kaleon/large_table.hpp>
#include <kaleon/parallel.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Makes each frame out of the previous one. _tund_renderer moves the old picture through a vector
// field that names a source point for every pixel, draws the waveform and a wandering curve on
// top, then fades the palette and counts frames towards the next look or colour scheme.
// _tund_init_renderer must run first, as it allocates the two images and the field table;
// _tund_display copies the finished image out and _tund_close_renderer frees everything. The AVX2
// paths repeat the plain code's arithmetic step by step, so a change to one must be made in the
// other.
#define TUNDRAL_HAVE_AVX2_WALK 1
#endif

// The looks _tund_load_random_effect draws from. The table stays constant; a look in use is a
// copy.
const TundralEffect _tund_effects[TUNDRAL_EFFECT_COUNT] = {
    {6, 1842944, 0, 59, 14, 255, 4, 82},
    {6, 1824128, 0, 59, 11, 255, 1, 40},
    {6, 1676608, 0, 59, 29, 255, 4, 0},
    {6, 1635200, 0, 59, 4, 255, 3, 73},
    {6, 1598592, 255, 75, 4, 0, 3, 113},
    {5, 1545728, 255, 59, 4, 255, 1, 98},
    {3, 1471744, 255, 82, 41, 0, 4, 397},
    {4, 1466816, 255, 82, 41, 0, 4, 397},
    {3, 1405824, 0, 51, 36, 255, 4, 0},
    {4, 1360256, 0, 51, 15, 255, 4, 82},
    {4, 1345600, 0, 51, 9, 255, 3, 61},
    {3, 1265344, 0, 51, 9, 255, 1, 73},
    {3, 1239040, 0, 51, 9, 255, 4, 76},
    {3, 1108480, 0, 51, 9, 255, 4, 77},
    {3, 1084736, 0, 51, 6, 255, 3, 63},
    {3, 1000000, 0, 51, 6, 255, 2, 56},
    {2, 814848, 0, 51, 6, 255, 4, 82},
    {0, 715328, 255, 51, 6, 255, 4, 102},
    {2, 706112, 255, 51, 6, 255, 4, 102},
    {2, 657408, 255, 58, 29, 0, 4, 397},
    {2, 655808, 255, 58, 29, 0, 4, 397},
    {2, 612416, 0, 84, 29, 255, 4, 0},
    {1, 566272, 0, 84, 23, 255, 4, 0},
    {1, 516736, 255, 84, 10, 255, 4, 0},
    {1, 495296, 255, 84, 10, 255, 4, 0},
    {0, 375616, 255, 84, 4, 0, 3, 45},
    {0, 297280, 0, 0, 11, 255, 3, 62},
    {0, 253888, 0, 0, 11, 255, 4, 76},
    {0, 151488, 0, 0, 43, 255, 0, 0},
};

// For each scheme, the red, green and blue gained per palette index, first for indices 0 to 127
// and then from 128 up. For a channel, 127 times the sum of its two slopes must stay within 255,
// or the byte wraps; the steepest here reach 2 × 127 = 254.
const float _tund_scheme_vectors[TUNDRAL_SCHEME_COUNT][2][3] = {
    {{1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}},
    {{2.0f, 1.5f, 0.0f}, {0.0f, 0.5f, 2.0f}},
    {{0.0f, 1.0f, 2.0f}, {0.0f, 1.0f, 0.0f}},
    {{0.0f, 2.0f, 1.0f}, {0.0f, 0.0f, 1.0f}},
    {{2.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 1.0f}},
};

namespace {

/* Fewer rows than this are not worth a thread. */
constexpr int kMinBandRows = 32;

/* Shared by every instance and rebuilt whenever a frame of another width is drawn. */
std::vector<float> g_cos_table;
// Like the cosine table, holds a value only at every fourth index.
std::vector<float> g_sin_table;
// 0 until the first tables are built, so no real width matches it.
int g_tables_width = 0;

// Angles run from a quarter turn to nearly three quarters, half a circle over the width;
// _tund_spectral mirrors it for the other half. Only every fourth entry is filled, the step of its
// loop, and the rest stay 0.
void build_tables(int width)
{
    if (width == g_tables_width)
        return;
    g_cos_table.assign(static_cast<std::size_t>(width), 0.0f);
    g_sin_table.assign(static_cast<std::size_t>(width), 0.0f);
    for (int i = 0; i < width; i += 4) {
        float angle = static_cast<float>(i) / static_cast<float>(width) * 3.14159f
                      + 1.5707950592041016f;
        g_cos_table[static_cast<std::size_t>(i)] = std::cos(angle);
        g_sin_table[static_cast<std::size_t>(i)] = std::sin(angle);
    }
    g_tables_width = width;
}

std::size_t pixel_count(const TundralPrivate* priv)
{
    return static_cast<std::size_t>(priv->width) * static_cast<std::size_t>(priv->height);
}

// The tail after the picture takes the reads of right and lower neighbours at the last pixels, so
// both images need it.
std::size_t image_bytes(const TundralPrivate* priv)
{
    return pixel_count(priv) + tundral_image_tail(priv->width);
}

/* Clamps a source coordinate into [0, limit]; a NaN goes to 0 rather than into an int cast. */
double clamp_coordinate(double value, int limit)
{
    // Written as a negated comparison because any comparison with NaN is false.
    if (!(value > 0.0))
        return 0.0;
    return std::min(value, static_cast<double>(limit));
}

// Packs a source point into whole coordinates and four weights for the pixels around it. Taking
// 200 as the weight sum, a point at fractions 0.5 and 0.25 gives a = 100, b = 25 and ab = 25, so
// the weights are 75, 75, 25 and 25. Whatever the truncation does, they add up to exactly the sum.
TundralFieldEntry make_entry(double sx, double sy, int width, int height)
{
    // On the last column or row the fraction is 0, so neighbours beyond the picture are read with
    // weight 0.
    sx = clamp_coordinate(sx, width - 1);
    sy = clamp_coordinate(sy, height - 1);
    int ix = static_cast<int>(sx);
    int iy = static_cast<int>(sy);
    double fx = sx - ix;
    double fy = sy - iy;
    int a = static_cast<int>(fx * TUNDRAL_WEIGHT_SUM);
    // b is taken from what a leaves over, which keeps the weight of the top left pixel from going
    // negative.
    int b = static_cast<int>((TUNDRAL_WEIGHT_SUM - a) * fy);
    int ab = static_cast<int>(a * fy);
    uint32_t w00 = static_cast<uint32_t>(TUNDRAL_WEIGHT_SUM - a - b);
    uint32_t w10 = static_cast<uint32_t>(a - ab);
    uint32_t w01 = static_cast<uint32_t>(b);
    uint32_t w11 = static_cast<uint32_t>(ab);
    TundralFieldEntry entry;
    // x and y get 16 bits each, so both must stay below 65536.
    entry.coord = static_cast<uint32_t>(ix) << 16 | static_cast<uint32_t>(iy);
    // One byte per weight. The top left weight equals the whole sum when both fractions are 0, so
    // TUNDRAL_WEIGHT_SUM must not exceed 255.
    entry.weight = w00 << 24 | w10 << 16 | w01 << 8 | w11;
    return entry;
}

double rho(double a, double b)
{
    return std::sqrt(a * a + b * b);
}

// Drawing only ever brightens, so crossing lines and the moved picture below never get darker.
void plot_max(uint8_t* pixel, int colour)
{
    if (colour > *pixel)
        *pixel = static_cast<uint8_t>(colour);
}

} // namespace

int _tund_tables_width(void)
{
    return g_tables_width;
}

// The pointer holds until a frame of another width makes build_tables assign the table anew.
const float* _tund_cos_table(void)
{
    return g_cos_table.data();
}

const float* _tund_sin_table(void)
{
    return g_sin_table.data();
}

// The look is picked before the field is built, since it decides which field that is. width,
// height and the random context must already be set.
void _tund_init_renderer(TundralPrivate* priv)
{
    priv->effect_interval = 500;
    priv->colour_interval = 100;
    _tund_init_display(priv);
    _tund_generate_colors(priv);
    _tund_load_random_effect(priv, &priv->effect);
    /* One field at a time: a look keeps its field for hundreds of frames, and building only the
     * one in use spares the start-up six fields' worth of fresh pages (450 MB at 3840 x 2160). */
    const std::size_t bytes = (pixel_count(priv) + 2 * static_cast<std::size_t>(priv->width))
                              * sizeof(TundralFieldEntry);
    void* fields = KN::alloc_large_table_unfilled(bytes);
    // Without it kal_mem_malloc0 tries once more and ends the process with its message.
    priv->vector_fields = static_cast<TundralFieldEntry*>(fields ? fields : kal_mem_malloc0(bytes));
    // No field has this number, so the call below is sure to fill the memory, which may have come
    // unfilled.
    priv->built_field = -1;
    _tund_field(priv, priv->effect.vector_field);
}

// The cleared pointers and the -1 leave the state as before the first allocation, so a later
// _tund_init_renderer builds its field again.
void _tund_close_renderer(TundralPrivate* priv)
{
    kal_mem_free(priv->image);
    kal_mem_free(priv->back_image);
    kal_mem_free(priv->vector_fields);
    priv->image = nullptr;
    priv->back_image = nullptr;
    priv->vector_fields = nullptr;
    priv->built_field = -1;
}

// Returns the table for a field, rebuilding it only when another field is asked for. There is one
// table, so entries fetched for an earlier field are overwritten.
const TundralFieldEntry* _tund_field(TundralPrivate* priv, int field)
{
    if (priv->built_field != field) {
        _tund_generate_vector_field(priv, priv->vector_fields, field);
        priv->built_field = field;
    }
    return priv->vector_fields;
}

// Zeroed memory gives a black first picture and the zero tail. The blur swaps the two images, so
// they have to be the same size.
void _tund_init_display(TundralPrivate* priv)
{
    priv->image = static_cast<uint8_t*>(kal_mem_malloc0(image_bytes(priv)));
    priv->back_image = static_cast<uint8_t*>(kal_mem_malloc0(image_bytes(priv)));
}

// Each channel climbs along two straight lines that meet at index 127. In scheme 1 green rises by
// 1.5 to 190 at index 127, fractions dropped, then by 0.5 to 254 at index 255, while blue stays 0
// up to 128 and then climbs by 2.
void _tund_generate_colors(TundralPrivate* priv)
{
    for (int s = 0; s < TUNDRAL_SCHEME_COUNT; s++) {
        const float* first = _tund_scheme_vectors[s][0];
        const float* second = _tund_scheme_vectors[s][1];
        for (int k = 0; k < 3; k++) {
            for (int i = 0; i < 128; i++)
                priv->schemes[s][i][k] = static_cast<uint8_t>(static_cast<int>(i * first[k]));
            for (int i = 128; i < 256; i++)
                priv->schemes[s][i][k] = static_cast<uint8_t>(
                    static_cast<int>(127 * first[k] + (i - 128) * second[k]));
        }
    }
}

// weight runs from 0, all old, to 256, all new; at 256 the shift returns the new colour exactly.
// From 0 to 254 at weight 128 gives 127.
void _tund_change_color(TundralPrivate* priv, int old_scheme, int new_scheme, int weight)
{
    KalColor* colors = kal_palette_get_colors(priv->palette);
    const uint8_t(*from)[3] = priv->schemes[old_scheme];
    const uint8_t(*to)[3] = priv->schemes[new_scheme];
    for (int i = 0; i < 256; i++) {
        uint8_t rgb[3];
        for (int k = 0; k < 3; k++)
            rgb[k] = static_cast<uint8_t>((weight * to[i][k] + (256 - weight) * from[i][k]) >> 8);
        colors[i].r = rgb[0];
        colors[i].g = rgb[1];
        colors[i].b = rgb[2];
    }
}

// Returns the point whose colour pixel (x, y) takes over in the next frame. The position relative
// to the centre is turned slightly and scaled by a factor that varies with the field: below 1 the
// source lies nearer the centre, so the picture flows outwards, above 1 it flows inwards.
TundralFieldEntry _tund_field_entry(int field, int x, int y, int width, int height)
{
    const int half_w = width / 2;
    const int half_h = height / 2;
    // Cosine and sine of about 0.002 radians, the small turn given to each frame.
    const float cr = 0.999998f;
    const float sr = 0.0019999987f;
    float cx = static_cast<float>(x - half_w);
    float cy = static_cast<float>(y - half_h);
    // Worked out in float and only widened afterwards; the AVX2 code does the same to arrive at
    // the same entries.
    float u = cr * cx - sr * cy;
    float v = sr * cx + cr * cy;
    double sx;
    double sy;
    switch (field) {
    case 0: {
        // The factor is 1 on a ring a quarter of the height from the centre, and the picture flows
        // away from it on both sides. At height 400 and distance 200 it is 1 - 100 / 3000, about
        // 0.967.
        double factor = 1.0 - (rho(u, v) - 0.25 * height) / 3000.0;
        sx = u * factor + half_w;
        sy = v * factor + half_h;
        break;
    }
    case 1: {
        // The opposite sign makes the picture flow towards its ring, at 0.45 of the height.
        double factor = 1.0 + (rho(u, v) - 0.45 * height) / 6000.0;
        sx = u * factor + half_w;
        sy = v * factor + half_h;
        break;
    }
    case 2: {
        // As field 0 but five times as strong.
        double factor = 1.0 - (rho(u, v) - 0.25 * height) / 600.0;
        sx = u * factor + half_w;
        sy = v * factor + half_h;
        break;
    }
    case 3: {
        // The turn swings with distance between -0.048 and 0.052 radians, so neighbouring rings
        // twist against each other; one wave is about 126 pixels long.
        double angle = std::sin(rho(cx, cy) / 20.0) / 20.0 + 0.002;
        double ca = std::cos(angle);
        double sa = std::sin(angle);
        double ru = ca * cx - sa * cy;
        double rv = ca * cy + sa * cx;
        double factor = 1.0 - (rho(ru, rv) - 0.25 * height) / 4000.0;
        sx = ru * factor + half_w;
        sy = rv * factor + half_h;
        break;
    }
    case 4: {
        // The divisor swings between 1000 and 7000 and so cannot reach 0.
        double factor = 1.0 - (rho(u, v) - 0.25 * height)
                                  / (3000.0 * std::sin(rho(cx, cy) / 5.0) + 4000.0);
        sx = u * factor + half_w;
        sy = v * factor + half_h;
        break;
    }
    case 5:
        // No turn here: each pixel reads 2% farther out, which shrinks the picture towards its
        // centre. Points past the edge are clamped by make_entry.
        sx = 1.02 * cx + half_w;
        sy = 1.02 * cy + half_h;
        break;
    default: {
        // Six lobes around the centre, with a factor between 0.98 and 1.02. The small addend keeps
        // the middle row, where cy is 0, from dividing by 0.
        double factor =
            1.0 + 0.02 * std::cos(6.0 * std::atan(cx / (cy + 0.00001)));
        sx = u * factor + half_w;
        sy = v * factor + half_h;
        break;
    }
    }
    return make_entry(sx, sy, width, height);
}

#ifdef TUNDRAL_HAVE_AVX2_WALK
namespace {

/* As clamp_coordinate: not above 0 (NaN included) gives 0, above the limit the limit. */
__attribute__((target("avx2"))) __m256d clamp_coordinates4(__m256d value, int limit)
{
    // The ordered comparison is false for NaN, so its mask is all zero bits and the and turns the
    // lane into 0.
    value = _mm256_and_pd(value, _mm256_cmp_pd(value, _mm256_setzero_pd(), _CMP_GT_OQ));
    const __m256d top = _mm256_set1_pd(limit);
    return _mm256_blendv_pd(value, top, _mm256_cmp_pd(top, value, _CMP_LT_OQ));
}

/* Four entries from their source points, as make_entry works them out. */
__attribute__((target("avx2"))) void store_entries4(__m256d sx, __m256d sy, int width, int height,
                                                    TundralFieldEntry* out)
{
    sx = clamp_coordinates4(sx, width - 1);
    sy = clamp_coordinates4(sy, height - 1);
    // Truncates towards zero as the int casts in make_entry do; rounding would change the weights.
    const __m128i ix = _mm256_cvttpd_epi32(sx);
    const __m128i iy = _mm256_cvttpd_epi32(sy);
    const __m256d fx = _mm256_sub_pd(sx, _mm256_cvtepi32_pd(ix));
    const __m256d fy = _mm256_sub_pd(sy, _mm256_cvtepi32_pd(iy));
    const __m128i sum = _mm_set1_epi32(TUNDRAL_WEIGHT_SUM);
    const __m128i a = _mm256_cvttpd_epi32(_mm256_mul_pd(fx, _mm256_set1_pd(TUNDRAL_WEIGHT_SUM)));
    const __m128i b = _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_cvtepi32_pd(_mm_sub_epi32(sum, a)), fy));
    const __m128i ab = _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_cvtepi32_pd(a), fy));
    const __m128i w00 = _mm_sub_epi32(_mm_sub_epi32(sum, a), b);
    // The other two weights need no line of their own: b is the lower left and ab the lower right.
    const __m128i w10 = _mm_sub_epi32(a, ab);
    const __m128i coord = _mm_or_si128(_mm_slli_epi32(ix, 16), iy);
    const __m128i weight =
        _mm_or_si128(_mm_or_si128(_mm_slli_epi32(w00, 24), _mm_slli_epi32(w10, 16)),
                     _mm_or_si128(_mm_slli_epi32(b, 8), ab));
    // Interleaving gives coord, weight, coord, weight, the order of the members in memory. Low and
    // high halves hold two entries each, 32 bytes in all.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi32(coord, weight));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2), _mm_unpackhi_epi32(coord, weight));
}

/* Fields 3, 4 and 6: the library's sine, cosine and arc tangent are taken one pixel at a time
 * as the plain code takes them (once for x and its mirror where they depend on the distance from
 * the centre alone, which is the same number for both), and the rest four pixels at a time in the
 * plain code's order and precision. */
__attribute__((target("avx2"))) int field_row_library_avx2(int field, int y, int width, int height,
                                                           TundralFieldEntry* row)
{
    const int half_w = width / 2;
    const int half_h = height / 2;
    const float cy = static_cast<float>(y - half_h);
    const double cyd = cy;
    /* Per pixel: field 3's cosine and sine of its turn, field 4's divisor, field 6's factor. */
    thread_local std::vector<double> first;
    // Kept per thread because bands run at the same time, and kept between rows so that resize
    // allocates only when the width grows.
    thread_local std::vector<double> second;
    first.resize(static_cast<std::size_t>(width));
    second.resize(static_cast<std::size_t>(width));
    if (field == 6) {
        // The angle depends on x and y together, not on the distance, so every pixel gets its own
        // call.
        for (int x = 0; x < width; x++) {
            const float cx = static_cast<float>(x - half_w);
            first[static_cast<std::size_t>(x)] = 1.0 + 0.02 * std::cos(6.0 * std::atan(cx / (cy + 0.00001)));
        }
    } else {
        // The farther of the two sides decides the table length: at width 8 the centre is 4, with
        // 4 pixels to its left and 3 to its right, so distances 0 to 4 are needed.
        const int reach = std::max(half_w, width - 1 - half_w);
        thread_local std::vector<double> first_at;
        thread_local std::vector<double> second_at;
        first_at.resize(static_cast<std::size_t>(reach) + 1);
        second_at.resize(static_cast<std::size_t>(reach) + 1);
        for (int k = 0; k <= reach; k++) {
            const double cx = static_cast<float>(k);
            // Squaring removes the sign of x, which is why one entry serves both mirror pixels.
            const double distance = std::sqrt(cx * cx + cyd * cyd);
            if (field == 3) {
                const double angle = std::sin(distance / 20.0) / 20.0 + 0.002;
                first_at[static_cast<std::size_t>(k)] = std::cos(angle);
                second_at[static_cast<std::size_t>(k)] = std::sin(angle);
            } else {
                first_at[static_cast<std::size_t>(k)] = 3000.0 * std::sin(distance / 5.0) + 4000.0;
            }
        }
        for (int x = 0; x < width; x++) {
            // Spreads the values by distance out to positions, so that the loop below can load
            // four neighbours at once.
            const std::size_t k = static_cast<std::size_t>(std::abs(x - half_w));
            first[static_cast<std::size_t>(x)] = first_at[k];
            second[static_cast<std::size_t>(x)] = second_at[k];
        }
    }

    const __m128 cr = _mm_set1_ps(0.999998f);
    const __m128 sr = _mm_set1_ps(0.0019999987f);
    const __m128 cy4 = _mm_set1_ps(cy);
    const __m256d cy_v = _mm256_set1_pd(cyd);
    const __m256d centre_x = _mm256_set1_pd(half_w);
    const __m256d centre_y = _mm256_set1_pd(half_h);
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d ring = _mm256_set1_pd(0.25 * height);
    const __m256d scale = _mm256_set1_pd(4000.0);
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        const __m128 cx = _mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(x - half_w), _mm_setr_epi32(0, 1, 2, 3)));
        const __m256d a = _mm256_loadu_pd(first.data() + x);
        __m256d sx;
        __m256d sy;
        // Field 3 turns by its own angle in double precision and does without the fixed small
        // turn, as in the plain code.
        if (field == 3) {
            const __m256d cx_v = _mm256_cvtps_pd(cx);
            const __m256d b = _mm256_loadu_pd(second.data() + x);
            const __m256d ru = _mm256_sub_pd(_mm256_mul_pd(a, cx_v), _mm256_mul_pd(b, cy_v));
            const __m256d rv = _mm256_add_pd(_mm256_mul_pd(a, cy_v), _mm256_mul_pd(b, cx_v));
            const __m256d rho = _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(ru, ru), _mm256_mul_pd(rv, rv)));
            const __m256d factor = _mm256_sub_pd(one, _mm256_div_pd(_mm256_sub_pd(rho, ring), scale));
            sx = _mm256_add_pd(_mm256_mul_pd(ru, factor), centre_x);
            sy = _mm256_add_pd(_mm256_mul_pd(rv, factor), centre_y);
        } else {
            // Products and sum stay in float before widening. The function is compiled for AVX2
            // without fused multiply-add, which would round once less and could change an entry.
            const __m256d u = _mm256_cvtps_pd(_mm_sub_ps(_mm_mul_ps(cr, cx), _mm_mul_ps(sr, cy4)));
            const __m256d v = _mm256_cvtps_pd(_mm_add_ps(_mm_mul_ps(sr, cx), _mm_mul_ps(cr, cy4)));
            // For field 6 the loaded value already is the factor; for field 4 it is the divisor.
            __m256d factor = a;
            if (field == 4) {
                const __m256d rho = _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(u, u), _mm256_mul_pd(v, v)));
                factor = _mm256_sub_pd(one, _mm256_div_pd(_mm256_sub_pd(rho, ring), a));
            }
            sx = _mm256_add_pd(_mm256_mul_pd(u, factor), centre_x);
            sy = _mm256_add_pd(_mm256_mul_pd(v, factor), centre_y);
        }
        store_entries4(sx, sy, width, height, row + x);
    }
    // The count of pixels done, a multiple of four; the caller makes the remaining ones with
    // _tund_field_entry.
    return x;
}

/* Fields 0, 1, 2 and 5 four pixels at a time: the plain code's operations in its order and
 * precision (floats where it has floats, no fused multiply-add), so the same entries. */
__attribute__((target("avx2"))) int field_row_avx2(int field, int y, int width, int height,
                                                   TundralFieldEntry* row)
{
    if (field == 3 || field == 4 || field == 6)
        return field_row_library_avx2(field, y, width, height, row);
    // A field without a vector version reports no pixels done, which leaves the whole row to the
    // plain code.
    if (field != 0 && field != 1 && field != 2 && field != 5)
        return 0;
    const int half_w = width / 2;
    const int half_h = height / 2;
    const __m128 cr = _mm_set1_ps(0.999998f);
    const __m128 sr = _mm_set1_ps(0.0019999987f);
    const __m128 cy = _mm_set1_ps(static_cast<float>(y - half_h));
    const __m256d centre_x = _mm256_set1_pd(half_w);
    const __m256d centre_y = _mm256_set1_pd(half_h);
    const __m256d one = _mm256_set1_pd(1.0);
    /* factor = 1 + sign × (rho − ring) / scale */
    double ring = 0.0;
    double scale = 1.0;
    // Field 5 keeps the defaults, as it uses neither value.
    if (field == 0) {
        ring = 0.25 * height;
        scale = 3000.0;
    } else if (field == 1) {
        ring = 0.45 * height;
        scale = 6000.0;
    } else if (field == 2) {
        ring = 0.25 * height;
        scale = 600.0;
    }
    const __m256d ring_v = _mm256_set1_pd(ring);
    const __m256d scale_v = _mm256_set1_pd(scale);
    const __m256d stretch = _mm256_set1_pd(1.02);
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        const __m128 cx = _mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(x - half_w), _mm_setr_epi32(0, 1, 2, 3)));
        __m256d sx;
        __m256d sy;
        // Field 5 works from the unturned position, so u and v are not needed.
        if (field == 5) {
            sx = _mm256_add_pd(_mm256_mul_pd(stretch, _mm256_cvtps_pd(cx)), centre_x);
            sy = _mm256_add_pd(_mm256_mul_pd(stretch, _mm256_cvtps_pd(cy)), centre_y);
        } else {
            const __m256d u = _mm256_cvtps_pd(_mm_sub_ps(_mm_mul_ps(cr, cx), _mm_mul_ps(sr, cy)));
            const __m256d v = _mm256_cvtps_pd(_mm_add_ps(_mm_mul_ps(sr, cx), _mm_mul_ps(cr, cy)));
            const __m256d rho = _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(u, u), _mm256_mul_pd(v, v)));
            const __m256d change = _mm256_div_pd(_mm256_sub_pd(rho, ring_v), scale_v);
            // Field 1 alone adds the change, which turns its flow towards the ring.
            const __m256d factor = field == 1 ? _mm256_add_pd(one, change) : _mm256_sub_pd(one, change);
            sx = _mm256_add_pd(_mm256_mul_pd(u, factor), centre_x);
            sy = _mm256_add_pd(_mm256_mul_pd(v, factor), centre_y);
        }
        store_entries4(sx, sy, width, height, row + x);
    }
    return x;
}

} // namespace
#endif

TundralFieldRow _tund_field_row_avx2(void)
{
#ifdef TUNDRAL_HAVE_AVX2_WALK
    // Asked of the processor at run time, once, because the function is compiled for AVX2 whatever
    // the rest of the build targets.
    static const bool available = __builtin_cpu_supports("avx2");
    return available ? field_row_avx2 : nullptr;
#else
    return nullptr;
#endif
}

// Fills width × height entries, row after row. The caller records which field the table then
// holds.
void _tund_generate_vector_field(TundralPrivate* priv, TundralFieldEntry* entries, int field)
{
    const int width = priv->width;
    const int height = priv->height;
    const TundralFieldRow fast = _tund_field_row_avx2();

    /* Every entry is a function of its own position alone, so rows are made side by side. */
    KN::parallel_bands(height, kMinBandRows, [&](int begin, int end) {
        for (int y = begin; y < end; y++) {
            TundralFieldEntry* row = entries + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
            // The fast path returns how far it got: at width 1022 it fills 1020 entries and the
            // plain loop the last two.
            int x = fast ? fast(field, y, width, height, row) : 0;
            for (; x < width; x++)
                row[x] = _tund_field_entry(field, x, y, width, height);
        }
    });
}

// The whole row is copied, curve phase included, so the curve starts again from the table's phase
// each time a look is picked.
void _tund_load_random_effect(TundralPrivate* priv, TundralEffect* effect)
{
    *effect = _tund_effects[kal_random_context_int(priv->random_context) % TUNDRAL_EFFECT_COUNT];
}

void _tund_blur_walk_portable(const TundralFieldEntry* entries, const uint8_t* src, uint8_t* dst,
                              std::size_t width, std::size_t count)
{
    /* Sources are clamped into the picture, so the farthest neighbour read is pixel
     * width × height + width, inside the zero tail of the image. */
    for (std::size_t k = 0; k < count; k++) {
        const uint32_t coord = entries[k].coord;
        const uint32_t weight = entries[k].weight;
        // The upper half of coord is x, the lower half y, counted from the start of the picture.
        const uint8_t* p = src + (coord >> 16) + width * (coord & 0xffffu);
        // The weights add up to less than 256 but the sum is divided by 256, so even an evenly lit
        // area loses at least one level per frame. This is what makes old lines fade out.
        const uint32_t sum = (weight >> 24) * p[0] + ((weight >> 16) & 0xffu) * p[1]
                             + ((weight >> 8) & 0xffu) * p[width]
                             + (weight & 0xffu) * p[width + 1];
        dst[k] = static_cast<uint8_t>(sum >> 8);
    }
}

#ifdef TUNDRAL_HAVE_AVX2_WALK
namespace {

/* Eight pixels per step: two 32-bit gathers fetch each source's pair of pixels and the pair
 * below; the four weights are spread into 16-bit lanes and summed with madd. */
__attribute__((target("avx2"))) void blur_walk_avx2(const TundralFieldEntry* entries,
                                                    const uint8_t* src, uint8_t* dst,
                                                    std::size_t width, std::size_t count)
{
    // A shuffle index with its top bit set writes a zero byte, which widens the chosen weight
    // bytes to 16 bits.
    const char z = static_cast<char>(0x80);
    /* Source index y × width + x from the packed x << 16 | y in one multiply-add. */
    const __m256i index_factors = _mm256_set1_epi32(static_cast<int>(1u << 16 | width));
    // Entries arrive as coord, weight pairs; this order puts four coords in the lower half and
    // four weights in the upper.
    const __m256i deinterleave = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    const __m256i low_word = _mm256_set1_epi32(0xffff);
    const __m256i even_bytes = _mm256_set1_epi32(0x00ff00ff);
    /* Pixel words (p[0], p[width]) meet weight bytes 3 and 1, (p[1], p[width + 1]) bytes 2 and 0. */
    const __m256i weights_even = _mm256_setr_epi8(
        3, z, 1, z, 7, z, 5, z, 11, z, 9, z, 15, z, 13, z, 3, z, 1, z, 7, z, 5, z, 11, z, 9, z, 15, z, 13, z);
    const __m256i weights_odd = _mm256_setr_epi8(
        2, z, 0, z, 6, z, 4, z, 10, z, 8, z, 14, z, 12, z, 2, z, 0, z, 6, z, 4, z, 10, z, 8, z, 14, z, 12, z);
    const __m256i low_bytes = _mm256_setr_epi8(
        0, 4, 8, 12, z, z, z, z, z, z, z, z, z, z, z, z, 0, 4, 8, 12, z, z, z, z, z, z, z, z, z, z, z, z);
    // The gathers use a scale of 1, so indices count bytes although the pointers are to int.
    const int* row = reinterpret_cast<const int*>(src);
    const int* row_below = reinterpret_cast<const int*>(src + width);

    std::size_t k = 0;
    for (; k + 8 <= count; k += 8) {
        const __m256i first = _mm256_permutevar8x32_epi32(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(entries + k)), deinterleave);
        const __m256i second = _mm256_permutevar8x32_epi32(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(entries + k + 4)), deinterleave);
        // 0x20 joins the two lower halves and 0x31 the two upper ones, which keeps the eight
        // entries in order.
        const __m256i coords = _mm256_permute2x128_si256(first, second, 0x20);
        const __m256i weights = _mm256_permute2x128_si256(first, second, 0x31);
        // Multiplies y by the width and x by 1 and adds them: x = 10, y = 20 at width 640 gives
        // 12810.
        const __m256i index = _mm256_madd_epi16(coords, index_factors);
        const __m256i top = _mm256_i32gather_epi32(row, index, 1);
        // Each gather reads four bytes though only two are used. For the last pixel of the picture
        // the lower read ends width + 3 bytes past the image, which the tail has to cover.
        const __m256i bottom = _mm256_i32gather_epi32(row_below, index, 1);
        /* Bytes p[0], p[1], p[width], p[width + 1] of each source. */
        const __m256i quad = _mm256_or_si256(_mm256_and_si256(top, low_word), _mm256_slli_epi32(bottom, 16));
        const __m256i even = _mm256_and_si256(quad, even_bytes);
        // Pixels go into 16-bit lanes next to their weights; a product is at most 255 × 255, so
        // the 32-bit sums cannot overflow.
        const __m256i odd = _mm256_and_si256(_mm256_srli_epi16(quad, 8), even_bytes);
        const __m256i sum = _mm256_add_epi32(
            _mm256_madd_epi16(even, _mm256_shuffle_epi8(weights, weights_even)),
            _mm256_madd_epi16(odd, _mm256_shuffle_epi8(weights, weights_odd)));
        // Divides by 256 as the plain walk does, then gathers the four results of each 128-bit
        // half into its lowest four bytes.
        const __m256i bytes = _mm256_shuffle_epi8(_mm256_srli_epi32(sum, 8), low_bytes);
        const uint32_t low = static_cast<uint32_t>(_mm256_cvtsi256_si32(bytes));
        const uint32_t high = static_cast<uint32_t>(_mm256_extract_epi32(bytes, 4));
        std::memcpy(dst + k, &low, 4);
        std::memcpy(dst + k + 4, &high, 4);
    }
    // Up to seven pixels remain. src is not advanced, because the entries hold positions within
    // the whole picture.
    _tund_blur_walk_portable(entries + k, src, dst + k, width, count - k);
}

} // namespace
#endif

// Null when the processor or the build has no AVX2; _tund_blur then keeps the portable walk.
TundralBlurWalk _tund_blur_walk_avx2(void)
{
#ifdef TUNDRAL_HAVE_AVX2_WALK
    static const bool available = __builtin_cpu_supports("avx2");
    return available ? blur_walk_avx2 : nullptr;
#else
    return nullptr;
#endif
}

// Moves the previous picture through the field into the back image and swaps the two, so that
// priv->image is the new picture that the drawing functions add to.
void _tund_blur(TundralPrivate* priv, int field)
{
    const std::size_t width = static_cast<std::size_t>(priv->width);
    const std::size_t size = pixel_count(priv);
    const TundralFieldEntry* entries = _tund_field(priv, field);

    /* The AVX2 walk multiplies coordinates as signed 16-bit values into 32-bit indices. */
    TundralBlurWalk walk = _tund_blur_walk_portable;
    // Above these limits a coordinate or the width would turn negative as a signed 16-bit value,
    // or an index as a 32-bit one, so larger pictures take the portable walk.
    if (TundralBlurWalk fast = _tund_blur_walk_avx2();
        fast && width < 32768 && priv->height < 32768 && size + tundral_image_tail(priv->width) < (1u << 31))
        walk = fast;
    /* Every output pixel reads the previous picture only, so row bands run side by side. */
    const uint8_t* src = priv->image;
    uint8_t* dst = priv->back_image;
    KN::parallel_bands(priv->height, kMinBandRows, [&](int begin, int end) {
        const std::size_t first = static_cast<std::size_t>(begin) * width;
        // Entries and output start at the band, but src stays at the picture's start, as a source
        // may lie in any row.
        walk(entries + first, src, dst + first, width,
             static_cast<std::size_t>(end - begin) * width);
    });
    // Only after all bands are done, since each of them may read any part of the old picture.
    std::swap(priv->image, priv->back_image);
}

// Steps along the longer axis one pixel at a time and moves along the shorter one whenever the
// error has gathered a full step. From (0, 0) to (4, 2) it plots (0, 0), (1, 1), (2, 1) and (3,
// 2). The end with the larger coordinate is left out, and a line of no length plots nothing.
void _tund_line(TundralPrivate* priv, int x1, int y1, int x2, int y2, int colour)
{
    const int width = priv->width;
    const int height = priv->height;
    uint8_t* image = priv->image;
    auto plot = [&](int x, int y) {
        // Clips pixel by pixel, so ends may lie outside the picture. A margin of one pixel at the
        // left and top and three at the right and bottom stays free.
        if (x > 0 && x < width - 3 && y > 0 && y < height - 3)
            plot_max(image + static_cast<std::size_t>(y) * static_cast<std::size_t>(width)
                         + static_cast<std::size_t>(x),
                     colour);
    };

    int dx = x2 - x1;
    int dy = y2 - y1;
    if (std::abs(dx) >= std::abs(dy)) {
        // The loop only counts upwards, so the ends are exchanged together.
        if (x1 > x2) {
            std::swap(x1, x2);
            std::swap(y1, y2);
        }
        const int longer = x2 - x1;
        const int shorter = std::abs(y2 - y1);
        const int step = y2 > y1 ? 1 : -1;
        int error = 0;
        int y = y1;
        for (int x = x1; x < x2; x++) {
            error += shorter;
            // The shorter side never exceeds the longer, so one step per pixel is enough.
            if (error >= longer) {
                y += step;
                error -= longer;
            }
            plot(x, y);
        }
    } else {
        if (y1 > y2) {
            std::swap(x1, x2);
            std::swap(y1, y2);
        }
        const int longer = y2 - y1;
        const int shorter = std::abs(x2 - x1);
        const int step = x2 > x1 ? 1 : -1;
        int error = 0;
        int x = x1;
        for (int y = y1; y < y2; y++) {
            error += shorter;
            if (error >= longer) {
                x += step;
                error -= longer;
            }
            plot(x, y);
        }
    }
}

// Draws the waveform as lines between points 4 pixels apart, laid out by mode: across the picture,
// across and down, or as a closed ring. pcm holds TUNDRAL_PCM_SAMPLES values of the left channel
// followed by as many of the right.
void _tund_spectral(TundralPrivate* priv, TundralEffect* effect, const float* pcm)
{
    const int width = priv->width;
    const int height = priv->height;
    const int half_w = width / 2;
    const int half_h = height / 2;
    // In 1/256 of the height: 64 at height 400 is 100 pixels from the centre line, or the ring's
    // radius.
    const int shift = height * effect->spectrum_shift / 256;
    const int amplitude = effect->spectrum_amplitude;
    const int mode = effect->spectrum_mode;
    const int colour = effect->spectrum_colour;
    const float* left = pcm;
    const float* right = pcm + TUNDRAL_PCM_SAMPLES;

    // The tables may have been made for another instance's width, so this has to come before their
    // data is fetched.
    build_tables(width);
    const float* cos_table = g_cos_table.data();
    const float* sin_table = g_sin_table.data();

    auto level = [&](float sample, float scale) {
        // Scales with the height, so a look swings equally far at any size: amplitude 10, sample
        // 0.5 and scale 256 at height 400 give 125 pixels.
        float value = amplitude * sample * scale * height / 4096;
        // Mode 3 drops negative samples, so its ring only bulges outwards.
        return mode == 3 ? std::max(value, 0.0f) : value;
    };
    // Draws one step of each half ring. The tabled cosine is not positive, so adding it puts the
    // right channel on the left half, and subtracting it mirrors the left channel onto the right
    // half. Both start at the bottom, where the sine is 1, and climb to the top.
    auto polar_pair = [&](int a, float prev_right, float prev_left, int b, float cur_right,
                          float cur_left) {
        _tund_line(priv, static_cast<int>(half_w + (shift + prev_right) * cos_table[a]),
                   static_cast<int>(half_h + (shift + prev_right) * sin_table[a]),
                   static_cast<int>(half_w + (shift + cur_right) * cos_table[b]),
                   static_cast<int>(half_h + (shift + cur_right) * sin_table[b]), colour);
        _tund_line(priv, static_cast<int>(half_w - (shift + prev_left) * cos_table[a]),
                   static_cast<int>(half_h + (shift + prev_left) * sin_table[a]),
                   static_cast<int>(half_w - (shift + cur_left) * cos_table[b]),
                   static_cast<int>(half_h + (shift + cur_left) * sin_table[b]), colour);
    };
    auto horizontal = [&](int i, int j, int offset, float prev, float cur) {
        _tund_line(priv, i, static_cast<int>(half_h + offset + prev), j,
                   static_cast<int>(half_h + offset + cur), colour);
    };
    // Uses positions along the width as rows; those beyond the height are dropped by the clipping
    // in _tund_line.
    auto vertical = [&](int i, int j, int offset, float prev, float cur) {
        _tund_line(priv, static_cast<int>(half_w + offset + prev), i,
                   static_cast<int>(half_w + offset + cur), j, colour);
    };

    // Half the scale on the sum is the mean of both channels, so the two curves start at one point
    // and the ring is joined there.
    float start = level(pcm[0] + right[0], 128.0f);
    float prev_left = start;
    float prev_right = start;
    for (int i = 0; i + 8 < width; i += 4) {
        const int j = i + 4;
        // Spreads only the first fifth of the samples over the width: at width 640 and 512 samples
        // the last step has j = 632 and n = 101.
        const int n = j * TUNDRAL_PCM_SAMPLES / width / 5;
        const float cur_left = level(left[n], 256.0f);
        const float cur_right = level(right[n], 256.0f);
        switch (mode) {
        case 0:
            horizontal(i, j, shift, prev_left, cur_left);
            break;
        case 1:
            horizontal(i, j, shift, prev_right, cur_right);
            horizontal(i, j, -shift, prev_left, cur_left);
            break;
        case 2:
            // The right channel gives both horizontal lines and the left both vertical ones.
            horizontal(i, j, shift, prev_right, cur_right);
            horizontal(i, j, -shift, prev_right, cur_right);
            vertical(i, j, shift, prev_left, cur_left);
            vertical(i, j, -shift, prev_left, cur_left);
            break;
        case 3:
        case 4:
            polar_pair(i, prev_right, prev_left, j, cur_right, cur_left);
            break;
        default:
            break;
        }
        // The next segment starts where this one ended, which keeps the lines unbroken.
        prev_left = cur_left;
        prev_right = cur_right;
    }

    if ((mode == 3 || mode == 4) && width >= 4) {
        const int last = width - 4;
        // Closes the ring at the top with one line between the ends of the two halves; at width
        // 640 it uses table index 636, one step past the loop.
        _tund_line(priv, static_cast<int>(half_w + (shift + prev_right) * cos_table[last]),
                   static_cast<int>(half_h + (shift + prev_right) * sin_table[last]),
                   static_cast<int>(half_w - (shift + prev_left) * cos_table[last]),
                   static_cast<int>(half_h + (shift + prev_left) * sin_table[last]), colour);
    }
}

// Draws 64 points on each of two curves whose x and y swing at different rates, the second slower
// than the first. Scaling by the height keeps their share of the picture the same at any size.
void _tund_curve(TundralPrivate* priv, TundralEffect* effect)
{
    const int width = priv->width;
    const int height = priv->height;
    const int half_w = width / 2;
    const int half_h = height / 2;
    const float amplitude = effect->curve_amplitude / 256.0f;
    const int phase = effect->curve_phase;
    uint8_t* image = priv->image;

    // Two rounds, k = 0 and k = 80: the divisors of the cosine are 80 and 187.2.
    for (int k = 0; k <= 80; k += 80) {
        for (int i = phase; i < phase + 64; i++) {
            float fx = static_cast<float>(std::cos(i / (1.34 * k + 80))) * height * amplitude;
            float fy =
                static_cast<float>(std::sin(i / ((0.93 * k + 80) * 1.756))) * height * amplitude;
            // Turns the whole figure slowly about the centre, one full turn in about 98 frames at
            // 64 steps each.
            double turn = i * 0.001;
            int x = static_cast<int>(fx * std::cos(turn) + fy * std::sin(turn) + half_w);
            int y = static_cast<int>(fx * std::sin(turn) - fy * std::cos(turn) + half_h);
            // Each point is a block of two by two pixels, so the limits leave room for the
            // neighbours to the right and below.
            if (x >= 1 && x < width - 3 && y > 0 && y < height - 3) {
                uint8_t* pixel =
                    image + static_cast<std::size_t>(y) * static_cast<std::size_t>(width)
                    + static_cast<std::size_t>(x);
                plot_max(pixel, effect->curve_colour);
                plot_max(pixel + 1, effect->curve_colour);
                plot_max(pixel + width, effect->curve_colour);
                plot_max(pixel + width + 1, effect->curve_colour);
            }
        }
    }
    // The next frame goes on where this one stopped, so the points trace one continuous path.
    effect->curve_phase = phase + 64;
}

// One frame. The blur comes first, because it swaps the images and the lines must land in the new
// one; drawn earlier they would already be moved and dimmed.
void _tund_renderer(TundralPrivate* priv)
{
    _tund_blur(priv, priv->effect.vector_field);
    _tund_spectral(priv, &priv->effect, priv->pcm);
    _tund_curve(priv, &priv->effect);

    // Weights of 0 to 256 over 33 frames; at frame 32 the new scheme is fully in, and the palette
    // then rests until the next change.
    if (priv->colour_frames <= 32)
        _tund_change_color(priv, priv->old_scheme, priv->new_scheme, priv->colour_frames * 8);

    priv->colour_frames++;
    priv->effect_frames++;

    // Counted after the frame is drawn, so a new look first shows in the next one, where
    // _tund_field builds its table if the field differs.
    if (priv->effect_frames % priv->effect_interval == 0) {
        _tund_load_random_effect(priv, &priv->effect);
        priv->effect_frames = 0;
    }
    if (priv->colour_frames % priv->colour_interval == 0) {
        // The scheme now on screen becomes the start of the fade, so weight 0 shows the same
        // colours and nothing jumps.
        priv->old_scheme = priv->new_scheme;
        priv->new_scheme = kal_random_context_int_range(priv->random_context, 0, 4);
        priv->colour_frames = 0;
    }
}

// Copies the current image to the host's surface row by row, since the surface's pitch may differ
// from the image's width. Pixels outside the overlap are left as they were.
void _tund_display(TundralPrivate* priv, uint8_t* pixels, int surface_width, int surface_height,
                   int pitch)
{
    // The host may hand over a surface of another size than the last resize: copy only the overlap.
    const int rows = std::max(0, std::min(priv->height, surface_height));
    // A negative size counts as 0, so nothing is copied.
    const int columns = std::max(0, std::min(priv->width, surface_width));
    // Steps through the source by the image's own width even when fewer columns are copied. The
    // bands below hold at least 2^18 / columns rows, 68 at 3840 columns, so that narrow pictures
    // are not split into tiny copies.
    const std::size_t width = static_cast<std::size_t>(priv->width);
    // A plain copy, but at 3840 x 2160 one core's memory bandwidth makes it a millisecond or two.
    KN::parallel_bands(rows, std::max(kMinBandRows, (1 << 18) / std::max(columns, 1)), [&](int begin, int end) {
        for (int y = begin; y < end; y++)
            kal_mem_copy(pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(pitch),
                         priv->image + static_cast<std::size_t>(y) * width,
                         static_cast<std::size_t>(columns));
    });
}
