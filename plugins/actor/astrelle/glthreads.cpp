// Scene 3, "Glthreads": fifty threads whose ends follow the first sample of each frame, each
// point relaxing towards the next, drawn as additive lines.
#include "astrelle.h"

#include <algorithm>
#include <cmath>

namespace astrelle {

// Simulates the threads on the CPU and redraws them each frame. draw_glthreads advances two phase
// clocks, puts point 99 of every thread at one shared target, lets points 0 to 98 follow their
// neighbour, then draws the result. The points and clocks persist between calls, so a frame's
// shape depends on the frames before it until reset_glthreads zeroes them.
float threads[50][100][3];

namespace {

float old_speed_xabs = 0.008f, old_speed_xval = 0.3f, speed_xabs, speed_xval, xabs, xval;

} // namespace

void draw_glthreads()
{
    speed_xabs = reduce_vsync(old_speed_xabs);
    speed_xval = reduce_vsync_inv(old_speed_xval);

    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glViewport(0, 0, general.width, general.height);
    // Below 160 pixels the width would be 0, which the GL refuses; it draws 1 then anyway.
    glLineWidth(static_cast<float>(std::max(1, general.width / 160)));
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glBlendFunc(GL_ONE, GL_ONE);
    glEnable(GL_BLEND);
    glDisable(GL_NORMALIZE);
    glPushMatrix();
    glTranslatef(0, 0, -7);
    glRotatef(90, 1, 0, 0);

    xval += speed_xval;
    xabs += speed_xabs;
    const int p = std::clamp(static_cast<int>(pcm_data[0]), -10000, 10000);
    const auto w = static_cast<unsigned>(general.width);
    const auto h = static_cast<unsigned>(general.height);
    const auto u = static_cast<float>(
        std::sin(static_cast<double>(xabs)) / 1.5 +
        (static_cast<double>(static_cast<float>(w * 0.5 / (w >> 3))) -
         2 * std::fabs(4 * std::sin(static_cast<double>(xval)))));
    // At height 480 a zero sample gives 240 / 80 - 3 = 0, and the clamp limit p = 10000 gives
    // (293.3 + 240) / 80 - 3 = 3.67.
    const float t = ((static_cast<float>(h) * 0.11f * static_cast<float>(p)) / 1800 +
                     static_cast<float>(h >> 1)) /
                        static_cast<float>(h / 6) -
                    3;
    for (auto& thread : threads) {
        thread[99][0] = u;
        thread[99][1] = -2;
        thread[99][2] = t;
    }
    for (int k = 0; k < 50; k++) {
        const float f = static_cast<float>(k) / 1000 + 2;
        // Ascending order matters: b still holds last frame's value except at point 99, so a move
        // travels one point per frame. A still x or z settles at 2/1.9 of its neighbour, so swings
        // grow along the thread; f gives each thread its own growth in y.
        for (int q = 0; q < 99; q++) {
            float* a = threads[k][q];
            const float* b = threads[k][q + 1];
            a[0] = (a[0] + 2 * b[0]) / 2.9f;
            a[1] = (a[1] + f * b[1]) / 2.9f;
            a[2] = (a[2] + 2 * b[2]) / 2.9f;
        }
    }
    for (auto& thread : threads) {
        glBegin(GL_LINE_STRIP);
        for (int q = 0; q < 100; q++) {
            // Blending is additive, so the black of points 93 to 99 adds nothing and hides the
            // driven end.
            if (q < 93) {
                const float s = 1 - static_cast<float>(q) / 100;
                glColor3f(0.24f * s, 0.24f * s, 0.33f * s);
            } else {
                glColor3f(0, 0, 0);
            }
            glVertex3fv(thread[q]);
        }
        glEnd();
    }
    glPopMatrix();
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_DEPTH_TEST);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
}

void reset_glthreads()
{
    speed_xabs = speed_xval = xabs = xval = 0;
    std::fill(&threads[0][0][0], &threads[0][0][0] + 50 * 100 * 3, 0.0f);
}

} // namespace astrelle
