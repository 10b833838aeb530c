// Scene 5, "Tentacles": a textured cube with six arms of nineteen shrinking cubes each, swaying
// with the scene's clock, in front of a grey silhouette of itself.
#include "astrelle.h"

#include <cmath>

namespace astrelle {

// Draws one jointed figure twice per frame from a single cube display list. draw_tentacles
// compiles the list on its first call, advances the clock, then layers a white backdrop, a grey
// figure, two black bands and the textured figure. drawobject places the six arms and arm chains
// the cubes, with bend angles taken from the clock. While tentacles_first is 0, cubedl must name a
// live list.
GLuint cubedl;
int tentacles_first = 1;

namespace {

float old_speed_tentacles = 50, speed_tentacles, tentacles_time;

struct Corner {
    float s, t, x, y, z;
};

// Front, back, top, bottom, right, left.
const Corner cube_corners[24] = {
    {0, 0, -1, -1, 1},  {1, 0, 1, -1, 1},   {1, 1, 1, 1, 1},    {0, 1, -1, 1, 1},
    {1, 0, -1, -1, -1}, {1, 1, -1, 1, -1},  {0, 1, 1, 1, -1},   {0, 0, 1, -1, -1},
    {0, 1, -1, 1, -1},  {0, 0, -1, 1, 1},   {1, 0, 1, 1, 1},    {1, 1, 1, 1, -1},
    {1, 1, -1, -1, -1}, {0, 1, 1, -1, -1},  {0, 0, 1, -1, 1},   {1, 0, -1, -1, 1},
    {1, 0, 1, -1, -1},  {1, 1, 1, 1, -1},   {0, 1, 1, 1, 1},    {0, 0, 1, -1, 1},
    {0, 0, -1, -1, -1}, {1, 0, -1, -1, 1},  {1, 1, -1, 1, 1},   {0, 1, -1, 1, -1},
};

// t/period in single precision, the sine or cosine in double, times 25, kept as a float.
float swing_sin(float t, float period)
{
    // Gives an angle in degrees between -25 and 25. The period is a divisor: a full swing takes 2π
    // * period clock units, about 5027 for 800.
    return static_cast<float>(std::sin(static_cast<double>(t / period)) * 25);
}

float swing_cos(float t, float period)
{
    return static_cast<float>(std::cos(static_cast<double>(t / period)) * 25);
}

void arm(float a, float b)
{
    glPushMatrix();
    // Shift, turns and scale accumulate, so every cube hangs from the one before and equal small
    // bends curl the whole arm. The scale follows the call, so the first cube is full size and the
    // last is 0.9^18, about 0.15.
    for (int k = 0; k < 19; k++) {
        glTranslatef(2.25f, 0, 0);
        glRotatef(a, 0, 1, 0);
        glRotatef(b, 1, 0, 0);
        glCallList(cubedl);
        glScalef(0.9f, 0.9f, 0.9f);
    }
    glPopMatrix();
}

void quad(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4)
{
    glBegin(GL_QUADS);
    glVertex3f(x1, y1, 0);
    glVertex3f(x2, y2, 0);
    glVertex3f(x3, y3, 0);
    glVertex3f(x4, y4, 0);
    glEnd();
}

} // namespace

// Leaves its scale and rotations on the matrix, so callers wrap it in a push and pop. Each turn
// builds on the previous ones, sending the arms along +x, -z, -x, +z, +y and -y in that order.
void drawobject()
{
    const float t = tentacles_time;
    glCallList(cubedl);
    glScalef(0.9f, 0.9f, 0.9f);
    arm(swing_sin(t, 800), swing_sin(t, 1000));
    glRotatef(90, 0, 1, 0);
    arm(swing_cos(t, 700), -swing_sin(t, 1000));
    glRotatef(90, 0, 1, 0);
    arm(swing_sin(t, 700), swing_cos(t, 800));
    glRotatef(90, 0, 1, 0);
    arm(swing_sin(t, 800), -swing_sin(t, 600));
    glRotatef(90, 0, 0, 1);
    arm(swing_sin(t, 800), swing_cos(t, 600));
    glRotatef(180, 0, 0, 1);
    arm(-swing_sin(t, 600), -swing_cos(t, 1000));
}

void draw_tentacles()
{
    if (tentacles_first) {
        cubedl = glGenLists(1);
        tentacles_first = 0;
        glNewList(cubedl, GL_COMPILE);
        glBegin(GL_QUADS);
        for (const Corner& c : cube_corners) {
            glTexCoord2f(c.s, c.t);
            glVertex3f(c.x, c.y, c.z);
        }
        glEnd();
        glEndList();
    }
    speed_tentacles = reduce_vsync(old_speed_tentacles);
    tentacles_time += speed_tentacles;
    const float t = tentacles_time;

    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glViewport(0, 0, general.width, general.height);
    glDisable(GL_BLEND);
    glDisable(GL_NORMALIZE);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
    // With depth testing off, call order alone decides what covers what. The backdrop at -1.5
    // would otherwise hide the grey figure at -18.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);

    glPushMatrix();
    glTranslatef(0, 0, -1.5f);
    glColor3f(1, 1, 1);
    quad(-1, -1, 1, -1, 1, 1, -1, 1);
    glPopMatrix();

    glPushMatrix();
    glDisable(GL_TEXTURE_2D);
    glTranslatef(0, 0, -18);
    // The same angles as the textured figure below, so both hold one pose; being nearer, this one
    // looks larger.
    glRotatef(t / 20, 1, 0, 0);
    glRotatef(t / 30, 0, 1, 0);
    glColor3f(0.6f, 0.6f, 0.6f);
    drawobject();
    glColor3f(1, 1, 1);
    glPopMatrix();

    glPushMatrix();
    glColor3f(0, 0, 0);
    glTranslatef(0, 0, -1);
    quad(-1, 0.19f, 1, 0.19f, 1, 0.5f, -1, 0.5f);
    quad(-1, -0.2f, 1, -0.2f, 1, -0.5f, -1, -0.5f);
    glColor3f(1, 1, 1);
    glPopMatrix();

    glPushMatrix();
    glTranslatef(0, 0, -33);
    glRotatef(t / 20, 1, 0, 0);
    glRotatef(t / 30, 0, 1, 0);
    glEnable(GL_TEXTURE_2D);
    // Nothing so far has written depth, since disabling the test also stops depth writes. This
    // figure is therefore tested only against itself and covers the nearer layers.
    glEnable(GL_DEPTH_TEST);
    glColor3f(1, 1, 1);
    drawobject();
    glEnable(GL_BLEND);
    glPopMatrix();
}

// Restarts the clock but keeps the display list, which does not depend on time.
void reset_tentacles()
{
    speed_tentacles = tentacles_time = 0;
}

} // namespace astrelle
