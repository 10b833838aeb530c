/* pimbly_scene.cpp — the scene director: one frame of fade, background, scope, extras and blur,
 * with its random changes of style. */
#include "pimbly.h"

#include <algorithm>

namespace {

/* Both phases only ever index a 1200-entry table, so they are kept reduced: the picture is the
 * same and a long session cannot overflow them. */
int wrap_phase(int phase)
{
    return _pimb_table_index(phase);
}

int random_range(PimblyEngine* engine, int lower, int upper)
{
    return kal_random_context_int_range(engine->random_context, lower, upper);
}

/* The blurs read a row above and below each pixel; smaller pictures are not drawn. */
constexpr int PIMBLY_MIN_SIDE = 4;

} // namespace

void _pimb_scene_randomize(PimblyEngine* engine)
{
    // The modes apply as soon as they are next read, whereas the palette build only sets a target
    // that _pimb_gfx_palette_transform approaches step by step.
    _pimb_config_random_scopemode(engine);
    _pimb_config_random_blurmode(engine);
    _pimb_config_random_backgroundmode(engine);
    _pimb_gfx_palette_build(engine, engine->acid_palette);
}

// Only the bulbous scope uses the height argument. The circle and the stereo scopes ignore the
// given colour and draw in 250.
void _pimb_scene_scope_select(PimblyEngine* engine, uint8_t* buf, int colour, int height)
{
    const int h = engine->height;
    switch (engine->scopemode) {
    case 0:
    case 1:
        _pimb_gfx_scope_normal(engine, buf, colour);
        break;
    case 2:
        _pimb_gfx_analyzer_stereo(engine, buf, colour, h - 20);
        break;
    case 3:
    case 4:
    case 8:
        _pimb_gfx_scope_bulbous(engine, buf, colour, height);
        break;
    case 5:
        _pimb_gfx_scope_circle(engine, buf, 250, std::min(engine->width, h) / 4, engine->halfwidth,
                               engine->halfheight);
        break;
    case 6:
        // Ten entries per frame go round the 1200-entry table in 120 frames.
        engine->scope_rotation = wrap_phase(engine->scope_rotation + 10);
        _pimb_gfx_scope_stereo(engine, buf, 250, 250, h / 6,
                               engine->halfheight + engine->halfheight / 2,
                               engine->scope_rotation);
        break;
    case 7:
        // Here the phase drives a swing instead of a turn: the angle moves between 450 and 750
        // around 600, one cycle taking 600 frames.
        engine->scope_rotation = wrap_phase(engine->scope_rotation + 2);
        _pimb_gfx_scope_stereo(
            engine, buf, 250, 250, h / 6, engine->halfheight + engine->halfheight / 2,
            static_cast<int>(150.0f * _pimb_table_sin[engine->scope_rotation]) + 600);
        break;
    default:
        break;
    }
}

void _pimb_scene_background_select(PimblyEngine* engine)
{
    // The random draw stands first, so it is consumed on every frame, beat or not; swapping the
    // operands would change the sequence of all later draws.
    if (random_range(engine, 0, 5) == 4 && engine->beat == 1)
        engine->bg_direction = 1 - engine->bg_direction;
    // Bass sets the speed: a value of 10 moves the phase by 40 entries, and silence holds the
    // floaters still.
    const int move = 4 * engine->bass;
    engine->bg_phase = wrap_phase(engine->bg_direction == 1 ? engine->bg_phase - move
                                                            : engine->bg_phase + move);

    const int h = engine->height;
    // Modes other than 0 and 1 draw no floaters, yet the phase above keeps moving. Phase steps of
    // 0 make all discs of a group rise and fall together.
    switch (engine->backgroundmode) {
    case 0:
        _pimb_gfx_background_floaters(engine, engine->drawbuf, 245, 5, 6, 0, engine->bg_phase,
                                      h - h / 4, 0, 0);
        break;
    case 1:
        _pimb_gfx_background_floaters(engine, engine->drawbuf, 245, 10, 4, 0, 2 * engine->bg_phase,
                                      engine->halfheight, 0, 0);
        _pimb_gfx_background_floaters(engine, engine->drawbuf, 245, 5, 6, 0, engine->bg_phase,
                                      h - h / 4, 0, 0);
        break;
    default:
        break;
    }
}

// Adds a second pair of stereo traces on top of the selected scope. A rare draw sets them moving
// from just beyond their resting distance; they close in frame by frame and then stay at a spacing
// of halfheight. Scope modes 2 and 6 suppress the drawing but not the draw itself.
void _pimb_scene_stereo_extra(PimblyEngine* engine)
{
    const int amplitude = engine->height / 6;
    const int colour_right = 235 - 2 * engine->bass;
    const bool allowed = engine->scopemode != 2 && engine->scopemode != 6;
    auto draw_moving = [&] {
        engine->stereo_spacing =
            static_cast<int>(static_cast<float>(engine->stereo_spacing) - engine->stereo_speed);
        _pimb_gfx_scope_stereo(engine, engine->drawbuf, 235, colour_right, amplitude,
                               engine->stereo_spacing, 0);
        // With halfheight 240 the spacing starts at 250 and shrinks by 2, so the motion ends on
        // the sixth frame, at 238.
        if (engine->stereo_spacing < engine->halfheight)
            engine->stereo_moving = 0;
    };

    if (random_range(engine, 0, 500) == 42) {
        engine->stereo_spacing = engine->halfheight + 10;
        engine->stereo_speed = static_cast<float>(engine->halfheight / 100);
        const int was_moving = engine->stereo_moving;
        // A hit during the motion ends it, and the traces are then drawn at rest below.
        engine->stereo_moving = was_moving ? 0 : 1;
        if (!was_moving) {
            engine->stereo_active = 1;
            if (allowed)
                draw_moving();
            // Returning here keeps the spacing from moving twice in the frame that starts the
            // motion.
            return;
        }
    }
    if (engine->stereo_active == 1 && allowed) {
        if (engine->stereo_moving == 1)
            draw_moving();
        else
            _pimb_gfx_scope_stereo(engine, engine->drawbuf, 235, colour_right, amplitude,
                                   engine->halfheight, 0);
    }
}

void _pimb_scene_background_special(PimblyEngine* engine)
{
    // The number is drawn only on a beat, and a ball in flight blocks a new one.
    if (engine->beat == 1 && random_range(engine, 0, 140) == 42 && !engine->ball_active) {
        engine->ball_active = 1;
        engine->ball_x = random_range(engine, 0, engine->width - 1);
        engine->ball_y = engine->height;
        engine->ball_len = _pimb_line_length(engine->halfheight, engine->height,
                                             engine->halfwidth, engine->ball_x);
        // The added 1 keeps the step above zero for short flights, which would otherwise never
        // end. A length of 260 gives steps of 11 and 24 drawn frames.
        engine->ball_step = engine->ball_len / 26 + 1;
    }
    // Tested separately, not as an else, so a new ball already appears in the frame that launches
    // it.
    if (engine->ball_active) {
        _pimb_gfx_background_ball_shooting(engine, engine->drawbuf, 250, engine->ball_len,
                                           engine->ball_x, engine->ball_y, engine->halfwidth,
                                           engine->halfheight);
        engine->ball_len -= engine->ball_step;
        if (engine->ball_len < 0)
            engine->ball_active = 0;
    }
}

// Builds each frame on top of what the buffer still holds, as nothing here clears it. The blur
// comes last so that it also smears everything just drawn.
void _pimb_scene_render(PimblyEngine* engine)
{
    uint8_t* buf = engine->drawbuf;
    if (buf == nullptr || engine->width < PIMBLY_MIN_SIDE || engine->height < PIMBLY_MIN_SIDE)
        return;

    if (engine->beat == 1) {
        // Every style has its own draw, so one beat can change several of them.
        if (random_range(engine, 0, 50) == 0)
            _pimb_config_random_scopemode(engine);
        if (random_range(engine, 0, 40) == 0)
            _pimb_config_random_blurmode(engine);
        if (random_range(engine, 0, 20) == 0)
            _pimb_gfx_palette_build(engine, engine->acid_palette);
    }

    _pimb_gfx_blur_fade(engine, buf, engine->bass / 2);

    _pimb_scene_background_select(engine);

    // This full change does not wait for a beat. It follows the background step, so a new
    // background mode shows from the next frame, while the new scope and blur already apply to
    // this one.
    if (random_range(engine, 0, 500) == 42) {
        _pimb_config_random_scopemode(engine);
        _pimb_config_random_blurmode(engine);
        _pimb_config_random_backgroundmode(engine);
        _pimb_gfx_palette_build(engine, engine->acid_palette);
    }

    const int scope_height = engine->height / 4;
    // Levels 1 and 2 tie the colour index to the bass, so a bass of 10 gives 210 or 140. Any other
    // non-zero level skips the scope, but the extras still run.
    switch (engine->bass_level) {
    case 0:
        _pimb_scene_scope_select(engine, buf, 245, scope_height);
        break;
    case 1:
        _pimb_scene_scope_select(engine, buf, 21 * engine->bass, scope_height);
        break;
    case 2:
        _pimb_scene_scope_select(engine, buf, 14 * engine->bass, scope_height);
        break;
    default:
        break;
    }

    _pimb_scene_stereo_extra(engine);
    _pimb_scene_background_special(engine);

    // Every blur mode except 1 selects the mid-strange blur.
    if (engine->blurmode == 1)
        _pimb_gfx_blur_middle(engine, buf);
    else
        _pimb_gfx_blur_midstrange(engine, buf);
}
