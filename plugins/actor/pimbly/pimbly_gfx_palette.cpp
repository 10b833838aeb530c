/* pimbly_gfx_palette.cpp — random gradient palettes and the fade between them. The fade always
 * takes its step from a divisor of 100, so a fade of fewer steps stops part of the way and the
 * colours it reached become the new target. */
#include "pimbly.h"

#include <cmath>

namespace {

// Maps a palette index to a brightness. Index 128 gives 32 on the cubic curve, 64 on the square
// one and 128 on the straight one; the sine curve makes two humps, peaking near index 64 and 192.
uint8_t curve(int type, int i)
{
    switch (type) {
    case 0:
        return static_cast<uint8_t>((i * i * i) >> 16);
    case 1:
        return static_cast<uint8_t>((i * i) >> 8);
    case 2:
        return static_cast<uint8_t>(i);
    case 3:
        return static_cast<uint8_t>(std::fabs(std::sin(i * 0.024543693)) * 128);
    default:
        return 0;
    }
}

uint8_t channel(const KalColor& c, int ch)
{
    return ch == 0 ? c.r : ch == 1 ? c.g : c.b;
}

} // namespace

void _pimb_gfx_palette_init(PimblyEngine* engine)
{
    // The first fade runs 100 steps against a divisor of 100 and so reaches its target; pal_first
    // holds back random lengths until it has finished.
    engine->pal_startup = 1;
    engine->pal_divisor = 100;
    engine->pal_steps = 100;
    engine->pal_random_steps = 1;
    engine->pal_first = 1;
}

void _pimb_gfx_palette_build_gradient(PimblyEngine* engine, int acid_palette)
{
    const int types = (acid_palette & 0xff) == 1 ? 5 : 3;
    int tr, tg, tb;
    // Redraws until all three channels use different curves, which rules out a plain grey ramp.
    // This needs at least three types to ever finish.
    do {
        tr = kal_random_context_int_range(engine->random_context, 0, types - 1);
        tg = kal_random_context_int_range(engine->random_context, 0, types - 1);
        tb = kal_random_context_int_range(engine->random_context, 0, types - 1);
    } while (tr == tg || tg == tb || tr == tb);

    KalColor* colors = kal_palette_get_colors(engine->pal_cur);
    for (int i = 0; i < 256; i++) {
        colors[i].r = curve(tr, i);
        colors[i].g = curve(tg, i);
        colors[i].b = curve(tb, i);
    }
}

void _pimb_gfx_palette_build(PimblyEngine* engine, int acid_palette)
{
    // Makes the next transform start from the colours now shown, so a build during a fade does not
    // cause a jump.
    engine->pal_startup = 1;
    _pimb_gfx_palette_build_gradient(engine, acid_palette);

    if (engine->pal_random_steps == 1 && engine->pal_first == 0) {
        KalRandomContext* rc = engine->random_context;
        const int divisor = engine->pal_divisor;
        // With a divisor of 100 the upper limits are 100, 50, 33 and 100. A fade of 50 steps
        // therefore covers half the distance to the new gradient.
        switch (kal_random_context_int_range(rc, 0, 5)) {
        case 0:
        case 1:
            engine->pal_steps = kal_random_context_int_range(rc, 60, divisor);
            break;
        case 2:
            engine->pal_steps = kal_random_context_int_range(rc, 40, divisor / 2);
            break;
        case 3:
            engine->pal_steps = kal_random_context_int_range(rc, 20, divisor / 3);
            break;
        case 4:
            engine->pal_steps = kal_random_context_int_range(rc, 80, divisor);
            break;
        default:
            engine->pal_steps = 100;
            break;
        }
    }
    engine->pal_active = 1;
}

// Advances the fade by one step per call, without testing pal_active.
void _pimb_gfx_palette_transform(PimblyEngine* engine)
{
    KalColor* target = kal_palette_get_colors(engine->pal_cur);
    KalColor* shown = kal_palette_get_colors(engine->pal_old);

    if (engine->pal_startup == 1) {
        engine->pal_count = 0;
        const float divisor = static_cast<float>(engine->pal_divisor);
        for (int i = 0; i < 256; i++) {
            for (int ch = 0; ch < 3; ch++) {
                const float from = channel(shown[i], ch);
                // Slots 0 to 2 hold the change per step and slots 3 to 5 the running colour.
                // Floats are needed because a change of 50 over 100 steps is 0.5, which a byte
                // would lose.
                engine->pal_fade[i][ch] = (channel(target[i], ch) - from) / divisor;
                engine->pal_fade[i][ch + 3] = from;
            }
        }
        engine->pal_startup = 0;
    }

    for (int i = 0; i < 256; i++) {
        float* fade = engine->pal_fade[i];
        fade[3] += fade[0];
        fade[4] += fade[1];
        fade[5] += fade[2];
        shown[i].r = static_cast<uint8_t>(static_cast<int>(fade[3]));
        shown[i].g = static_cast<uint8_t>(static_cast<int>(fade[4]));
        shown[i].b = static_cast<uint8_t>(static_cast<int>(fade[5]));
    }

    engine->pal_count++;
    if (engine->pal_count >= engine->pal_steps) {
        // Taking the reached colours as the target keeps both palettes equal, so a further call
        // before the next build changes nothing visible.
        kal_palette_copy(engine->pal_cur, engine->pal_old);
        engine->pal_first = 0;
        engine->pal_active = 0;
        engine->pal_startup = 1;
    }
}
