// Scene 4, "Tunnel": sixty wobbling textured rings; new rings are written at the far end while
// every ring moves towards the viewer.
#include "astrelle.h"

#include <algorithm>
#include <cmath>

namespace astrelle {

// Radii in a circular buffer. start_ring is the nearest ring and the next to be overwritten; once
// refilled it becomes the farthest.
float ring[kRings][kRingPoints];
int start_ring;
float itime;
float total_time;
float tunnel_time;
float tunnel_speed = 1.8f;
float old_tunnel_speed = 1.8f;
int tunnel_first = 1;

namespace {

constexpr float len_fact = 0.5f;
constexpr float tex_len = 1;
constexpr float tex_rad = 1;

// θ for point n of 50 around a ring. Taken as a whole-number quotient n / 50 this would be 0 for
// every point but the last, and the tunnel would collapse into a line: the fraction is meant.
float ring_angle(int n)
{
    return static_cast<float>(static_cast<double>(n) / 50 * 2 * M_PI);
}

} // namespace

void fill_ring(int r, float phase)
{
    for (int n = 0; n < kRingPoints; n++) {
        const float e = ring_angle(n);
        // The three waves add up to a radius between 0.45 and 1.55. Their whole-number multiples
        // of e make the ring meet itself after a full turn.
        ring[r][n] = ((std::sin(3 * e + phase) * 20 + 100) + std::sin(2 * e + 2 * phase + 50) * 20 +
                      std::sin(4 * e - 3 * phase + 60) * 15) *
                     0.01f;
    }
}

void tunnel_advance(float factor)
{
    tunnel_time = factor;
    itime += factor * tunnel_speed;
    total_time += factor * tunnel_speed * 0.2f;
    // A loop, because one step can exceed a whole ring: 0.6 × 1.8 = 1.08. Moving start_ring on by
    // one while taking 1 from itime leaves s - itime unchanged for the surviving rings, so they do
    // not jump.
    while (itime > 1) {
        fill_ring(start_ring, total_time);
        start_ring = (start_ring + 1) % kRings;
        itime -= 1;
    }
}

void precalculate_tunnel()
{
    // At speed 1.8 this advances 60 × 1.08 = 64.8 rings, enough to write all sixty before the
    // first one is drawn.
    for (int k = 0; k < 60; k++)
        tunnel_advance(0.6f);
    tunnel_first = 0;
}

void draw_tunnel()
{
    // Worked out afresh from the unreduced speed, so reductions do not build up from frame to
    // frame.
    tunnel_speed = reduce_vsync(old_tunnel_speed);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glViewport(0, 0, general.width, general.height);
    glDisable(GL_BLEND);
    glDisable(GL_NORMALIZE);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);

    tunnel_advance(0.06f);

    const GLfloat fog_colour[] = {0, 0, 0, 0};
    glFogfv(GL_FOG_COLOR, fog_colour);
    glFogf(GL_FOG_DENSITY, 0.04f);
    // Black fog matches the clear colour. At 30 units from the eye, exp(-(0.04 × 30)²) leaves
    // about 24% of the colour.
    glFogi(GL_FOG_MODE, GL_EXP2);
    glEnable(GL_FOG);
    glPushMatrix();
    glTranslatef(0, 0, 0);
    glColor3f(1, 1, 1);

    const float T = total_time;
    const float i = itime;
    int r = start_ring;
    for (int s = 0; s < kRings; s++, r = (r + 1) % kRings) {
        const int q = (r + 1) % kRings;
        // The next ring's phase is 0.1 higher, so the far centre of strip s equals the near centre
        // of strip s + 1 and the strips join.
        const float a = 0.1f * (static_cast<float>(s) - i);
        const float sf = static_cast<float>(s);
        const float ox0 = 0.3f * std::cos(3 * T + a), oy0 = 0.3f * std::sin(4 * T + a);
        const float ox1 = 0.3f * std::cos(3 * T + a + 0.1f), oy1 = 0.3f * std::sin(4 * T + a + 0.1f);
        glBegin(GL_QUAD_STRIP);
        // The extra step reuses radius 0 through m, while n keeps growing in the texture
        // coordinate, so the seam closes without the texture running backwards.
        for (int n = 0; n <= kRingPoints; n++) {
            const float theta = ring_angle(n);
            const float c = std::cos(theta), sn = std::sin(theta);
            const int m = n % kRingPoints;
            const float t = tex_rad * static_cast<float>(n) / 50;
            glTexCoord2f((5 * T + sf - i) * tex_len / 60, t);
            glVertex3f(ox0 + c * ring[r][m], oy0 + sn * ring[r][m], -(sf - i) * len_fact);
            glTexCoord2f((5 * T + sf + 1 - i) * tex_len / 60, t);
            glVertex3f(ox1 + c * ring[q][m], oy1 + sn * ring[q][m], -(sf - i + 1) * len_fact);
        }
        glEnd();
    }
    glDisable(GL_FOG);
    glPopMatrix();
}

void reset_tunnel()
{
    // Zero radii collapse the rings to a line, so precalculate_tunnel has to run again before
    // drawing.
    std::fill(&ring[0][0], &ring[0][0] + kRings * kRingPoints, 0.0f);
    start_ring = 0;
    itime = total_time = tunnel_time = 0;
    tunnel_speed = old_tunnel_speed = 1.8f;
    tunnel_first = 1;
}

} // namespace astrelle
