// Drawing primitives: additive, saturating plots in centred coordinates, lines, circles, shaded
// discs and the precomputed glowing ball.
#include "moriv.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

uint8_t add_saturated(uint8_t b, int c)
{
    return static_cast<uint8_t>(std::clamp(b + c, 0, 255));
}

bool visible(const MorivPrivate* priv, int x, int y)
{
    return -priv->halfWidth < x && x < priv->halfWidth && -priv->halfHeight < y &&
           y < priv->halfHeight;
}

void plot(MorivPrivate* priv, int x, int y, int c)
{
    if (priv->bitsPerPixel == 8)
        tracer_point_add(priv, x, y, c);
    else
        tracer_point_add_32(priv, x, y, c);
}

// The visible part [first, last] of steps 0..count-1 along an axis that starts at `start` and
// moves by `step` (±1) per step, against the open interval (-half, half). Empty when first > last.
void visible_steps(int64_t start, int step, int64_t count, int half, int64_t& first, int64_t& last)
{
    int64_t lo = -static_cast<int64_t>(half) + 1 - start;
    int64_t hi = static_cast<int64_t>(half) - 1 - start;
    if (step < 0) {
        lo = start - half + 1;
        hi = start + half - 1;
    }
    first = std::max<int64_t>(lo, 0);
    last = std::min<int64_t>(hi, count - 1);
}

// The eight symmetric points of one circle step.
void plot8(MorivPrivate* priv, int x, int y, int a, int b, int c)
{
    plot(priv, x + a, y + b, c);
    plot(priv, x - a, y + b, c);
    plot(priv, x + a, y - b, c);
    plot(priv, x - a, y - b, c);
    plot(priv, x + b, y + a, c);
    plot(priv, x - b, y + a, c);
    plot(priv, x + b, y - a, c);
    plot(priv, x - b, y - a, c);
}

// True when no point of a circle of radius r around (x, y) can be visible, so its steps can be
// skipped: its bounding square misses the picture, or its outline lies beyond every corner.
bool circle_invisible(const MorivPrivate* priv, int x, int y, int r)
{
    const int64_t reach = static_cast<int64_t>(r) + 1;
    const int64_t hw = priv->halfWidth;
    const int64_t hh = priv->halfHeight;
    if (x + reach <= -hw || x - reach >= hw || y + reach <= -hh || y - reach >= hh)
        return true;
    const int64_t inner = static_cast<int64_t>(r) - 2;
    const int64_t cx = std::abs(static_cast<int64_t>(x)) + hw;
    const int64_t cy = std::abs(static_cast<int64_t>(y)) + hh;
    return inner > 0 && inner * inner > cx * cx + cy * cy;
}

void circle(MorivPrivate* priv, int x, int y, int r, int c)
{
    if (r < 0 || circle_invisible(priv, x, y, r))
        return;
    int i = -1;
    int Y = r;
    int64_t d = 3 - 2 * static_cast<int64_t>(r);
    while (Y >= i) {
        const int Yn = d >= 0 ? Y - 1 : Y;
        const int X = i + 1;
        plot8(priv, x, y, X, Yn, c);
        if (d < 0)
            d += 4 * static_cast<int64_t>(i) + 6;
        else
            d += 4 * static_cast<int64_t>(i) - 4 * static_cast<int64_t>(Y) + 10;
        i = X;
        Y = Yn;
    }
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
    if (!priv->pixels || !visible(priv, x, y))
        return;
    uint8_t* p = priv->pixels + static_cast<size_t>(priv->halfHeight - y) * priv->pitch +
                 (priv->halfWidth + x);
    *p = add_saturated(*p, c);
}

void tracer_point_add_32(MorivPrivate* priv, int x, int y, int c)
{
    if (!priv->pixels || !visible(priv, x, y))
        return;
    uint8_t* p = priv->pixels + static_cast<size_t>(priv->halfHeight - y) * priv->pitch +
                 4 * static_cast<size_t>(priv->halfWidth + x);
    p[0] = add_saturated(p[0], c);
    p[1] = add_saturated(p[1], c);
    p[2] = add_saturated(p[2], c);
}

// Walks only the visible steps of the line: the point of step k has a closed form (the minor
// coordinate advances floor(k × minor / major) times), so far-off end points cost nothing.
void droite(MorivPrivate* priv, int x0, int y0, int x1, int y1, int c)
{
    const int64_t dx = std::abs(static_cast<int64_t>(x1) - x0);
    const int64_t dy = std::abs(static_cast<int64_t>(y1) - y0);
    const int sx = x1 >= x0 ? 1 : -1;
    const int sy = y1 >= y0 ? 1 : -1;
    const bool steep = dy >= dx;
    const int64_t major = steep ? dy : dx;
    const int64_t minor = steep ? dx : dy;
    if (major == 0)
        return;

    int64_t first, last;
    if (steep)
        visible_steps(y0, sy, major, priv->halfHeight, first, last);
    else
        visible_steps(x0, sx, major, priv->halfWidth, first, last);
    if (first > last)
        return;

    const __int128 start = static_cast<__int128>(first) * minor;
    int64_t q = static_cast<int64_t>(start / major);
    int64_t rem = static_cast<int64_t>(start % major);
    for (int64_t k = first; k <= last; k++) {
        if (steep)
            plot(priv, static_cast<int>(x0 + sx * q), static_cast<int>(y0 + sy * k), c);
        else
            plot(priv, static_cast<int>(x0 + sx * k), static_cast<int>(y0 + sy * q), c);
        rem += minor;
        if (rem >= major) {
            rem -= major;
            q++;
        }
    }
}

void cercle(MorivPrivate* priv, int x, int y, int r, int c)
{
    circle(priv, x, y, r, c);
}

void cercle_32(MorivPrivate* priv, int x, int y, int r, int c)
{
    circle(priv, x, y, r, c);
}

void boule(MorivPrivate* priv, int x, int y, int r, int c)
{
    if (r <= 0)
        return;
    const float fc = static_cast<float>(c);
    const float fr = static_cast<float>(r);
    auto ring = [&](int k) {
        const int h = moriv_trunc(fc - static_cast<float>(k) * fc / fr);
        // Anything above 255 saturates the same way; the cap keeps huge discs in range.
        const int intensity =
            static_cast<int>(std::min<int64_t>((static_cast<int64_t>(h) * h) >> 8, 255));
        circle(priv, x, y, k, intensity);
    };
    if (priv->bitsPerPixel == 8) {
        for (int k = r; k >= 0; k--)
            ring(k);
    } else {
        for (int k = 0; k < r; k++)
            ring(k);
    }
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
    if (2 * static_cast<int64_t>(r) >= 1023)
        r = 511;
    if (r < 1 || !priv->bigBall || !priv->scaledBalls[2 * r])
        return;
    const int32_t* P = priv->scaledBalls[2 * r] + (r - 1);
    const float scale = static_cast<float>(c) / 256.0f;
    for (int i = 1 - r; i <= 0; i++) {
        const uint8_t* row = priv->bigBall + static_cast<size_t>(P[i]) * MORIV_BIG_BALL;
        for (int j = 1 - r; j <= i; j++) {
            const int v = static_cast<int>(scale * static_cast<float>(row[P[j]]));
            plot8(priv, x, y, j, i, v);
        }
    }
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
