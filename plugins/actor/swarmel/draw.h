// The OpenGL drawing: the glowing sprite texture, the set-up and one frame of sprites or bars.
#pragma once

#include <GL/gl.h>

namespace swarmel {

extern GLuint texture;
extern float SIZE;

// How the particles reach OpenGL. All sprites in one call is what the plug-in does; one call
// per sprite, each under its own translated and scaled matrix, is the plain form the batched
// one must match (additive blending of non-negative colours does not depend on the order).
enum class SpriteDraw { batched, per_sprite };

// The 64 x 64 grey glow: its red, green and blue bytes, row by row.
void sprite_image(unsigned char image[64 * 64 * 3]);
void LoadTexture();
void init_gl();
void draw_gl(SpriteDraw how = SpriteDraw::batched);

} // namespace swarmel
