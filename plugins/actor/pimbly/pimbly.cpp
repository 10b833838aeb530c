/* pimbly.cpp — engine entry points, screen geometry and audio analysis. */
#include "pimbly.h"

void pimbly_init(PimblyEngine* engine, int width, int height)
{
    _pimb_screen_init(engine, width, height);
    _pimb_table_init();
    _pimb_gfx_palette_init(engine);
    _pimb_scene_randomize(engine);
}

void pimbly_quit(PimblyEngine*)
{
}

void pimbly_sample(PimblyEngine* engine)
{
    _pimb_audio_analyse(engine);
}

void pimbly_render(PimblyEngine* engine)
{
    _pimb_scene_render(engine);
}

void pimbly_size_set(PimblyEngine* engine, int width, int height)
{
    _pimb_screen_size_set(engine, width, height);
}

// Call it once per frame, as a second call would move a running fade on again. pal_active is
// tested before the step, so the call that makes the step returns pal_old whatever the step does
// to the flag.
KalPalette* pimbly_palette_get(PimblyEngine* engine)
{
    if (engine->pal_active == 1) {
        _pimb_gfx_palette_transform(engine);
        return engine->pal_old;
    }
    return engine->pal_cur;
}

void _pimb_screen_init(PimblyEngine* engine, int width, int height)
{
    _pimb_screen_size_set(engine, width, height);
}

// Sets all size fields together, as size is the bound _pimb_gfx_plot checks; drawbuf is not
// touched and must hold width * height bytes. Halves round down: 641 gives 320.
void _pimb_screen_size_set(PimblyEngine* engine, int width, int height)
{
    engine->width = width;
    engine->height = height;
    engine->size = width * height;
    engine->halfwidth = width / 2;
    engine->halfheight = height / 2;
}

void _pimb_audio_analyse(PimblyEngine* engine)
{
    const float low = engine->freq_mixed[0] + engine->freq_mixed[1];
    const float high = engine->freq_mixed[2] + engine->freq_mixed[3];
    // The cast drops the fraction: bins adding up to 0.44 give 8.8, stored as 8.
    engine->bass = static_cast<int>(low * 20.0f);
    engine->tripple = static_cast<int>(high * 100.0f);
    engine->highest = engine->bass > engine->tripple ? engine->bass : engine->tripple;

    if (engine->bass >= 0 && engine->bass <= 2)
        engine->bass_level = 0;
    else if (engine->bass >= 3 && engine->bass <= 6)
        engine->bass_level = 1;
    else if (engine->bass >= 7 && engine->bass <= 10)
        engine->bass_level = 2;
    else
        engine->bass_level = 0;

    // Stays 1 on every frame with bass of 9 or more, not just on the first; a caller that wants
    // onsets must compare with the previous frame.
    engine->beat = engine->bass >= 9 ? 1 : 0;
}
