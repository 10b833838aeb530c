/* pimbly_gfx_background.cpp — the floaters and the shooting ball. */
#include "pimbly.h"

// Works out where moving discs belong and leaves the drawing to _pimb_gfx_circle_filled. Floaters
// are spread across the width and swung by table phases, while the ball is placed count steps
// along a line.
void _pimb_gfx_background_floaters(PimblyEngine* engine, uint8_t* buf, int colour, int radius,
                                   int count, int x_phase, int y_phase, int base_y, int x_step,
                                   int y_step)
{
    if (count <= 0)
        return;
    const float swing_x = static_cast<float>(engine->width / (count + 1));
    const float swing_y = static_cast<float>(engine->height / 5);
    const int spacing = (engine->width - 20) / count;
    for (int k = 0; k < count; k++) {
        const int x = static_cast<int>(swing_x * _pimb_table_sin[_pimb_table_index(x_phase)]) +
                      20 + k * spacing;
        const int y =
            static_cast<int>(swing_y * _pimb_table_cos[_pimb_table_index(y_phase)]) + base_y;
        _pimb_gfx_circle_filled(engine, buf, colour, radius, x, y);
        x_phase += x_step;
        y_phase += y_step;
    }
}

// Count sets both the distance walked from (x0, y0) and the radius, so a caller that lowers it
// each frame sees the ball shrink as it nears that point.
void _pimb_gfx_background_ball_shooting(PimblyEngine* engine, uint8_t* buf, int colour,
                                        int count, int x1, int y1, int x0, int y0)
{
    const int x = _pimb_line_xory_next_xy(0, count, x0, y0, x1, y1);
    const int y = _pimb_line_xory_next_xy(1, count, x0, y0, x1, y1);
    _pimb_gfx_circle_filled(engine, buf, colour, count >> 1, x, y);
}
