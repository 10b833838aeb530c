// Signal styles turn samples into points; plot styles draw each point.
#include "render.h"

#include "config.h"
#include "img.h"

#include <cmath>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace quenzel {

// Turns one frame of samples into strokes, dots or brush marks in the working image. render() sets
// the frame's colour and thickness and hands the samples to one signal function, which calls
// plot() for each point it produces; plotafter() then runs once to advance the Radar sweep or keep
// the Inertia points for the next frame. These steps share file-level variables, so two frames
// cannot be drawn at the same time. A signal function must set plotmax before its first plot(),
// because Inertia divides by it.
uint8_t plotcolor;
double plottheta;
int plotprevmax;
int plotprevx[512], plotprevy[512];
int nprev;

namespace {

int plotthick;
int plotfirst;
int fromx, fromy;
int plotcount;
int plotmax;
int plotx[512], ploty[512];
double plotsin, plotcos;
double plotprevsin, plotprevcos;
int16_t prev[512];
// Shared output of condition_data(): a pointer into it holds good until the next call that
// resamples, and its size limits n to 512.
int16_t resampled[512];

constexpr double two_pi_single = 6.2831854820251465;

// render() selects by the first letter, so the first letters must stay distinct. The closing null
// lets a caller walk the list to its end.
const char* const names[] = {"Oscilloscope",  "Phase shift",     "Flower",        "Radial spectrum",
                             "High/Low plot", "Stereo spectrum", "Mono spectrum", nullptr};
// plot() and plotafter() switch on the first letter here too. "None" matches no case and so draws
// nothing.
const char* const name[] = {"Line",      "Mirrored", "Dots",  "Fuzzy dots", "Plus signs", "Airbrush",
                            "Starburst", "Inertia",  "Radar", "Edges",      "None"};
// The airbrush pattern, one byte per row; bit b paints column b.
constexpr uint8_t bits[7] = {36, 18, 41, 26, 84, 2, 16};

unsigned width() { return unsigned(img_width); }
unsigned height() { return unsigned(img_height); }

// Does no range check; callers keep x and y inside the image.
unsigned char* pixel(int x, int y) { return img_buf + long(y) * img_bpl + x; }

void add_saturated(int x, int y, int amount)
{
    unsigned char* p = pixel(x, y);
    const int v = *p + amount;
    *p = uint8_t(v > 255 ? 255 : v);
}

// A stroke and, for thicker signals, its copies one row and one column aside.
void strokes(int x1, int y1, int x2, int y2, int aside)
{
    line(x1, y1, x2, y2, plotcolor);
    if (plotthick > 1)
        line(x1, y1 + aside, x2, y2 + aside, plotcolor);
    if (plotthick > 2)
        line(x1 + aside, y1, x2 + aside, y2, plotcolor);
}

// Draws one point in the current plot style. Points may lie outside the image: each drawing style,
// or the helper it calls, drops what does not fit.
void plot(int x, int y)
{
    const unsigned w = width(), h = height();
    switch (config.plot_style[0]) {
    case 'L':
    case 'M':
        // The first point of a frame has no predecessor, so it only sets the start of the next
        // stroke.
        if (plotfirst) {
            plotfirst = 0;
        } else {
            // The mirrored stroke is the original turned half a circle about the image centre. Its
            // copies go to the opposite side (+1 against -1), so the thickening is mirrored as
            // well.
            if (config.plot_style[0] == 'M')
                strokes(int(w) - 1 - fromx, int(h) - 1 - fromy, int(w) - 1 - x, int(h) - 1 - y, 1);
            strokes(fromx, fromy, x, y, -1);
        }
        fromx = x;
        fromy = y;
        break;
    case 'D':
        render_dot(x, y, plotcolor);
        break;
    case 'F': {
        if (x < 5 || y < 5 || unsigned(x) >= w - 5 || unsigned(y) >= h - 5)
            break;
        // Brightness falls with squared distance. At thickness 1, m is 55: the centre gains 51, a
        // pixel at offset (1,3) gains 11, and one at (2,3) has t = 56 and gains nothing.
        const int m = 5 * plotthick + 50;
        for (int dy = -4; dy <= 4; ++dy)
            for (int dx = -4; dx <= 4; ++dx) {
                const int t = 4 * (1 + dx * dx + dy * dy);
                if (m >= t)
                    add_saturated(x + dx, y + dy, m - t);
            }
        break;
    }
    case 'P': {
        // Arms lose 4 per pixel. At thickness 1, o is 30 and r is 7, so the arms add 26 down to 6
        // over six pixels; r is also the margin that keeps them inside.
        const int o = 6 * plotthick + 24;
        const int r = o / 4;
        if (x < r || y < r || unsigned(x) >= w - r || unsigned(y) >= h - r)
            break;
        add_saturated(x, y, o);
        add_saturated(x - 1, y - 1, o - 4);
        add_saturated(x + 1, y - 1, o - 4);
        add_saturated(x - 1, y + 1, o - 4);
        add_saturated(x + 1, y + 1, o - 4);
        for (int j = 1; j < r; ++j) {
            add_saturated(x - j, y, o - 4 * j);
            add_saturated(x + j, y, o - 4 * j);
            add_saturated(x, y - j, o - 4 * j);
            add_saturated(x, y + j, o - 4 * j);
        }
        break;
    }
    case 'A':
        if (x < 3 || y < 3 || unsigned(x) + 3 >= w || unsigned(y) + 3 >= h)
            break;
        for (int j = 0; j < 7; ++j)
            for (int b = 0; b < 7; ++b)
                if (bits[j] & (1 << b))
                    *pixel(x - 3 + b, y - 3 + j) = plotcolor;
        break;
    case 'S':
        line(int(w >> 1), int(h >> 1), x, y, plotcolor);
        break;
    case 'I': {
        const int j = plotcount;
        plotx[j] = x;
        ploty[j] = y;
        // Pairs the point with the one at the same relative place in the previous frame, as the
        // counts may differ: with 256 points before and 512 now, point 100 starts from old point
        // 50.
        const int k = plotprevmax * j / plotmax;
        plotcount = j + 1;
        strokes(plotprevx[k], plotprevy[k], x, y, -1);
        break;
    }
    case 'R': {
        // A chord between the previous and the current sweep angle, nearer the centre for
        // later points, brighter for higher ones.
        const double d = double(int(w) + 10 - x);
        int g = 450 * (int(h) - 10 - y) / int(h);
        g = g < 0 ? 0 : g > 255 ? 255 : g;
        const int cx = int(w / 2), cy = int(h / 2);
        line(cx + int(plotcos * d), cy + int(plotsin * d), cx + int(plotprevcos * d),
             cy + int(plotprevsin * d), uint8_t(g));
        break;
    }
    case 'E': {
        if (w <= 29 || h <= 29 || x < 0 || y < 0 || unsigned(x) >= w || unsigned(y) >= h)
            break;
        const int t = int(h) - 20, ww = int(w) - 20;
        // Higher points, with smaller y, are brighter. At height 128 t is 108, so without
        // thick_on_beats y = 100 gives 1300 * 8 / 108 = 96, and y = 64 is capped at 255.
        int g = config.thick_on_beats ? (1600 - 200 * plotthick) * (t - y) / t
                                      : 1300 * (t - y) / t;
        g = g < 0 ? 0 : g > 255 ? 255 : g;
        // Once around a rectangle inset 10 pixels, starting and ending at the top middle.
        const double v = double(x) / w * 14.0 - 2.0;
        double px, py;
        if (v < 0) {
            px = v * -0.25 * ww + 10;
            py = 10;
        } else if (v - 3 < 0) {
            px = 10;
            py = ((v - 3) / 3 + 1) * t + 10;
        } else if (v - 7 < 0) {
            px = (int(w) - 10) + 0.25 * (v - 7) * ww;
            py = int(h) - 10;
        } else if (v - 10 < 0) {
            px = int(w) - 10;
            py = ((v - 10) / -3) * t + 10;
        } else {
            px = (0.25 * (2 - (v - 10)) + 0.5) * ww + 10;
            py = 10;
        }
        render_dot(int(px), int(py), uint8_t(g));
        break;
    }
    default:
        break;
    }
}

void plotafter()
{
    switch (config.plot_style[0]) {
    case 'R': {
        // The old direction must be saved before the angle advances, since the next frame's chords
        // span the two. A step of 0.1 radian makes a full turn in about 63 frames.
        plotprevsin = plotsin;
        plotprevcos = plotcos;
        double theta = plottheta + 0.1;
        if (theta > two_pi_single)
            theta -= two_pi_single;
        plottheta = theta;
        // Scaled so that one distance serves both axes of a wide picture.
        plotsin = img_height * std::sin(theta) / (img_width * 2.1);
        plotcos = std::cos(theta) / 2.1;
        break;
    }
    case 'I':
        // A point that jumped far is pulled seven eighths of the way back.
        for (int i = 0; i < plotmax; ++i) {
            const int k = i * plotprevmax / plotmax;
            // With an old x of 100, a new 180 becomes (180 + 700 + 4) >> 3 = 110. A new 104 would
            // become 101, within 4 of it, and so stays 104. The strokes are already drawn; this
            // changes where the next frame's strokes begin.
            const int nx = (plotx[i] + 7 * plotprevx[k] + 4) >> 3;
            const int ny = (ploty[i] + 7 * plotprevy[k] + 4) >> 3;
            if (std::abs(nx - plotx[i]) > 4 || std::abs(ny - ploty[i]) > 4) {
                plotx[i] = nx;
                ploty[i] = ny;
            }
        }
        // Kept apart from the loop above, which still reads old points at index k; with differing
        // counts k is not i, and copying there would overwrite points yet to be read.
        for (int i = 0; i < plotmax; ++i) {
            plotprevx[i] = plotx[i];
            plotprevy[i] = ploty[i];
        }
        plotprevmax = plotmax;
        break;
    default:
        break;
    }
}

void waveform(int y0, int count, const int16_t* samples)
{
    const int n = condition_data(256, count, &samples);
    plotmax = n;
    const unsigned w = width(), h = height();
    for (int i = 0; i < n; ++i) {
        const int x = int((w - 1) * unsigned(i) / unsigned(n - 1));
        // Full scale reaches about half the height: at height 128, 32767 * 32 >> 14 is 63 rows.
        // The clamp stops at h - 2 because line() rejects the bottom row.
        int y = y0 + ((samples[i] * int(h >> 2)) >> 14);
        if (y < 0)
            y = 0;
        else if (y >= int(h) - 1)
            y = int(h) - 2;
        plot(x, y);
    }
}

void flower(int y0, int count, const int16_t* samples, bool radial)
{
    const int n = condition_data(256, count, &samples);
    plotmax = n;
    // The average of old and new samples smooths the shape between frames. It restarts when the
    // count changes, as the old entries would then belong to other angles.
    if (n == nprev) {
        for (int i = 0; i < n; ++i)
            prev[i] = int16_t((prev[i] + samples[i]) >> 1);
    } else {
        nprev = n;
        for (int i = 0; i < n; ++i)
            prev[i] = samples[i];
    }
    // Quiet audio gives a point every third sample; loud positive samples pull points in.
    const int hw = int(width() >> 1), hh = int(height() >> 1);
    const double step = two_pi_single / n;
    long a = 75000;
    double theta = 0.0;
    for (int i = 0; i < n; ++i) {
        const int v = prev[i];
        // A 16-bit sample is below 50000, so a falls on each step. In silence it goes 75000,
        // 25000, -25000, and the second sample gives the first point.
        a += v - 50000;
        if (a < 0) {
            a += 150000;
            // Silence gives radius 1 for the radial form and about 0.47 for the flower. Past 20000
            // or 14000 the radius turns negative and the point crosses to the opposite side.
            const double r = radial ? (20000 - v) / 20000.0 : (14000 - v) / 30000.0;
            const int x = int(hw - r * hw * std::sin(theta));
            const int y = int(y0 - hh * r * std::cos(theta));
            plot(x, y);
        }
        theta += step;
    }
}

void highlow(int thickness, int y0, int count, const int16_t* samples)
{
    const int half = count >> 1;
    plotmax = half;
    const int w = int(width());
    long a = 7500;
    int k = -(half / 2);
    for (int i = 0; i < half; ++i, ++k) {
        const int p = samples[i], q = samples[half + i];
        // A pair is skipped only when its sum is near 40000 and too little has built up in a; in
        // silence each pair adds 40000 and gives a point.
        a += std::abs(40000 - p - q);
        if (a > 14999) {
            a -= 15000;
            plot(w / 2 + int((long(k) * w * (thickness + 1)) >> 7), y0 + ((p - q) >> 8));
        }
    }
}

void phase(int thickness, int y0, int count, const int16_t* samples)
{
    const int n = condition_data(512, count, &samples);
    plotmax = n;
    const int m = 8 * thickness + 12;
    const int w = int(width());
    for (int j = 0; j < m; ++j) {
        // f stays below 3n/8 and the partner lies n/8 - 1 further on, so both reads fall in the
        // first half of the samples.
        const int f = j * 3 * n / (8 * m);
        plot(w / 2 + (samples[f] >> 8), y0 + (samples[f + n / 8 - 1] >> 9));
    }
}

} // namespace

int condition_data(int n, int count, const int16_t** samples)
{
    if (count >= n / 2 && count <= n)
        return count;
    const int16_t* in = *samples;
    const int out = count > n ? n : n / 2;
    for (int i = 0; i < out; ++i)
        resampled[i] = in[long(i) * count / out];
    *samples = resampled;
    return out;
}

void render(int thickness, int y, int count, const int16_t* samples)
{
    if (thickness == 0) {
        // Radar goes on at thickness 0 so that its sweep keeps turning.
        if (config.plot_style[0] != 'R')
            return;
        thickness = 1;
    }
    const char style = config.signal_style[0];
    if (std::string_view("FHMOPRS").find(style) == std::string_view::npos)
        return;

    plotthick = style == 'H' ? thickness + 1 : thickness;
    plotfirst = 1;
    plotcount = 0;
    plotmax = 0;
    // The cycling colour climbs by one per drawn frame and wraps from 255 to 76, which keeps it
    // out of the dark entries after the first climb.
    if (config.signal_color[0] == 'C')
        plotcolor = plotcolor == 255 ? 76 : uint8_t(plotcolor + 1);
    else
        plotcolor = 255;

    switch (style) {
    case 'F': flower(y, count, samples, false); break;
    case 'R': flower(y, count, samples, true); break;
    case 'H': highlow(thickness, y, count, samples); break;
    case 'P': phase(thickness, y, count, samples); break;
    default: waveform(y, count, samples); break;
    }
    plotafter();
}

void render_dot(int x, int y, uint8_t colour)
{
    if (x < 2 || y < 2 || unsigned(x) + 3 >= width() || unsigned(y) + 3 >= height())
        return;
    for (int dy = -1; dy <= 1; ++dy) {
        *pixel(x - 2, y + dy) = colour;
        *pixel(x + 2, y + dy) = colour;
    }
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            *pixel(x + dx, y + dy) = colour;
}

void line(int x1, int y1, int x2, int y2, uint8_t colour)
{
    // Ordering the ends left to right leaves only the vertical direction to step. The end left
    // unpainted is therefore the right-hand one, whichever was passed first.
    if (x1 > x2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    const int ylo = y1 < y2 ? y1 : y2, yhi = y1 < y2 ? y2 : y1;
    if (x1 < 0 || unsigned(x2) >= width() || ylo < 0 || unsigned(yhi) >= height() - 1)
        return;
    const int dx = x2 - x1;
    const int dy = std::abs(y2 - y1);
    const long step = y1 < y2 ? img_bpl : -long(img_bpl);
    unsigned char* p = pixel(x1, y1);
    if (dx == 0) {
        for (int i = 0; i <= dy; ++i, p += step)
            *p = colour;
    } else if (dy == 0) {
        for (int i = 0; i < dx; ++i)
            p[i] = colour;
    } else if (dx > dy) {
        // For dx = 4 and dy = 2, e starts at 1 and the pixels are (0,0), (1,0), (2,1), (3,1).
        int e = dy / 2;
        for (int i = 0; i < dx; ++i) {
            e += dy;
            *p++ = colour;
            if (e > dx) {
                e -= dx;
                p += step;
            }
        }
    } else {
        int e = dx / 2;
        for (int i = 0; i < dy; ++i) {
            e += dx;
            *p = colour;
            p += step;
            if (e > dy) {
                e -= dy;
                ++p;
            }
        }
    }
}

const char* render_plotname(unsigned i) { return i < 11 ? name[i] : nullptr; }

const char* signal_style_name(unsigned i) { return i < 8 ? names[i] : nullptr; }

} // namespace quenzel
