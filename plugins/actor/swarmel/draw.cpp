// Sprites with additive blending, or bars between neighbouring particles for modes 50 and up.
#include "draw.h"
#include "beatdetector.h"
#include "etoile.h"

#include <GL/glu.h>

#include <algorithm>
#include <vector>

namespace swarmel {

GLuint texture;
// This carries over from frame to frame as the state of the smoothing in draw_gl.
float SIZE = 1.0f;

namespace {

// The square reaches from -1 to 1, so SIZE is half the side of a sprite, not the whole side.
const float vertices[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
const float tex_coords[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
// The two triangles that cover the square once.
const int corners[6] = {0, 1, 2, 0, 2, 3};
const float colours[3][4] = {{1.0f, 0.2f, 0.2f, 1.0f}, {0.2f, 1.0f, 0.2f, 1.0f}, {0.4f, 0.4f, 1.0f, 1.0f}};

// The arrays are interleaved: the three gl*Pointer calls step through them by
// sizeof(SpriteVertex), so any change to the fields must keep each group together and in order.
struct SpriteVertex {
    float x, y, z;
    float s, t;
    float r, g, b, a;
};

// Kept between frames so a frame allocates nothing.
std::vector<SpriteVertex> sprite_vertices;
std::vector<float> bar_vertices;

void draw_sprites_batched(int n)
{
    // Two triangles need six vertices a sprite, so 2000 particles take 12000. n must be above 0,
    // since the first element is addressed below; draw_gl returns earlier otherwise.
    sprite_vertices.resize(size_t(n) * 6);
    SpriteVertex* v = sprite_vertices.data();
    for (int i = 0; i < n; ++i) {
        const FloatPoint& q = pts[size_t(i)];
        // Particle positions are in units a hundred times smaller than those drawn: x = 150 lands
        // at 1.5.
        const float cx = q.x / 100, cy = q.y / 100, cz = q.z / 100;
        const float* c = colours[i % 3];
        for (int corner : corners) {
            // What the matrix path computes: the corner scaled, then translated.
            *v++ = {vertices[corner][0] * SIZE + cx, vertices[corner][1] * SIZE + cy, cz,
                    tex_coords[corner][0], tex_coords[corner][1], c[0], c[1], c[2], c[3]};
        }
    }
    glBindTexture(GL_TEXTURE_2D, texture);
    glEnable(GL_TEXTURE_2D);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    // OpenGL keeps only the addresses and reads the vertices during glDrawArrays, so the vector
    // must not be resized between these calls.
    glVertexPointer(3, GL_FLOAT, sizeof(SpriteVertex), &sprite_vertices[0].x);
    glTexCoordPointer(2, GL_FLOAT, sizeof(SpriteVertex), &sprite_vertices[0].s);
    glColorPointer(4, GL_FLOAT, sizeof(SpriteVertex), &sprite_vertices[0].r);
    glDrawArrays(GL_TRIANGLES, 0, n * 6);
    // An array left enabled would also be read by later draws, such as the bars, which supply
    // neither colours nor texture coordinates per vertex.
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

void draw_sprites_one_by_one(int n)
{
    float square[6][2], square_tex[6][2];
    for (int k = 0; k < 6; ++k) {
        std::copy(vertices[corners[k]], vertices[corners[k]] + 2, square[k]);
        std::copy(tex_coords[corners[k]], tex_coords[corners[k]] + 2, square_tex[k]);
    }
    for (int i = 0; i < n; ++i) {
        const FloatPoint& q = pts[size_t(i)];
        glBindTexture(GL_TEXTURE_2D, texture);
        glEnable(GL_TEXTURE_2D);
        glPushMatrix();
        // The matrix calls apply to a vertex in reverse order: it is scaled first and then moved,
        // so SIZE does not affect the particle's position.
        glTranslatef(q.x / 100, q.y / 100, q.z / 100);
        glScalef(SIZE, SIZE, 1);
        glColor4fv(colours[i % 3]);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glVertexPointer(2, GL_FLOAT, 0, square);
        glTexCoordPointer(2, GL_FLOAT, 0, square_tex);
        glDrawArrays(GL_TRIANGLES, 0, 6);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
        glPopMatrix();
    }
}

// A bar from each particle to its successor, where the successor lies to its right.
void draw_bars(int n)
{
    bar_vertices.clear();
    for (int i = 0; i < n; ++i) {
        // The last particle is paired with the first. With a single particle j equals i, the test
        // below fails and no bar is drawn.
        const int j = (i + 1) % n;
        if (!(pts[size_t(j)].x > pts[size_t(i)].x))
            continue;
        const float xi = pts[size_t(i)].x / 100, yi = pts[size_t(i)].y / 100;
        const float xj = pts[size_t(j)].x / 100, yj = pts[size_t(j)].y / 100;
        // The bar is a slanted strip, SIZE wide horizontally: from xi = 1 to xj = 2 with SIZE 0.5,
        // its corners have x = 1, 1.5, 2.5 and 2.
        const float quad[12] = {xi, yi, 0, xi + SIZE, yi, 0, xj + SIZE, yj, 0, xj, yj, 0};
        bar_vertices.insert(bar_vertices.end(), quad, quad + 12);
    }
    glDisable(GL_TEXTURE_2D);
    if (bar_vertices.empty())
        return;
    glColor4f(0.4f, 0.4f, 1.0f, 1.0f);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, bar_vertices.data());
    glDrawArrays(GL_QUADS, 0, GLsizei(bar_vertices.size() / 3));
    glDisableClientState(GL_VERTEX_ARRAY);
}

} // namespace

void sprite_image(unsigned char image[64 * 64 * 3])
{
    for (int a = -32; a < 32; ++a) {
        for (int i = -32; i < 32; ++i) {
            const int r2 = a * a + i * i;
            unsigned char v = 255;
            // The centre keeps the full 255. Further out the glow falls with the distance: at 32
            // pixels, 1 / (255 + 50) gives about 4. Past roughly 35 pixels, towards the corners,
            // the result is negative, and max holds it at 0 before the cast to a byte.
            if (r2 != 0) {
                const float inv = 1 / (fast_sqrt(float(r2)) * 255 / 32 + 50);
                v = (unsigned char)std::max(0.0, (double(inv) - 0.003) * 15000);
            }
            unsigned char* px = image + ((a + 32) * 64 + (i + 32)) * 3;
            px[0] = px[1] = px[2] = v;
        }
    }
}

void LoadTexture()
{
    static unsigned char imageData[64 * 64 * 3];
    sprite_image(imageData);
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // The default minifying filter needs mipmaps. Only level 0 is uploaded, so without this line
    // the texture would be incomplete and would not be applied.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 64, 64, 0, GL_RGB, GL_UNSIGNED_BYTE, imageData);
}

// Much of this is only a starting state: draw_gl sets its own projection and clear colour and
// turns depth testing off each frame, and the viewport lasts until the first resize event.
void init_gl()
{
    LoadTexture();
    glViewport(0, 0, 640, 480);
    glEnable(GL_TEXTURE_2D);
    glClearColor(0, 0, 1, 0);
    glClearDepth(1.0);
    glDepthFunc(GL_LESS);
    glEnable(GL_DEPTH_TEST);
    glShadeModel(GL_SMOOTH);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(45, 4.0 / 3.0, 0.1, 100);
    glMatrixMode(GL_MODELVIEW);
    etoileinit();
}

void draw_gl(SpriteDraw how)
{
    // SIZE moves towards half of gloudness * sizeloudness + size. With gloudness 50, sizeloudness
    // 0.001 and size 0.06 that sum is 0.11: SIZE goes from 1 to (0.165 + 1) / 4 = 0.291 in one
    // frame and settles at 0.055.
    SIZE = ((float(gloudness) * p.sizeloudness + p.size) * 0.5f * 3 + SIZE) * 0.25f;
    glClearColor(0, 0, 0, 0);
    // Nothing is depth-tested or depth-written below, so only the colour needs clearing (at
    // 3840x2160 the depth clear is 16 MB of memset a frame for llvmpipe).
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-1, 1, -1, 1, 1.5, 40);
    // The camera sits in the projection matrix, leaving the modelview free for the sprites. From z
    // = 6 with the near plane at 1.5, the plane z = 0 shows x and y from -4 to 4, or -400 to 400
    // in particle units.
    gluLookAt(0, 0, 6, 0, 0, 0, 0, 1, 0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    // Light adds up where sprites overlap, and the black rim of the glow adds nothing, so the
    // square's edges do not show.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);

    // The count is held to the capacity because the drawing functions index pts without a check.
    // The clear has already happened, so an empty cloud gives a black frame.
    const int n = std::min(ptsNum, particle_capacity());
    if (n <= 0)
        return;
    if (p.mode >= 50)
        draw_bars(n);
    else if (how == SpriteDraw::batched)
        draw_sprites_batched(n);
    else
        draw_sprites_one_by_one(n);
}

} // namespace swarmel
