// Scene 1, "Spectrum": the 16-band waterfall of the last 16 frames as coloured bars, drawn once
// small to make a 128 × 128 texture and again full size with that texture blurred over it.
#include "astrelle.h"

namespace astrelle {

// Draws the heights table as a grid of solid bars, one row per stored frame. draw_spectrum turns
// the shared y angle, calls drawbars inside the copy pass, clears, calls it again at full size and
// finishes with drawblur. draw_rectangle emits two triangles for one face and must run between
// glBegin and glEnd: equal y values mean a horizontal face, otherwise an upright one whose z
// changes along with x.
void draw_rectangle(float x1, float y1, float z1, float x2, float y2, float z2)
{
    if (y1 == y2) {
        glVertex3f(x1, y1, z1);
        glVertex3f(x2, y1, z1);
        glVertex3f(x2, y2, z2);
        glVertex3f(x2, y2, z2);
        glVertex3f(x1, y2, z2);
        glVertex3f(x1, y1, z1);
    } else {
        glVertex3f(x1, y1, z1);
        glVertex3f(x2, y1, z2);
        glVertex3f(x2, y2, z2);
        glVertex3f(x2, y2, z2);
        glVertex3f(x1, y2, z1);
        glVertex3f(x1, y1, z1);
    }
}

void drawbars()
{
    glDisable(GL_TEXTURE_2D);
    glPushMatrix();
    glTranslatef(0, 0, -10.4f);
    glRotatef(x_angle, 1, 0, 0);
    glRotatef(y_angle, 0, 1, 0);
    glRotatef(z_angle, 0, 0, 1);
    glScalef(2, 2, 2);
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < 16; i++) {
        // Row 0, the newest, is red and older rows turn blue. b reaches 15/14 in the last row, and
        // the GL clamps the negative red to 0.
        const auto b = static_cast<float>(i * 0.07142857142857142);
        for (int j = 0; j < 16; j++) {
            const float v = heights[i][j];
            const auto x1 = static_cast<float>(0.2 * j - 1.6);
            const float x2 = x1 + 0.08f;
            const auto z1 = static_cast<float>(0.2 * (15 - i) - 1.6);
            const auto z2 = static_cast<float>(z1 + 0.1);
            glColor3f(1 - b - 0.1f, 0, b);
            draw_rectangle(x1, v, z1, x2, v, z2);
            draw_rectangle(x1, 0, z1, x2, 0, z2);
            glColor3f(0.5f * (1 - b), 0, 0.6f * b);
            draw_rectangle(x1, 0, z2, x2, v, z2);
            draw_rectangle(x1, 0, z1, x2, v, z1);
            glColor3f(0.25f * (1 - b), 0, 0.25f * b);
            draw_rectangle(x1, 0, z1, x1, v, z2);
            draw_rectangle(x2, 0, z1, x2, v, z2);
        }
    }
    glEnd();
    glPopMatrix();
    glEnable(GL_TEXTURE_2D);
}

void draw_spectrum()
{
    // astrelle_analyse multiplies by this when it stores a row, so rows stored while scale was
    // still 0 are flat. A band peak of 8192 becomes 64 after its shift and gives height 1.
    scale = 0.24044918f; // 1/ln 64
    y_speed = reduce_vsync(y_old_speed);
    y_angle += y_speed;
    if (y_angle >= 360)
        y_angle -= 360;

    glDisable(GL_BLEND);
    glDisable(GL_NORMALIZE);
    glEnable(GL_DEPTH_TEST);

    begin_copy_pass();
    drawbars();
    end_copy_pass();

    glClearColor(0, 0.2f, 0.4f, 0.4f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glViewport(0, 0, general.width, general.height);
    drawbars();
    drawblur(1, 0.01f, 0.4f);
}

} // namespace astrelle
