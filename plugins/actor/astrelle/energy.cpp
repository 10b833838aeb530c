// Scene 8, "Energy": eight fogged textured planes fanned about one axis, turning and sliding
// their texture with the scene's clock, added onto one another.
#include "astrelle.h"

#include <cmath>

namespace astrelle {

float energy_time;

namespace {

float old_energy_speed = 0.04f, energy_speed;

} // namespace

// Uploads no image itself: it relies on prepare_scene_images having put the energy image in the
// texture when the scene started.
void draw_energy()
{
    energy_speed = reduce_vsync(old_energy_speed);
    const float next = energy_time + energy_speed;
    // At 0.04 a frame the clock restarts after about 750 frames, 15 seconds at 50 a second. By
    // then v is close to 6, so the slide restarts near a whole number of images.
    energy_time = next <= 29.96f ? next : 0;
    const float a = energy_time;

    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glViewport(0, 0, general.width, general.height);
    glEnable(GL_BLEND);
    glDisable(GL_NORMALIZE);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-0.6, 0.6, -0.45, 0.45, 1, 1000);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // The planes only add light and depth testing is off, so their drawing order does not matter.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);

    glTranslatef(0, 0, -300);
    glRotatef(30 * a, 1, 0, 0);
    glRotatef(static_cast<float>(std::sin(static_cast<double>(a / 3)) * 30 + 10), 0, 0, 1);
    glRotatef(180, 0, 1, 0);

    const GLfloat fog_colour[] = {0, 0, 0, 0};
    // Black fog fades a plane's contribution to nothing: at distance 300 a fraction (500 - 300) /
    // 300, two thirds, remains, and from 500 on none. Linear mode ignores the density.
    glFogf(GL_FOG_START, 200);
    glFogf(GL_FOG_END, 500);
    glFogfv(GL_FOG_COLOR, fog_colour);
    glFogf(GL_FOG_DENSITY, 0);
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glEnable(GL_FOG);

    glPushMatrix();
    glColor3f(1, 1, 1);
    glRotatef(90, 0, 1, 0);
    const auto u = static_cast<float>(std::sin(static_cast<double>(a)) * 0.1);
    const float v = a / 5;
    for (int k = 0; k < 8; k++) {
        glBegin(GL_QUADS);
        glTexCoord2f(u, v);
        glVertex3f(-300, 300, 0);
        glTexCoord2f(u + 1, v);
        glVertex3f(300, 300, 0);
        glTexCoord2f(u + 1, v + 1);
        glVertex3f(300, -300, 0);
        glTexCoord2f(u, v + 1);
        glVertex3f(-300, -300, 0);
        glEnd();
        // Seven of these steps make 180 degrees, so the eighth plane lies in the plane of the
        // first, turned over.
        glRotatef(25.714285f, 1, 0, 0);
    }
    glPopMatrix();
    // Fog would otherwise stay on in the context and darken the next scene.
    glDisable(GL_FOG);
}

void reset_energy()
{
    energy_speed = energy_time = 0;
}

} // namespace astrelle
