// Scene 6, "Twist": a textured column of 64 rings whose radius, sway and twist wave with the
// scene's clock, over the waving background.
#include "astrelle.h"

#include <cmath>

namespace astrelle {

float twist_time;
// Per-ring sway, texture shift and radius. draw_twist fills them each frame before setvertex reads
// them.
double xpos[64], sinpos[64], rad[64];

namespace {

float old_twist_speed = 0.04f, twist_speed;

} // namespace

void setvertex(int i, int j)
{
    const double r = rad[i];
    // The radius lies between 0.35 and 1.25. For j from 9 to 15 the sine is negative and GL clamps
    // the colour to black, which gives the column a dark side.
    const double g = static_cast<float>(1.2 * r * std::sin(2 * M_PI * j / 16));
    glColor3f(static_cast<float>(g), static_cast<float>(g), static_cast<float>(g));
    // j is not wrapped here: column 16 gets 0.1875 × 16 = 3, a whole number of repeats, so a
    // repeating texture meets column 0 without a seam.
    glTexCoord2f(static_cast<float>(0.1875 * j + sinpos[i]), static_cast<float>(0.046875 * i));
    // The wrap gives column 16 exactly the position of column 0, leaving no crack from rounding.
    const double phi = 2 * M_PI * (j % 16) / 16;
    glVertex3f(static_cast<float>(r * std::cos(phi) + xpos[i]), static_cast<float>(0.0859375 * i),
               static_cast<float>(r * std::sin(phi)));
}

void draw_twist()
{
    twist_speed = reduce_vsync(old_twist_speed);
    twist_time += twist_speed;
    speed_bg = reduce_vsync(old_speed_bg);
    elapsed_time += speed_bg;
    const float T = twist_time;

    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glViewport(0, 0, general.width, general.height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The aspect is fixed at 4:3 whatever the viewport. The column stays between 1.9 and 4.4 units
    // away, inside the near and far planes.
    gluPerspective(55.0, static_cast<double>(4.0f / 3.0f), 1.0, 20.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_BLEND);
    glDisable(GL_NORMALIZE);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
    use_twist_texture();

    glPushMatrix();
    glRotatef(20 * T, 0, 0, 1);
    // Applied to the vertices before the rotation above. The column is 63 × 0.0859375, about 5.4,
    // high, so moving it down 2.75 makes it turn about its middle.
    glTranslatef(0, -2.75f, -3.15f);
    // All rings are computed before any quad is sent, because the quads of ring i also read ring i
    // + 1.
    for (int i = 0; i < 64; i++) {
        const auto e = static_cast<float>(i);
        sinpos[i] = 0.53 * std::sin(static_cast<double>(e / 12 + 0.78f * T)) +
                    0.45 * std::sin(static_cast<double>(e / 18 - 1.23f * T));
        rad[i] = 0.3 * std::sin(static_cast<double>(0.125f * e + T)) + 0.8 +
                 0.15 * std::sin(static_cast<double>(e / 3 - 0.8f * T));
        xpos[i] = 0.25 * std::sin(static_cast<double>(e / 5 + 1.23f * T)) +
                  0.3 * std::sin(static_cast<double>(e) / 6 + 0.9 * static_cast<double>(T));
    }
    glBegin(GL_QUADS);
    // Stops at 62 so that i + 1 stays within the 64 entries.
    for (int i = 0; i < 63; i++)
        for (int j = 0; j < 16; j++) {
            setvertex(i, j);
            setvertex(i + 1, j);
            setvertex(i + 1, j + 1);
            setvertex(i, j + 1);
        }
    glEnd();
    glPopMatrix();

    use_background_texture();
    draw_background(1);
}

void reset_twist()
{
    twist_speed = twist_time = 0;
}

} // namespace astrelle
