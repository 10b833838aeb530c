// One frame: the audio and the clock, the plasma, and the flat or three-dimensional overlays.
#include "zembra.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace zembra {

namespace {

// Shown in place of a rotation speed of 0 (the value before its parameter arrives), which
// would otherwise divide the spiral's angle by zero.
constexpr float kDefaultRotationSpeed = 0.4f;
// Far beyond any surface, yet small enough that adding half a width to it still fits an int.
constexpr int kFarAway = 1000000000;

// Truncation towards zero for screen coordinates; points beyond any surface, or undefined,
// land far off screen instead of overflowing the integer.
int to_int(double value)
{
    // Written as a negated comparison so that NaN, which fails every comparison, also takes this
    // branch.
    if (!(value > -kFarAway))
        return -kFarAway;
    if (value > kFarAway)
        return kFarAway;
    return static_cast<int>(value);
}

// A perspective division of a point in front of the camera (depth > 0).
int project(double numerator, double depth)
{
    // A numerator of 50 lands 100 pixels from the centre at depth 150 and 50 pixels at depth 300.
    // A tiny depth gives a huge quotient, which to_int clamps.
    return to_int(numerator * 300 / depth);
}

int wrap_int(int64_t value)
{
    // Keeps the low 32 bits, so 2147483648 becomes -2147483648 and a counter carries on from there
    // instead of overflowing.
    return static_cast<int>(static_cast<uint32_t>(value));
}

// All overlay pixels pass through here, so this bounds test is what lets the callers work with
// off-screen points. In the three-dimensional modes the colour is ORed into the plasma, so 72 over
// 3 gives 75; in flat mode the second store replaces the pixel outright.
inline void plot(ZembraPrivate* priv, int64_t x, int64_t y, uint8_t colour)
{
    if (x < 0 || y < 0 || x >= priv->draw_width || y >= priv->draw_height)
        return;
    uint8_t* pixel = priv->pixels + size_t(y) * size_t(priv->pitch) + size_t(x);
    *pixel |= colour;
    if (!priv->effect_3d)
        *pixel = colour;
}

// Draws a band seven pixels high with a two-pixel core, repeating the samples after 1024 columns.
// With the spectrum shown, a sample of 0.5 gives 0.5 * 88 + 77 = 121, so the band covers rows 121
// to 127 and the core rows 123 and 124.
void draw_flat_wave(ZembraPrivate* priv)
{
    const float scale = priv->show_spectrum ? 88.0f : 154.0f;
    const int offset = priv->show_spectrum ? 77 : priv->height / 2 - 3;
    const uint8_t centre = priv->plasma_effect ? 227 : 55;
    const uint8_t edge = priv->plasma_effect ? 102 : 117;
    for (int x = 0; x < priv->draw_width; ++x) {
        const float sample = priv->pcm[x % kPcmSize];
        for (int k = 0; k < 7; ++k)
            plot(priv, x, to_int(sample * scale + offset + k), k == 2 || k == 3 ? centre : edge);
    }
}

void draw_bars(ZembraPrivate* priv)
{
    const int height = priv->height;
    // This is ANDed with the bar length, so it selects bits and does not merely cap the value. At
    // height 480 with lines on it is 200, and a length of 100 becomes 64.
    priv->bar_mask = static_cast<uint16_t>(height - 280 + (priv->lines ? 0 : 130));
    int g = 64;
    float m = 71;
    bool previous_near_left = false;
    // Only as many bars as there are spectrum values, however wide the surface.
    for (int n = 0; n < kSpectrumSize; ++n) {
        const int b = 1 + 10 * n;
        if (b >= priv->width)
            break;
        const int divisor = g + (priv->lines ? 32 : 14);
        const int length = to_int(priv->spectrum[n] * 32000 / divisor) & priv->bar_mask;
        for (int d = 0; d < 7; ++d) {
            const auto outline = static_cast<uint8_t>(priv->bar_colour_base + 2 * d);
            // m carries over from bar to bar and grows by 0.56 across each, so the inner colour
            // drifts slowly along the spectrum. With the initial base of 36 the first column gets
            // 114.
            const auto inside =
                static_cast<uint8_t>(to_int(priv->bar_colour_base + 7.4f + m + 2 * d));
            // Only a cap of seven by seven pixels is drawn at the top of each bar, not a filled
            // column: length 64 at height 480 covers rows 406 to 412.
            for (int k = 0; k < 7; ++k)
                plot(priv, b + d, height - 10 - length + k, k >= 2 && k <= 4 ? inside : outline);
            m += 0.08f;
        }
        // g runs 64, 58, 52, 46, 40, 28 and then falls by 2 per bar to 0. Turning 0 into 2 before
        // the subtraction holds it at 0, so the divisor never drops below 32 with lines on or 14
        // with them off.
        if (g == 0)
            g = 2;
        const bool near_left = b <= 32;
        g -= near_left ? 6 : previous_near_left ? 12 : 2;
        previous_near_left = near_left;
    }
}

// The angle tables start a quarter turn in and span half a circle, so they trace the left half
// from bottom to top; the right half is the same points mirrored around cx.
void draw_polar_wave(ZembraPrivate* priv)
{
    const int w = priv->width;
    // The closing step reads entry 1 of tables that hold one entry per column of width.
    if (w < 2)
        return;
    const uint8_t colour = priv->plasma_effect ? 72 : 74;
    const int cx = w / 2;
    const int cy = priv->height / 2;
    const int r0 = to_int(priv->height / 3.1);
    const float scales[4] = {1.0f, 1.4f, 1.8f, 2.2f};
    const float* cosines = priv->cos_table.values;
    const float* sines = priv->sin_table.values;

    float previous = 82 * priv->pcm[0];
    float e = previous;
    for (int i = 1; i < w; ++i) {
        e = 82 * priv->pcm[i % kPcmSize];
        // Softens deep inward swings: -60 becomes -30, while -50 stays. The halved value is also
        // what previous takes over, so neighbouring segments still meet.
        if (e < -50)
            e /= 2;
        for (float q : scales) {
            // Dividing by q flattens the wave towards the base radius r0, giving four nested
            // outlines: a full sample swings 82 pixels on the first and about 37 on the last.
            const float ra = previous / q + r0;
            const float rb = e / q + r0;
            const float xa = cosines[i - 1] * ra, ya = cy + sines[i - 1] * ra;
            const float xb = cosines[i] * rb, yb = cy + sines[i] * rb;
            droite(priv, to_int(cx + xa), to_int(ya), to_int(cx + xb), to_int(yb), colour);
            droite(priv, to_int(cx - xa), to_int(ya), to_int(cx - xb), to_int(yb), colour);
        }
        previous = e;
    }
    // Closes the two halves across the top.
    for (float q : scales) {
        const float r = e / q + r0;
        const int y = to_int(cy - sines[1] * r);
        const int left = to_int(cx + cosines[1] * r);
        const int right = to_int(cx - cosines[1] * r);
        droite(priv, left, y, right, y, colour);
        // droite leaves out its end point, so the line is drawn both ways to cover both ends.
        // Repeating it is harmless because plot ORs the same colour here.
        droite(priv, right, y, left, y, colour);
    }
}

void draw_dot_spiral(ZembraPrivate* priv)
{
    const int count = priv->lines ? 1000 : 2500;
    const uint8_t colour = priv->plasma_effect ? 99 : 52;
    const double f = priv->lines ? 44 : 88;
    const double g = priv->lines ? 20 : 4;
    double speed = priv->rotation_speed;
    if (speed == 0 || !std::isfinite(speed))
        speed = kDefaultRotationSpeed;
    const int cx = priv->width / 2;
    const int cy = priv->height / 2;
    for (int i = 0; i < count; ++i) {
        // Added in 64 bits because dot_phase may be close to the int limit. The phase continues
        // where the last frame stopped, which is what moves the figure.
        const double n = static_cast<double>(int64_t{priv->dot_phase} + i);
        // 2500 dots outrun the 256 spectrum values; the spiral goes round the spectrum again.
        const double level = priv->spectrum[(i / 4) % kSpectrumSize] * double{kDotSpiralScale};
        const double a = std::cos(n / (speed * 0.1)) * f + level / g;
        const double b = std::sin(n / 0.06000000089406967) * f + level;
        const double turn = n * 0.00001;
        const double c = std::cos(turn), s = std::sin(turn);
        plot(priv, to_int(a * c + b * s + cx), to_int(a * s - b * c + cy), colour);
    }
    // Advances by the number of dots drawn, so the next frame takes up the sequence at the
    // following dot.
    priv->dot_phase = wrap_int(int64_t{priv->dot_phase} + count);
}

void draw_wire_grid(ZembraPrivate* priv, int vw, int vh)
{
    const int w = priv->width, h = priv->height;
    const uint8_t colour = priv->plasma_effect ? 72 : 66;
    const float theta = priv->grid_angle / 30;
    const float cos_t = std::cos(theta), sin_t = std::sin(theta);
    const bool flat = priv->show_spectrum;
    const float d0 = flat ? 310.0f : 220.0f;
    // Cosine and sine of a fixed tilt; their squares must add up to 1 or the grid is stretched.
    // The pair used with the spectrum looks more nearly along the plane of the grid.
    const float cphi = flat ? 0.992713f : 0.8912074f;
    const float sphi = flat ? 0.120502725f : 0.4535961f;
    const int y0 = flat ? h / 10 : h / 5;
    const float u = flat ? 20.0f : 30.0f;

    int16_t sx[32][32], sy[32][32];
    // A point at or behind the camera would be drawn mirrored; lines to it are left out.
    bool seen[32][32];
    for (int i = 0; i < 32; ++i) {
        for (int j = 0; j < 32; ++j) {
            const float x = (i - 16) * 10.0f * w / vw;
            const float y = (j - 16) * 10.0f * h / vh;
            // The highest index is 31 + 10 * 31 = 341, well inside the 1024 samples. Neighbouring
            // values of j start only ten samples apart, so they share most of their wave.
            const float z = h / u * priv->pcm[i + 10 * j] * w / vw;
            const float xr = x * cos_t - y * sin_t;
            const float yr = x * sin_t + y * cos_t;
            const float depth = d0 - (yr * cphi + z * sphi);
            seen[i][j] = depth > 0;
            sx[i][j] = seen[i][j] ? static_cast<int16_t>(w / 2 + project(xr, depth)) : 0;
            sy[i][j] =
                seen[i][j] ? static_cast<int16_t>(y0 + project(yr * sphi - z * cphi, depth)) : 0;
        }
    }
    // Points are joined along j only, so the figure is 32 separate strands of up to 31 segments
    // each, without cross lines.
    for (int i = 0; i < 32; ++i)
        for (int j = 1; j < 32; ++j)
            if (seen[i][j] && seen[i][j - 1])
                droite(priv, sx[i][j], sy[i][j], sx[i][j - 1], sy[i][j - 1], colour);
    // The angle is divided by 30 when used, so a frame turns the grid by 1/300 radian and a full
    // turn takes about 1885 frames.
    priv->grid_angle += 0.1f;
}

void draw_circle_field(ZembraPrivate* priv, int vw, int vh)
{
    const uint8_t colour = priv->plasma_effect ? 99 : 126;
    int sx[16][16], sy[16][16];
    bool seen[16][16];
    for (int i = 0; i < 16; ++i)
        for (int j = 0; j < 16; ++j)
            seen[i][j] = zembra_circle_point(priv, i, j, vw, vh, &sx[i][j], &sy[i][j]);
    for (int i = 0; i < 16; ++i) {
        for (int j = 1; j < 16; ++j) {
            // Each pass draws a point and its predecessor, so points 1 to 14 are drawn twice. With
            // the OR in plot the repeat changes nothing.
            if (seen[i][j])
                cercle(priv, sx[i][j], sy[i][j], colour);
            if (seen[i][j - 1])
                cercle(priv, sx[i][j - 1], sy[i][j - 1], colour);
        }
    }
    priv->circle_angle -= 0.1f;
}

} // namespace

// Rotates the field point, tilts it by the fixed pair c1 and c2, then projects it. On false, x and
// y are left unwritten, so the caller must check the result before reading them.
bool zembra_circle_point(const ZembraPrivate* priv, int i, int j, int vw, int vh, int* x,
                         int* y)
{
    const int w = priv->width, h = priv->height;
    const float theta = priv->circle_angle / 30;
    const float cos_t = std::cos(theta), sin_t = std::sin(theta);
    const float c1 = priv->lines ? -0.44252035f : -0.058374193f;
    const float c2 = priv->lines ? -0.89675844f : -0.9982948f;
    const int y0 = priv->lines ? h : h / 2;
    const float px = (i - 8) * 30.0f * w / vw;
    const float py = (j - 8) * 30.0f * h / vh;
    // The level depends on i alone, so all 16 points sharing an i rise together. On a surface
    // matching the record, a level of 0.5 gives z = -48, which with lines on brings the point
    // about 43 units nearer.
    const float z = -priv->spectrum[i] * kCircleFieldScale * 32000 * w / vw;
    const float yr = px * sin_t + py * cos_t;
    const float depth = 280 - (c1 * yr + c2 * z);
    if (!(depth > 0))
        return false;
    *x = w / 2 + project(px * cos_t - py * sin_t, depth);
    *y = y0 + project(yr * c2 - z * c1, depth);
    return true;
}

void _zembra_take_audio(ZembraPrivate* priv, KalAudio* audio)
{
    KalBuffer* pcm = kal_buffer_new_wrap_data(priv->pcm, sizeof priv->pcm, 0);
    kal_audio_get_sample_mixed_simple(audio, pcm, 2, KAL_AUDIO_CHANNEL_LEFT,
                                      KAL_AUDIO_CHANNEL_RIGHT);
    KalBuffer* spectrum = kal_buffer_new_wrap_data(priv->spectrum, sizeof priv->spectrum, 0);
    // The spectrum is computed from the pcm buffer, so the samples have to be fetched first.
    kal_audio_get_spectrum_for_sample(spectrum, pcm, 1);
    kal_buffer_unref(spectrum);
    kal_buffer_unref(pcm);
    for (float& level : priv->spectrum)
        level *= kSpectrumScale;

    // Each addition truncates, as the clock has always counted whole units of bass.
    priv->bass = 0;
    for (int k = 0; k < 6; ++k)
        priv->bass = to_int(priv->bass + priv->spectrum[k]);
    _zembra_advance_clock(priv);
}

void _zembra_advance_clock(ZembraPrivate* priv)
{
    priv->previous_clock = priv->clock;
    // Summed wide and wrapped, so a large sensitivity cannot overflow the clock.
    int64_t next = int64_t{priv->clock} + priv->bass + priv->bass_sensitivity / 2 + 1;
    // A negative sensitivity may slow the clock but not stop or reverse it: with -10 in the same
    // case the sum is 1367, and 1369 is used.
    if (priv->bass_sensitivity < 0)
        next = std::max(next, int64_t{priv->previous_clock} + 1);
    priv->clock = wrap_int(next);
}

void _zembra_set_video(ZembraPrivate* priv, KalVideo* video)
{
    priv->video = video;
    priv->pixels = static_cast<uint8_t*>(kal_video_get_pixels(video));
    priv->pitch = kal_video_get_pitch(video);
    priv->draw_width = std::max(0, std::min(priv->width, kal_video_get_width(video)));
    priv->draw_height = std::max(0, std::min(priv->height, kal_video_get_height(video)));
    // An empty drawing area makes plot reject every point and _zembra_run return early, so a null
    // pixel pointer is never written through.
    if (!priv->pixels)
        priv->draw_width = priv->draw_height = 0;
}

// Adds two windows of the same table, each sliding on its own pair of sine or cosine waves driven
// by the clock. The waves are mapped to 0..1, so at width 640 a window starts at column 640 at
// most and ends at 1279, the last column of the doubled table.
void do_plasma(ZembraPrivate* priv)
{
    const double t = priv->clock;
    const double* speed = priv->plasma_speed;
    const double x1 = (std::sin(speed[0] * t) + 1) / 2;
    const double y1 = (std::sin(speed[1] * t) + 1) / 2;
    const double x2 = (std::cos(speed[2] * t) + 1) / 2;
    const double y2 = (std::cos(speed[3] * t) + 1) / 2;
    const uint8_t* table = priv->plasma_effect ? priv->table2 : priv->table1;
    const size_t tw = size_t(priv->table_width);
    const uint8_t* first = table + size_t(y1 * priv->height) * tw + size_t(x1 * priv->width);
    const uint8_t* second = table + size_t(y2 * priv->height) * tw + size_t(x2 * priv->width);
    for (int i = 0; i < priv->draw_height; ++i) {
        const uint8_t* a = first + size_t(i) * tw;
        const uint8_t* b = second + size_t(i) * tw;
        uint8_t* row = priv->pixels + size_t(i) * size_t(priv->pitch);
        for (int j = 0; j < priv->draw_width; ++j)
            row[j] = static_cast<uint8_t>(a[j] + b[j]);
    }
}

// Steps along the longer axis and moves on the other whenever the accumulated remainder reaches
// the longer length. The end point is left out, so joined segments do not repeat it and a
// zero-length line draws nothing: (0,0) to (4,2) plots (0,0), (1,0), (2,1) and (3,1).
void droite(ZembraPrivate* priv, int x1, int y1, int x2, int y2, uint8_t colour)
{
    const int64_t dx = int64_t{x2} - x1, dy = int64_t{y2} - y1;
    const int64_t adx = std::llabs(dx), ady = std::llabs(dy);
    const int sx = dx > 0 ? 1 : dx < 0 ? -1 : 0;
    const int sy = dy > 0 ? 1 : dy < 0 ? -1 : 0;
    int64_t x = x1, y = y1, accumulated = 0;
    if (adx >= ady) {
        for (int64_t step = 0; step < adx; ++step) {
            plot(priv, x, y, colour);
            x += sx;
            accumulated += ady;
            if (accumulated >= adx) {
                accumulated -= adx;
                y += sy;
            }
        }
    } else {
        for (int64_t step = 0; step < ady; ++step) {
            plot(priv, x, y, colour);
            y += sy;
            accumulated += adx;
            if (accumulated >= ady) {
                accumulated -= ady;
                x += sx;
            }
        }
    }
}

// Draws a circle of fixed radius 3 by mirroring one eighth of it. The loop visits the offsets
// (0,3), (1,3) and (2,2), then stops when dx passes dy.
void cercle(ZembraPrivate* priv, int x, int y, uint8_t colour)
{
    const int64_t cx = x, cy = y;
    int64_t dx = 0, dy = 3, decision = -3;
    while (dy >= dx) {
        plot(priv, cx + dx, cy + dy, colour);
        plot(priv, cx - dx, cy + dy, colour);
        plot(priv, cx + dx, cy - dy, colour);
        plot(priv, cx - dx, cy - dy, colour);
        plot(priv, cx + dy, cy + dx, colour);
        plot(priv, cx - dy, cy + dx, colour);
        plot(priv, cx + dy, cy - dx, colour);
        plot(priv, cx - dy, cy - dx, colour);
        if (decision < 0) {
            decision += 4 * dx + 6;
        } else {
            decision += 4 * (dx - dy) + 10;
            --dy;
        }
        ++dx;
    }
}

void _zembra_run(ZembraPrivate* priv)
{
    // If no audio step came between two runs the clocks are still equal, and the frame moves on by
    // one. This precedes the early return, so time passes even when nothing can be drawn.
    if (priv->clock == priv->previous_clock)
        priv->clock = wrap_int(int64_t{priv->clock} + 1);
    priv->previous_clock = priv->clock;

    if (!priv->table1 || priv->draw_width <= 0 || priv->draw_height <= 0)
        return;
    // The plasma overwrites the whole drawable area, so it must come before the overlays, which in
    // the three-dimensional modes combine with it.
    do_plasma(priv);

    if (!priv->effect_3d) {
        if (priv->lines)
            draw_flat_wave(priv);
        if (priv->show_spectrum)
            draw_bars(priv);
    } else if (priv->effect_3d_option) {
        if (priv->lines)
            draw_polar_wave(priv);
        if (priv->show_spectrum)
            draw_dot_spiral(priv);
    } else {
        // Both sizes divide in the projections. They cannot be zero here, since the clipped area
        // would then be empty and the return above taken.
        const int vw = kal_video_get_width(priv->video);
        const int vh = kal_video_get_height(priv->video);
        if (priv->lines)
            draw_wire_grid(priv, vw, vh);
        if (priv->show_spectrum)
            draw_circle_field(priv, vw, vh);
    }
}

} // namespace zembra
