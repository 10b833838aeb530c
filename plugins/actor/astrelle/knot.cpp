// Scene 0, "Knot": a tube of 64 rings of 16 points around a closed curve whose shape morphs
// with the music's level, over a textured sphere.
#include "astrelle.h"

#include <algorithm>
#include <cmath>

namespace astrelle {

// Rebuilds a closed tube on the CPU each frame and draws it as quads. draw_knot advances a clock
// by the music's level, derives two shape parameters from it, and calls build_vertices before
// build_faces, because the faces are joined by measuring the new positions. Vertex colours and one
// index of each quad come from a first build and are reused until reset_knot asks for another. The
// y angle and its speed are also used by the spectrum scene.
float old_speed_bg = 6, speed_bg, elapsed_time, last_time;
float y_old_speed = 1, y_speed, y_angle = 45, x_angle = 20, z_angle = 0;

namespace {

float knot_time, old_knot_time;
int create_knot;

// Point j of ring i is vertex 16 * i + j, and the quad starting there has the same number, so 1024
// entries of faces are filled.
struct KnotObject {
    int numverts;
    int numfaces;
    int facesize;
    int faces[4096][4];
    float verts[1024][3];
    float colors[1024][3];
};
KnotObject knotobject;

// Ring and point angles step by 2π/64 and 2π/16 in single precision, starting one step in.
void build_vertices(float v, float u, float r, bool colour)
{
    const auto step_a = static_cast<float>(2 * M_PI / 64);
    const auto step_b = static_cast<float>(2 * M_PI / 16);
    float alpha = step_a;
    for (int i = 0; i < 64; i++, alpha += step_a) {
        const double a = alpha;
        const double px = v * std::cos(2 * a) + u * std::sin(a);
        const double py = v * std::sin(2 * a) + u * std::cos(a);
        const double pz = v * std::cos(3 * a);
        // The exact derivative of the centre curve, so (dx, dy, dz) is its tangent.
        const double dx = -2 * v * std::sin(2 * a) + u * std::cos(a);
        const double dy = 2 * v * std::cos(2 * a) - u * std::sin(a);
        const double dz = -3 * v * std::sin(3 * a);
        double b0 = std::sqrt(dx * dx + dz * dz);
        const double len = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (b0 == 0)
            b0 = 1e-9; // a tangent along y: any perpendicular frame serves
        // (ax, 0, az) and (bx, by, bz) are unit vectors perpendicular to the tangent and to each
        // other; the ring is a circle of radius r in their plane. The frame can turn from one ring
        // to the next, which is why build_faces looks for the nearest point.
        const double ax = -dz / b0, az = dx / b0;
        const double bx = dx * dy / (b0 * len), by = -b0 * b0 / (b0 * len), bz = dy * dz / (b0 * len);
        float beta = step_b;
        for (int j = 0; j < 16; j++, beta += step_b) {
            const double cb = std::cos(static_cast<double>(beta));
            const double sb = std::sin(static_cast<double>(beta));
            float* p = knotobject.verts[16 * i + j];
            p[0] = static_cast<float>(px + r * (cb * ax + sb * bx));
            p[1] = static_cast<float>(py + r * (sb * by));
            p[2] = static_cast<float>(pz + r * (cb * az + sb * bz));
            if (colour) {
                const double dist = std::sqrt(static_cast<double>(p[0]) * p[0] +
                                              static_cast<double>(p[1]) * p[1] +
                                              static_cast<double>(p[2]) * p[2]);
                // Lighter on one side of the tube and nearer the origin: sb = 1 at distance 4
                // gives (0.5 + 0.4 + 0.5) * 0.5 = 0.7.
                const auto c = static_cast<float>((0.5 * sb + 0.4 + 2 / dist) * 0.5);
                knotobject.colors[16 * i + j][0] = knotobject.colors[16 * i + j][1] =
                    knotobject.colors[16 * i + j][2] = c;
            }
        }
    }
}

// The point of ring i + 1 nearest to point 0 of ring i (lowest index on ties).
int nearest_next(int i)
{
    const float* p0 = knotobject.verts[16 * i];
    // Ring 63 joins back to ring 0, closing the tube.
    const int next = 16 * ((i + 1) % 64);
    int best = 0;
    float best_d = 0;
    for (int k = 0; k < 16; k++) {
        const float* q = knotobject.verts[next + k];
        const float d = (q[0] - p0[0]) * (q[0] - p0[0]) + (q[1] - p0[1]) * (q[1] - p0[1]) +
                        (q[2] - p0[2]) * (q[2] - p0[2]);
        if (k == 0 || d < best_d) {
            best = k;
            best_d = d;
        }
    }
    return best;
}

void build_faces(bool first)
{
    for (int i = 0; i < 64; i++) {
        const int k = nearest_next(i);
        auto next = [i](int x) { return (16 * (i + 1) + x) % 1024; };
        for (int j = 0; j < 16; j++) {
            int* f = knotobject.faces[16 * i + j];
            f[0] = 16 * i + j;
            // f[1] stays within ring i and does not depend on the shape, so it is written on the
            // first call and kept. A call with first false therefore relies on an earlier one with
            // true.
            if (first) {
                f[1] = 16 * i + (j + 1) % 16;
                f[2] = next((k + j + 1) % 16);
            } else {
                f[2] = j == 0 ? next(15) : next((k + j - 1) % 16);
            }
            f[3] = next((k + j) % 16);
        }
    }
}

} // namespace

void draw_knot()
{
    // This build supplies the colours and the f[1] indices; its positions are replaced further
    // down before anything is drawn.
    if (create_knot == 0) {
        knotobject.facesize = 4;
        build_vertices(2, 2, 1, true);
        build_faces(true);
        knotobject.numverts = 1024;
        knotobject.numfaces = 1024;
        create_knot = 1;
    }

    y_speed = reduce_vsync(y_old_speed);
    y_angle += y_speed;
    if (y_angle >= 360)
        y_angle -= 360;
    old_knot_time = knot_time;
    speed_bg = reduce_vsync(old_speed_bg);
    elapsed_time += speed_bg;
    general.level = reduce_vsync(general.level);
    // The clock cannot run backwards, even if the level were negative. From 100, a level of 7.2
    // moves it to 107.2.
    knot_time = std::max(old_knot_time, general.level + knot_time);

    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glColor3f(0.9f, 0.9f, 0.9f);
    glDisable(GL_BLEND);
    glDisable(GL_NORMALIZE);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);

    recalc_perspective();
    glViewport(0, 0, general.width, general.height);
    glPushMatrix();

    // v ranges over -6 to 2 and u over -4.4 to 2.4. Ten cycles of u take as long as three of v, so
    // the shape repeats after about 3142 units of knot_time.
    build_vertices(static_cast<float>(4 * std::cos(0.006 * static_cast<double>(knot_time)) - 2),
                   static_cast<float>(3.4 * std::sin(0.02 * static_cast<double>(knot_time)) - 1),
                   1.1f, false);
    build_faces(false);
    knotobject.numfaces = 1024;
    knotobject.numverts = 1024;

    glTranslatef(0, 0.2f, -30);
    glRotatef(x_angle, 1, 0, 0);
    glRotatef(y_angle, 0, 1, 0);
    glRotatef(z_angle, 0, 0, 1);
    glBegin(GL_QUADS);
    const int* index = &knotobject.faces[0][0];
    // Four indices per quad; the vertex count serves here because there are as many quads as
    // vertices.
    for (int n = 0; n < knotobject.numverts * 4; n++) {
        const int v = index[n];
        const float* c = knotobject.colors[v];
        glColor3f(2.5f * c[0], 2 * c[1], 1.5f * c[2]);
        glVertex3fv(knotobject.verts[v]);
    }
    glEnd();
    glPopMatrix();

    draw_background(0);
}

// Clearing create_knot has to go with clearing knotobject, otherwise the next frame would draw
// with black colours and zeroed f[1] indices.
void reset_knot()
{
    old_speed_bg = 6;
    speed_bg = elapsed_time = last_time = 0;
    y_old_speed = 1;
    y_speed = 0;
    y_angle = 45;
    knot_time = old_knot_time = 0;
    create_knot = 0;
    knotobject = {};
}

} // namespace astrelle
