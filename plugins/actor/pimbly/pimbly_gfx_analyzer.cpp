/* pimbly_gfx_analyzer.cpp — the audio scopes and the stereo spectrum analyser. */
#include "pimbly.h"

#include <algorithm>

namespace {

/* Scope rows are pulled back into the picture, except that a row of exactly `height` is left
 * for the primitives to clip. */
int clamp_row(const PimblyEngine* engine, int y)
{
    if (y < 0)
        return 0;
    if (y > engine->height)
        return engine->height - 1;
    return y;
}

// _pimb_pixel_rotate turns a point about (0, 0), so the centre is moved to the origin first and
// restored afterwards. The result may lie outside the picture.
void rotate_about_centre(const PimblyEngine* engine, int* x, int* y, int angle)
{
    *x -= engine->halfwidth;
    *y -= engine->halfheight;
    _pimb_pixel_rotate(x, y, angle);
    *x += engine->halfwidth;
    *y += engine->halfheight;
}

} // namespace

// Places the mixed channel as fractions of the picture, lets the rectangle turn these into pixels,
// then joins neighbouring samples with vertical spans.
void _pimb_gfx_scope_normal(PimblyEngine* engine, uint8_t* buf, int colour)
{
    float fx[PIMBLY_PCM_SAMPLES];
    float fy[PIMBLY_PCM_SAMPLES];
    int32_t xs[PIMBLY_PCM_SAMPLES];
    int32_t ys[PIMBLY_PCM_SAMPLES];
    for (int i = 0; i < PIMBLY_PCM_SAMPLES; i++) {
        fx[i] = static_cast<float>(i) / PIMBLY_PCM_SAMPLES;
        // A sample of 1 gives 0.7 and a sample of -1 gives 0.3, so samples within that range stay
        // in the middle two fifths of the height.
        fy[i] = 0.5f + 0.2f * engine->pcm[2][i];
    }
    KalRectangle* rect = kal_rectangle_new(0, 0, engine->width, engine->height);
    kal_rectangle_denormalize_points(rect, fx, fy, xs, ys, PIMBLY_PCM_SAMPLES);
    kal_rectangle_free(rect);

    // Each span starts at the row of the sample before it, which keeps the trace unbroken on steep
    // jumps; the first one starts from the middle row.
    int previous_y = engine->halfheight;
    for (int i = 0; i < PIMBLY_PCM_SAMPLES; i++) {
        _pimb_gfx_vline(engine, buf, colour, xs[i], ys[i], previous_y);
        previous_y = ys[i];
    }
}

// Draws the left channel spacing / 2 rows above the middle and the right channel as far below it.
// With halfheight 100 and spacing 150 the traces rest on rows 25 and 175.
void _pimb_gfx_scope_stereo(PimblyEngine* engine, uint8_t* buf, int colour_left,
                            int colour_right, int amplitude, int spacing, int angle)
{
    const float a = static_cast<float>(amplitude);
    const int centre_left = engine->halfheight - spacing / 2;
    const int centre_right = engine->halfheight + spacing / 2;
    // Pictures wider than 512 pixels get a centred strip: at width 800 the offset is 144.
    const int x0 = engine->width <= 512 ? 0 : engine->width / 2 - 256;
    const float* left = engine->pcm[0];
    const float* right = engine->pcm[1];

    int previous_left = static_cast<int>(left[0] * a + static_cast<float>(centre_left));
    int previous_right = static_cast<int>(right[0] * a + static_cast<float>(centre_right));
    int previous_x = 0;
    for (int i = 1; i < engine->width && i < PIMBLY_PCM_SAMPLES; i++) {
        // Every sample serves two columns, hence i / 2, so at most the first half of the samples
        // is shown.
        const int y_left =
            clamp_row(engine, static_cast<int>(left[i / 2] * a + static_cast<float>(centre_left)));
        const int y_right = clamp_row(
            engine, static_cast<int>(right[i / 2] * a + static_cast<float>(centre_right)));
        const int x = x0 + i;
        if (angle == 0) {
            _pimb_gfx_vline(engine, buf, colour_left, x, y_left, previous_left);
            _pimb_gfx_vline(engine, buf, colour_right, x, y_right, previous_right);
        } else {
            // The end points are rotated in copies because previous_x and previous_left must stay
            // unrotated for the next column. _pimb_gfx_line drops a segment when rotation carries
            // either end out of the picture.
            int nx = x, ny = y_left, px = previous_x, py = previous_left;
            rotate_about_centre(engine, &nx, &ny, angle);
            rotate_about_centre(engine, &px, &py, angle);
            _pimb_gfx_line(engine, buf, colour_left, nx, ny, px, py);

            nx = x, ny = y_right, px = previous_x, py = previous_right;
            rotate_about_centre(engine, &nx, &ny, angle);
            rotate_about_centre(engine, &px, &py, angle);
            _pimb_gfx_line(engine, buf, colour_right, nx, ny, px, py);
        }
        previous_left = y_left;
        previous_right = y_right;
        previous_x = x;
    }
}

// Multiplies the mixed channel by a sine that advances with the column, so the swing of the trace
// swells and shrinks across the picture. The width must not be zero, as it is a divisor here;
// _pimb_scene_render refuses such pictures before any scope runs.
void _pimb_gfx_scope_bulbous(PimblyEngine* engine, uint8_t* buf, int colour, int amplitude)
{
    int x0 = 0;
    float step = 1.171875f;
    // The division is between integers: width 320 gives 3 and a step of 1.5, so the trace covers
    // 480 table entries. The fixed step for wide pictures covers 600 entries in 512 columns.
    if (engine->width <= 512)
        step = static_cast<float>(1200 / engine->width) * 0.5f;
    else
        x0 = engine->width / 2 - 256;

    const float half = static_cast<float>(engine->halfheight);
    float u = 0.0f;
    int previous_y = engine->halfheight;
    for (int i = 0; i < engine->width && i < PIMBLY_PCM_SAMPLES; i++) {
        float h = engine->pcm[2][i / 2] * static_cast<float>(amplitude);
        u += step;
        h *= _pimb_table_sin[_pimb_table_index(static_cast<int>(u))];
        const int y1 = clamp_row(engine, static_cast<int>(h + half));
        // The second row lies 1.4 times as far from the middle, so the trace thickens with
        // loudness: h = 50 around row 100 fills rows 150 to 170. The next span joins it to the
        // previous column.
        const int y2 = clamp_row(engine, static_cast<int>(half + 1.4f * h));
        _pimb_gfx_vline(engine, buf, colour, x0 + i, y1, y2);
        _pimb_gfx_vline(engine, buf, colour, x0 + i, y1, previous_y);
        previous_y = y1;
    }
}

void _pimb_gfx_scope_circle(PimblyEngine* engine, uint8_t* buf, int colour, int radius, int x,
                            int y)
{
    const float* mixed = engine->pcm[2];
    const int start_x = x;
    const int start_y =
        static_cast<int>(static_cast<float>(y) + mixed[0] + static_cast<float>(radius));
    int previous_x = start_x;
    int previous_y = start_y;
    // Fifty steps of 23 entries end at index 1127, inside the 1200-entry tables, so no index
    // reduction is needed. More steps or a larger stride would need one.
    for (int r = 0; r < 50; r++) {
        // The sample pushes the ring in or out: 0.5 with radius 50 gives 75.
        const float rho = 50.0f * mixed[r / 2] + static_cast<float>(radius);
        const int nx = static_cast<int>(_pimb_table_sin[23 * r] * rho + static_cast<float>(x));
        const int ny = static_cast<int>(_pimb_table_cos[23 * r] * rho + static_cast<float>(y));
        _pimb_gfx_line(engine, buf, colour, previous_x, previous_y, nx, ny);
        previous_x = nx;
        previous_y = ny;
    }
    // Closes the ring, since the last step stops short of a full turn.
    _pimb_gfx_line(engine, buf, colour, start_x, start_y, previous_x, previous_y);
}

// Draws 64 joined segments: left bins 32 down to 0, then right bins 1 to 31, so the lowest bins of
// both channels meet in the middle.
void _pimb_gfx_analyzer_stereo(PimblyEngine* engine, uint8_t* buf, int colour, int base_y)
{
    const int bar = engine->halfwidth / 32;
    // The pixels left over by the whole-number bar width are shared between both sides: width 700
    // with halfwidth 350 gives bars of 10 and a margin of 30.
    const int margin = (engine->width - 64 * bar) / 2;
    const float scale = 2.0f * static_cast<float>(engine->height);
    const float base = static_cast<float>(base_y);

    int x = margin;
    int y = base_y;
    for (int bin = 32; bin >= 0; bin--) {
        // Loud bins stop at row 0, because _pimb_gfx_line would otherwise discard the whole
        // segment.
        const int ny = std::max(0, static_cast<int>(base - scale * engine->freq[0][bin]));
        _pimb_gfx_line(engine, buf, colour, x, y, x + bar, ny);
        x += bar;
        y = ny;
    }
    for (int bin = 1; bin < 32; bin++) {
        int ny = static_cast<int>(base - scale * engine->freq[1][bin]);
        if (ny == 31)
            ny = base_y;
        ny = std::max(0, ny);
        _pimb_gfx_line(engine, buf, colour, x, y, x + bar, ny);
        x += bar;
        y = ny;
    }
}
