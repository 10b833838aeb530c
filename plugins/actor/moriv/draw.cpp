// Drawing primitives: additive, saturating plots in centred coordinates, lines, circles, shaded
// discs and the precomputed glowing ball.
#include "moriv.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

uint8_t add_saturated(uint8_t b, int c)
{
    return static_cast<uint8_t>(std::clamp(b + c, 0, 255));
}

// The picture as the plots address it: the address of pixel (0, 0), y growing upwards, the open
// visible range of x, (-halfWidth, halfWidth), and the closed one of y, [yLow, yHigh]: the whole
// picture's (-halfHeight, halfHeight) or a band of its rows. Empty when there is no picture or
// no visible pixel, so that the range tests never see an empty range.
struct Canvas {
    uint8_t* centre;
    int64_t pitch;
    int64_t halfWidth;
    int64_t yLow;
    int64_t yHigh;

    bool empty() const { return !centre; }
};

// The canvas of the picture rows [begin, end) (row r is y = halfHeight - r).
template <int Bytes>
Canvas canvas_of(const MorivPrivate* priv, int begin = 0, int end = INT_MAX)
{
    const int64_t hh = priv->halfHeight;
    const int64_t low = std::max<int64_t>(1 - hh, hh - (static_cast<int64_t>(end) - 1));
    const int64_t high = std::min<int64_t>(hh - 1, hh - static_cast<int64_t>(begin));
    if (!priv->pixels || priv->halfWidth < 1 || low > high)
        return {nullptr, 0, 0, 0, 0};
    return {priv->pixels + static_cast<size_t>(hh) * priv->pitch +
                Bytes * static_cast<size_t>(priv->halfWidth),
            priv->pitch, priv->halfWidth, low, high};
}

// -half < v < half, for half >= 1, in one comparison.
inline bool inside(int64_t v, int64_t half)
{
    return static_cast<uint64_t>(v + half - 1) < static_cast<uint64_t>(2 * half - 1);
}

inline bool inside_rows(const Canvas& cv, int64_t y)
{
    return static_cast<uint64_t>(y - cv.yLow) <= static_cast<uint64_t>(cv.yHigh - cv.yLow);
}

// The additive plot at one depth; points outside the picture are dropped unless the caller has
// proved that every point it plots is visible (Clip false).
template <int Bytes, bool Clip = true>
inline void add_at(const Canvas& cv, int64_t x, int64_t y, int c)
{
    if (Clip && (!inside(x, cv.halfWidth) || !inside_rows(cv, y)))
        return;
    uint8_t* p = cv.centre - y * cv.pitch + x * Bytes;
    p[0] = add_saturated(p[0], c);
    if constexpr (Bytes == 4) {
        p[1] = add_saturated(p[1], c);
        p[2] = add_saturated(p[2], c);
    }
}

// Runs fn with the canvas of the record's depth, for rows [begin, end), as a template argument.
template <typename Fn>
void at_depth(const MorivPrivate* priv, Fn fn, int begin = 0, int end = INT_MAX)
{
    if (priv->bitsPerPixel == 8)
        fn(canvas_of<1>(priv, begin, end), std::integral_constant<int, 1>{});
    else
        fn(canvas_of<4>(priv, begin, end), std::integral_constant<int, 4>{});
}

// The visible part [first, last] of steps 0..count-1 along an axis that starts at `start` and
// moves by `step` (±1) per step, against the closed range [low, high]. Empty when first > last.
void visible_steps(int64_t start, int step, int64_t count, int64_t low, int64_t high,
                   int64_t& first, int64_t& last)
{
    int64_t lo = low - start;
    int64_t hi = high - start;
    if (step < 0) {
        lo = start - high;
        hi = start - low;
    }
    first = std::max<int64_t>(lo, 0);
    last = std::min<int64_t>(hi, count - 1);
}

// The eight symmetric points of one circle step.
template <int Bytes, bool Clip>
inline void plot8(const Canvas& cv, int64_t x, int64_t y, int64_t a, int64_t b, int c)
{
    add_at<Bytes, Clip>(cv, x + a, y + b, c);
    add_at<Bytes, Clip>(cv, x - a, y + b, c);
    add_at<Bytes, Clip>(cv, x + a, y - b, c);
    add_at<Bytes, Clip>(cv, x - a, y - b, c);
    add_at<Bytes, Clip>(cv, x + b, y + a, c);
    add_at<Bytes, Clip>(cv, x - b, y + a, c);
    add_at<Bytes, Clip>(cv, x + b, y - a, c);
    add_at<Bytes, Clip>(cv, x - b, y - a, c);
}

// True when every point within `reach` of (x, y) along both axes is visible.
bool square_visible(const Canvas& cv, int64_t x, int64_t y, int64_t reach)
{
    return inside(x - reach, cv.halfWidth) && inside(x + reach, cv.halfWidth) &&
           y - reach >= cv.yLow && y + reach <= cv.yHigh;
}

// True when no point of a circle of radius r around (x, y) can be visible, so its steps can be
// skipped: its bounding square misses the visible rectangle, or its outline lies beyond every
// corner of it.
bool circle_invisible(const Canvas& cv, int x, int y, int r)
{
    const int64_t reach = static_cast<int64_t>(r) + 1;
    const int64_t hw = cv.halfWidth;
    // The open range of y, as for x.
    const int64_t below = cv.yLow - 1;
    const int64_t above = cv.yHigh + 1;
    if (x + reach <= -hw || x - reach >= hw || y + reach <= below || y - reach >= above)
        return true;
    const int64_t inner = static_cast<int64_t>(r) - 2;
    const int64_t cx = std::abs(static_cast<int64_t>(x)) + hw;
    const int64_t cy = std::max(std::abs(y - below), std::abs(y - above));
    return inner > 0 && inner * inner > cx * cx + cy * cy;
}

// The midpoint walk of a circle of radius r: step(X, Y) for each step of its first octant.
template <typename Step>
void walk_circle(int r, Step&& step)
{
    int i = -1;
    int Y = r;
    int64_t d = 3 - 2 * static_cast<int64_t>(r);
    while (Y >= i) {
        const int Yn = d >= 0 ? Y - 1 : Y;
        const int X = i + 1;
        step(X, Yn);
        if (d < 0)
            d += 4 * static_cast<int64_t>(i) + 6;
        else
            d += 4 * static_cast<int64_t>(i) - 4 * static_cast<int64_t>(Y) + 10;
        i = X;
        Y = Yn;
    }
}

template <int Bytes, bool Clip>
void circle_steps(const Canvas& cv, int x, int y, int r, int c)
{
    walk_circle(r, [&](int X, int Yn) { plot8<Bytes, Clip>(cv, x, y, X, Yn, c); });
}

// Every point of a step lies within r + 1 of the centre on both axes (radius 0 plots the four
// neighbours), so a circle whose square of that reach is visible needs no clipping.
template <int Bytes>
void circle_on(const Canvas& cv, int x, int y, int r, int c)
{
    if (cv.empty() || r < 0 || circle_invisible(cv, x, y, r))
        return;
    if (square_visible(cv, x, y, static_cast<int64_t>(r) + 1))
        circle_steps<Bytes, false>(cv, x, y, r, c);
    else
        circle_steps<Bytes, true>(cv, x, y, r, c);
}

bool record_shape(MorivPrivate* priv, const MorivShape& shape)
{
    if (!priv->recordShapes)
        return false;
    priv->shapes->push_back(shape);
    return true;
}

void circle(MorivPrivate* priv, int x, int y, int r, int c)
{
    if (record_shape(priv, {MORIV_SHAPE_CIRCLE, x, y, 0, 0, r, c}))
        return;
    at_depth(priv, [&](const Canvas& cv, auto bytes) {
        circle_on<decltype(bytes)::value>(cv, x, y, r, c);
    });
}

// The rings of a shaded disc with their intensities: at 8 bits from the rim inwards, at 32 bits
// from the centre out to the ring before the rim.
template <int Bytes, typename Fn>
void for_each_ring(int r, int c, Fn fn)
{
    const float fc = static_cast<float>(c);
    const float fr = static_cast<float>(r);
    auto ring = [&](int k) {
        const int h = moriv_trunc(fc - static_cast<float>(k) * fc / fr);
        // Anything above 255 saturates the same way; the cap keeps huge discs in range.
        fn(k, static_cast<int>(std::min<int64_t>((static_cast<int64_t>(h) * h) >> 8, 255)));
    };
    if constexpr (Bytes == 1) {
        for (int k = r; k >= 0; k--)
            ring(k);
    } else {
        for (int k = 0; k < r; k++)
            ring(k);
    }
}

// Discs of these radii are summed into a stamp before they touch the picture; the others go
// ring by ring (small ones gain nothing, huge ones would need a huge stamp).
constexpr int kStampMinRadius = 8;
constexpr int kStampMaxRadius = 2048;

// p[k] = min(255, p[k] + sums[k]) for `count` pixels; at 32 bits each sum goes to the three
// colour bytes and the fourth byte stays.
template <int Bytes>
void add_sums_row(uint8_t* p, const uint8_t* sums, int64_t count)
{
    int64_t k = 0;
#ifdef __SSE2__
    if constexpr (Bytes == 1) {
        for (; k + 16 <= count; k += 16) {
            auto* d = reinterpret_cast<__m128i*>(p + k);
            const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + k));
            _mm_storeu_si128(d, _mm_adds_epu8(_mm_loadu_si128(d), s));
        }
    } else {
        const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
        for (; k + 4 <= count; k += 4) {
            uint32_t four;
            std::memcpy(&four, sums + k, 4);
            // s0 s1 s2 s3 → s0 s0 s0 s0 s1 s1 s1 s1 …, the fourth byte of each pixel masked.
            __m128i s = _mm_cvtsi32_si128(static_cast<int>(four));
            s = _mm_unpacklo_epi8(s, s);
            s = _mm_and_si128(_mm_unpacklo_epi16(s, s), colour);
            auto* d = reinterpret_cast<__m128i*>(p + 4 * k);
            _mm_storeu_si128(d, _mm_adds_epu8(_mm_loadu_si128(d), s));
        }
    }
#endif
    for (; k < count; k++) {
        uint8_t* q = p + Bytes * k;
        q[0] = add_saturated(q[0], sums[k]);
        if constexpr (Bytes == 4) {
            q[1] = add_saturated(q[1], sums[k]);
            q[2] = add_saturated(q[2], sums[k]);
        }
    }
}

// Every ring adds a non-negative intensity with saturation, so a pixel ends at
// min(255, old + all that its hits add) whatever their order. The rings are symmetric under the
// eight reflections of the square, so one quadrant of sums, (|dx|, |dy|) → sum capped at 255, is
// built first and then added to the picture row by row.
template <int Bytes>
void boule_stamp_on(const Canvas& cv, int x, int y, int r, int c)
{
    if (cv.empty())
        return;
    const int64_t reach = static_cast<int64_t>(r) + 1; // every ring point lies within this
    const int n = r + 2;
    const int64_t top = std::min<int64_t>(reach, cv.yHigh - static_cast<int64_t>(y));
    const int64_t bottom = std::max<int64_t>(-reach, cv.yLow - static_cast<int64_t>(y));
    const int64_t right = std::min<int64_t>(reach, cv.halfWidth - 1 - static_cast<int64_t>(x));
    const int64_t left = std::max<int64_t>(-reach, 1 - cv.halfWidth - static_cast<int64_t>(x));
    if (bottom > top || left > right)
        return;

    // Row |dy| of the stamp holds the sums of dx = -(r + 1) .. r + 1, so that a row of the
    // picture takes one contiguous run of it.
    const size_t row_length = 2 * static_cast<size_t>(n) - 1;
    thread_local std::vector<uint8_t> stamp_rows;
    thread_local std::vector<int> extent_rows; // per |dy|, the largest |dx| with a hit, or -1
    stamp_rows.assign(static_cast<size_t>(n) * row_length, 0);
    extent_rows.assign(static_cast<size_t>(n), -1);
    uint8_t* const stamp = stamp_rows.data(); // one look-up of the thread's storage per disc
    int* const extent = extent_rows.data();
    auto hit = [&](int u, int v, int intensity) {
        if (u < 0 || v < 0)
            return;
        uint8_t* centre = stamp + static_cast<size_t>(v) * row_length + (n - 1);
        centre[u] = add_saturated(centre[u], intensity);
        if (u > 0)
            centre[-u] = centre[u];
        extent[v] = std::max(extent[v], u);
    };
    for_each_ring<Bytes>(r, c, [&](int k, int intensity) {
        if (intensity == 0)
            return;
        walk_circle(k, [&](int X, int Yn) {
            // The eight points of the step, as plot8 makes them; the quadrant keeps its own,
            // which off the axes are just two.
            if (X > 0 && Yn > 0) {
                hit(X, Yn, intensity);
                hit(Yn, X, intensity);
            } else {
                hit(X, Yn, intensity);
                hit(-X, Yn, intensity);
                hit(X, -Yn, intensity);
                hit(-X, -Yn, intensity);
                hit(Yn, X, intensity);
                hit(-Yn, X, intensity);
                hit(Yn, -X, intensity);
                hit(-Yn, -X, intensity);
            }
        });
    });

    for (int64_t dy = bottom; dy <= top; dy++) {
        const auto v = static_cast<size_t>(std::abs(dy));
        const int64_t e = extent[v];
        const int64_t from = std::max(left, -e);
        const int64_t to = std::min(right, e);
        if (from > to)
            continue;
        add_sums_row<Bytes>(cv.centre - (y + dy) * cv.pitch + (x + from) * Bytes,
                            stamp + v * row_length + (n - 1 + from), to - from + 1);
    }
}

// Walks only the visible steps of the line: the point of step k has a closed form (the minor
// coordinate advances floor(k × minor / major) times), so far-off end points cost nothing.
template <int Bytes>
void line_on(const Canvas& cv, int x0, int y0, int x1, int y1, int c)
{
    const int64_t dx = std::abs(static_cast<int64_t>(x1) - x0);
    const int64_t dy = std::abs(static_cast<int64_t>(y1) - y0);
    const int sx = x1 >= x0 ? 1 : -1;
    const int sy = y1 >= y0 ? 1 : -1;
    const bool steep = dy >= dx;
    const int64_t major = steep ? dy : dx;
    const int64_t minor = steep ? dx : dy;
    if (major == 0 || cv.empty())
        return;

    int64_t first, last;
    if (steep)
        visible_steps(y0, sy, major, cv.yLow, cv.yHigh, first, last);
    else
        visible_steps(x0, sx, major, 1 - cv.halfWidth, cv.halfWidth - 1, first, last);
    if (first > last)
        return;

    const __int128 start = static_cast<__int128>(first) * minor;
    auto q = static_cast<int64_t>(start / major);
    auto rem = static_cast<int64_t>(start % major);
    for (int64_t k = first; k <= last; k++) {
        // The points keep the int coordinates of the walk.
        if (steep)
            add_at<Bytes>(cv, static_cast<int>(x0 + sx * q), static_cast<int>(y0 + sy * k), c);
        else
            add_at<Bytes>(cv, static_cast<int>(x0 + sx * k), static_cast<int>(y0 + sy * q), c);
        rem += minor;
        if (rem >= major) {
            rem -= major;
            q++;
        }
    }
}

template <int Bytes>
void disc_rings_on(const Canvas& cv, int x, int y, int r, int c)
{
    if (r <= 0)
        return;
    for_each_ring<Bytes>(r, c,
                         [&](int k, int intensity) { circle_on<Bytes>(cv, x, y, k, intensity); });
}

template <int Bytes>
void disc_on(const Canvas& cv, int x, int y, int r, int c)
{
    if (r <= 0)
        return;
    if (r < kStampMinRadius || r > kStampMaxRadius)
        disc_rings_on<Bytes>(cv, x, y, r, c);
    else
        boule_stamp_on<Bytes>(cv, x, y, r, c);
}

template <int Bytes>
void ball_on(const MorivPrivate* priv, const Canvas& cv, int x, int y, int r, int c)
{
    if (2 * static_cast<int64_t>(r) >= 1023)
        r = 511;
    if (r < 1 || !priv->bigBall || !priv->scaledBalls[2 * r] || cv.empty())
        return;
    const int32_t* P = priv->scaledBalls[2 * r] + (r - 1);
    const float scale = static_cast<float>(c) / 256.0f;
    // Every point lies within r - 1 of the centre on both axes.
    const bool clip = !square_visible(cv, x, y, r - 1);
    for (int i = 1 - r; i <= 0; i++) {
        const uint8_t* row = priv->bigBall + static_cast<size_t>(P[i]) * MORIV_BIG_BALL;
        for (int j = 1 - r; j <= i; j++) {
            const int v = static_cast<int>(scale * static_cast<float>(row[P[j]]));
            if (clip)
                plot8<Bytes, true>(cv, x, y, j, i, v);
            else
                plot8<Bytes, false>(cv, x, y, j, i, v);
        }
    }
}

// The whole surface rows [begin, end), padding included, set to one byte value.
void fill_rows(MorivPrivate* priv, int value, int begin, int end)
{
    begin = std::max(begin, 0);
    end = std::min(end, priv->height);
    if (priv->pixels && begin < end)
        kal_mem_set(priv->pixels + static_cast<size_t>(begin) * priv->pitch, value,
                    static_cast<size_t>(end - begin) * static_cast<size_t>(priv->pitch));
}

} // namespace

int moriv_trunc(float v)
{
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0f)
        return INT_MAX;
    if (v <= -2147483648.0f)
        return INT_MIN;
    return static_cast<int>(v);
}

void tracer_point_add(MorivPrivate* priv, int x, int y, int c)
{
    const Canvas cv = canvas_of<1>(priv);
    if (!cv.empty())
        add_at<1>(cv, x, y, c);
}

void tracer_point_add_32(MorivPrivate* priv, int x, int y, int c)
{
    const Canvas cv = canvas_of<4>(priv);
    if (!cv.empty())
        add_at<4>(cv, x, y, c);
}

void droite(MorivPrivate* priv, int x0, int y0, int x1, int y1, int c)
{
    if (record_shape(priv, {MORIV_SHAPE_LINE, x0, y0, x1, y1, 0, c}))
        return;
    at_depth(priv, [&](const Canvas& cv, auto bytes) {
        line_on<decltype(bytes)::value>(cv, x0, y0, x1, y1, c);
    });
}

void cercle(MorivPrivate* priv, int x, int y, int r, int c)
{
    circle(priv, x, y, r, c);
}

void cercle_32(MorivPrivate* priv, int x, int y, int r, int c)
{
    circle(priv, x, y, r, c);
}

void boule_rings(MorivPrivate* priv, int x, int y, int r, int c)
{
    at_depth(priv, [&](const Canvas& cv, auto bytes) {
        disc_rings_on<decltype(bytes)::value>(cv, x, y, r, c);
    });
}

void boule(MorivPrivate* priv, int x, int y, int r, int c)
{
    if (record_shape(priv, {MORIV_SHAPE_DISC, x, y, 0, 0, r, c}))
        return;
    at_depth(priv, [&](const Canvas& cv, auto bytes) {
        disc_on<decltype(bytes)::value>(cv, x, y, r, c);
    });
}

void moriv_fill(MorivPrivate* priv, int value)
{
    if (record_shape(priv, {MORIV_SHAPE_FILL, 0, 0, 0, 0, 0, value}))
        return;
    fill_rows(priv, value, 0, priv->height);
}

void moriv_shapes_record(MorivPrivate* priv, bool on)
{
    if (on && !priv->shapes)
        priv->shapes = new std::vector<MorivShape>();
    if (on)
        priv->shapes->clear();
    priv->recordShapes = on ? 1 : 0;
}

void moriv_shapes_draw(MorivPrivate* priv, int begin, int end)
{
    if (!priv->shapes)
        return;
    at_depth(
        priv,
        [&](const Canvas& cv, auto bytes) {
            constexpr int B = decltype(bytes)::value;
            for (const MorivShape& s : *priv->shapes) {
                switch (s.kind) {
                case MORIV_SHAPE_LINE:
                    line_on<B>(cv, s.x0, s.y0, s.x1, s.y1, s.c);
                    break;
                case MORIV_SHAPE_CIRCLE:
                    circle_on<B>(cv, s.x0, s.y0, s.r, s.c);
                    break;
                case MORIV_SHAPE_DISC:
                    disc_on<B>(cv, s.x0, s.y0, s.r, s.c);
                    break;
                case MORIV_SHAPE_BALL:
                    ball_on<B>(priv, cv, s.x0, s.y0, s.r, s.c);
                    break;
                case MORIV_SHAPE_FILL:
                    fill_rows(priv, s.c, begin, end);
                    break;
                default:
                    break;
                }
            }
        },
        begin, end);
}

void moriv_shapes_free(MorivPrivate* priv)
{
    delete priv->shapes;
    priv->shapes = nullptr;
    priv->recordShapes = 0;
}

void ball_free(MorivPrivate* priv)
{
    kal_mem_free(priv->bigBall);
    priv->bigBall = nullptr;
    for (int32_t*& scaled : priv->scaledBalls) {
        kal_mem_free(scaled);
        scaled = nullptr;
    }
}

void ball_init(MorivPrivate* priv)
{
    ball_free(priv);
    priv->bigBall = static_cast<uint8_t*>(kal_mem_malloc0(MORIV_BIG_BALL * MORIV_BIG_BALL));
    for (int k = 0; k < MORIV_BIG_BALL; k++) {
        int32_t* scaled = static_cast<int32_t*>(
            kal_mem_malloc0(static_cast<size_t>(k + 1) * sizeof(int32_t)));
        priv->scaledBalls[k] = scaled;
        if (!scaled || k == 0)
            continue;
        for (int e = 0; e < k; e++)
            scaled[e] = static_cast<int32_t>(static_cast<float>(e) * 1024.0f /
                                             static_cast<float>(k + 1));
    }
    if (!priv->bigBall)
        return;

    uint8_t* big = priv->bigBall;
    for (int j = 0; j < 512; j++) {
        const float rho = static_cast<float>(j) / 2.0f;
        const int a = static_cast<int>(255.0f - static_cast<float>(j) / 512.0f * 255.0f);
        const uint8_t v = static_cast<uint8_t>(std::min(255, 3 * ((a * a) >> 9)));
        big[512 * MORIV_BIG_BALL + static_cast<int>(rho + 512.0f)] = v;
        for (int n = 1; n < 2000; n++) {
            const double theta = (n / 2000.0) * 2.0 * 3.1416;
            const int row = static_cast<int>(static_cast<float>(std::sin(theta) * rho + 512.0));
            const int col = static_cast<int>(static_cast<float>(std::cos(theta) * rho + 512.0));
            big[row * MORIV_BIG_BALL + col] = v;
        }
    }
}

void ball(MorivPrivate* priv, int x, int y, int r, int c)
{
    if (record_shape(priv, {MORIV_SHAPE_BALL, x, y, 0, 0, r, c}))
        return;
    at_depth(priv, [&](const Canvas& cv, auto bytes) {
        ball_on<decltype(bytes)::value>(priv, cv, x, y, r, c);
    });
}

void rotation_3d(float& x, float& y, float& z, float alpha, int, float gamma)
{
    const float ca = static_cast<float>(std::cos(static_cast<double>(alpha)));
    const float sa = static_cast<float>(std::sin(static_cast<double>(alpha)));
    const float cg = static_cast<float>(std::cos(static_cast<double>(gamma)));
    const float sg = static_cast<float>(std::sin(static_cast<double>(gamma)));
    const float nx = x * cg - y * sg;
    const float t = x * sg + y * cg;
    const float ny = t * ca - z * sa;
    const float nz = t * sa + z * ca;
    x = nx;
    y = ny;
    z = nz;
}

void perspective(float& x, float& y, float& z, float p, float d)
{
    const float k = (p + 100.0f) / (p + d - z);
    x *= k;
    y *= k;
}
