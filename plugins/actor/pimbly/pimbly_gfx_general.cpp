/* pimbly_gfx_general.cpp — lines, vertical spans, filled discs, rotation and line walks. */
#include "pimbly.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr float PIMBLY_PI = 3.14159265358979f;

/* Floor division for a positive divisor. */
long floor_div(long a, long b)
{
    // Integer division rounds toward zero, so an inexact negative quotient is lowered by one: -7 /
    // 3 gives -2 and becomes -3.
    long q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

/* Bresenham over doubled extents: `remaining` steps along the major axis, each writing one
 * pixel, the last one being the end point. */
struct LineWalk {
    int x, y;
    int sx, sy;
    int ex, ey;
    int error;
    int remaining;
    bool along_x;

    // The error term starts half an extent back so that minor steps fall evenly. From (0, 0) to
    // (5, 2) it starts at -1, and y moves when x reaches 2 and 4. Equal extents walk along y.
    LineWalk(int x0, int y0, int x1, int y1)
        : x(x0), y(y0), sx(x1 < x0 ? -1 : 1), sy(y1 < y0 ? -1 : 1),
          ex(2 * std::abs(x1 - x0)), ey(2 * std::abs(y1 - y0)), along_x(ey < ex)
    {
        if (along_x) {
            error = ey - ex / 2;
            remaining = std::abs(x1 - x0);
        } else {
            error = ex - ey / 2;
            remaining = std::abs(y1 - y0);
        }
    }

    // Returns false at the end point and leaves the position there, so extra calls do no harm.
    bool step()
    {
        if (remaining == 0)
            return false;
        remaining--;
        if (along_x) {
            x += sx;
            if (error >= 0) {
                y += sy;
                error += ey - ex;
            } else {
                error += ey;
            }
        } else {
            y += sy;
            if (error >= 0) {
                x += sx;
                error += ex - ey;
            } else {
                error += ex;
            }
        }
        return true;
    }
};

// Fills from cx - w up to, but not including, cx + w, cut to the picture: cx 10 and w 3 write
// columns 7 to 12. A span of one column is plotted instead, and one wholly outside writes nothing.
void fill_span(PimblyEngine* engine, uint8_t* buf, int colour, int row, int cx, int w)
{
    if (row < 0 || row >= engine->height)
        return;
    const int s = std::max(cx - w, 0);
    const int e = std::min(cx + w, engine->width - 1);
    const long base = static_cast<long>(row) * engine->width;
    if (s == e)
        _pimb_gfx_plot(engine, buf, base + s, colour);
    else if (s < e)
        std::memset(buf + base + s, static_cast<uint8_t>(colour), static_cast<size_t>(e - s));
}

} // namespace

void _pimb_gfx_line(PimblyEngine* engine, uint8_t* buf, int colour, int x0, int y0, int x1, int y1)
{
    const int w = engine->width;
    const int h = engine->height;
    // A line with either end outside is dropped whole rather than clipped, so callers that want a
    // partial line must clamp its ends first.
    if (x0 < 0 || x0 >= w || x1 < 0 || x1 >= w || y0 < 0 || y0 >= h || y1 < 0 || y1 >= h)
        return;
    LineWalk walk(x0, y0, x1, y1);
    _pimb_gfx_plot(engine, buf, walk.x + static_cast<long>(walk.y) * w, colour);
    while (walk.step())
        _pimb_gfx_plot(engine, buf, walk.x + static_cast<long>(walk.y) * w, colour);
}

void _pimb_gfx_vline(PimblyEngine* engine, uint8_t* buf, int colour, int x, int y0, int y1)
{
    const long w = engine->width;
    if (w <= 0)
        return;
    /* Only rows whose offset can fall inside the buffer are visited. */
    const long lo = std::max<long>(std::min(y0, y1), floor_div(-static_cast<long>(x), w));
    // Rounding down matters when x lies past the buffer: the quotient must become -1, not 0, or
    // row 0 would be visited.
    const long hi = std::min<long>(std::max(y0, y1), floor_div(engine->size - 1L - x, w));
    for (long y = lo; y <= hi; y++)
        _pimb_gfx_plot(engine, buf, x + y * w, colour);
}

// Walks a quarter of the circle and mirrors each span above and below the centre. Radius 5 gives
// 15 spans, 200 table entries apart, the last at 2800. Radius 0 keeps n at 1, which avoids
// dividing by zero and leaves one pixel.
void _pimb_gfx_circle_filled(PimblyEngine* engine, uint8_t* buf, int colour, int r, int x, int y)
{
    const float span_count = static_cast<float>(r) * PIMBLY_PI;
    int n = 1;
    float step = 3000.0f;
    if (span_count > 0.0f) {
        n = static_cast<int>(span_count);
        step = static_cast<float>(12000 / n) * 0.25f;
    }
    for (int k = 0; k < n; k++) {
        const int a = static_cast<int>(static_cast<float>(k) * step);
        const int w = static_cast<int>(_pimb_table_coslarge[a] * static_cast<float>(r));
        const int t = static_cast<int>(_pimb_table_sinlarge[a] * static_cast<float>(r));
        fill_span(engine, buf, colour, y + t, x, w);
        fill_span(engine, buf, colour, y - t, x, w);
    }
}

void _pimb_pixel_rotate(int* x, int* y, int angle)
{
    const int i = _pimb_table_index(angle);
    const float co = _pimb_table_cos[i];
    const float si = _pimb_table_sin[i];
    // Both coordinates are copied first because *x is overwritten before the new *y is computed.
    // With cosine 1 and sine 0 the result is (x, -y), so the turn includes a mirroring.
    const float fx = static_cast<float>(*x);
    const float fy = static_cast<float>(*y);
    *x = static_cast<int>(fx * co + fy * si);
    *y = static_cast<int>(fx * si - fy * co);
}

// Repeats the walk from (x0, y0) on each call. A count of zero or less yields the start, and one
// beyond the line's length yields its end.
int _pimb_line_xory_next_xy(int which, int count, int x0, int y0, int x1, int y1)
{
    LineWalk walk(x0, y0, x1, y1);
    for (int i = 0; i < count && walk.step(); i++) {
    }
    return which == 0 ? walk.x : walk.y;
}

// Pairs a with c and b with d, so (0, 0, 3, 4) gives 5. Converting to double before subtracting
// avoids integer overflow.
int _pimb_line_length(int a, int b, int c, int d)
{
    const double db = static_cast<double>(b) - d;
    const double da = static_cast<double>(a) - c;
    return static_cast<int>(std::sqrt(db * db + da * da));
}
