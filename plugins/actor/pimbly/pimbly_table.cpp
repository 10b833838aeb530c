/* pimbly_table.cpp — the sine and cosine tables shared by every engine. */
#include "pimbly.h"

#include <cmath>

float _pimb_table_sin[PIMBLY_TABLE_SIZE];
float _pimb_table_cos[PIMBLY_TABLE_SIZE];
float _pimb_table_sinlarge[PIMBLY_TABLE_LARGE_SIZE];
float _pimb_table_coslarge[PIMBLY_TABLE_LARGE_SIZE];

/* The angle is accumulated in single precision, step by step, so the later entries carry the
 * drift of that sum rather than the exact multiple of the step. */
static void fill_table(float* sin_table, float* cos_table, int count, double step)
{
    float angle = 0.0f;
    for (int i = 0; i < count; i++) {
        sin_table[i] = static_cast<float>(std::sin(static_cast<double>(angle)));
        cos_table[i] = static_cast<float>(std::cos(static_cast<double>(angle)));
        angle = static_cast<float>(angle + step);
    }
}

void _pimb_table_init()
{
    fill_table(_pimb_table_sin, _pimb_table_cos, PIMBLY_TABLE_SIZE, 0.005235987755982988);
    fill_table(_pimb_table_sinlarge, _pimb_table_coslarge, PIMBLY_TABLE_LARGE_SIZE,
               0.0005235987755982988);
}
