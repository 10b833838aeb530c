// The particles: springs towards the targets, a short-range repulsion, the turning cloud, and
// the motion of the centre or of the target list.
#include "beatdetector.h"
#include "etoile.h"

#include <kaleon/kaleon.h>
#include <kaleon/kaleon.hpp>

#include <algorithm>
#include <climits>
#include <cmath>

namespace swarmel {

std::vector<FloatPoint> pts, speed, Centers, Centers2;
std::vector<int> newline2;
int numCenters, numCenters2;
int ptsNum = 2000;
int ptsNumMax = 2000;
int hasallocated;
FloatPoint Center;
double rot[3][3];
int frames, nextframes, nextbeat;

namespace {

// The moving centre's own position; set on the first call of eSetCenter.
FloatPoint a;
bool a_set;

// When an effect ends: an effect file may give any int as its length, and the largest means
// "never", not a wrap into the past.
int ends_after(int now, int length)
{
    const long long end = (long long)now + length;
    return int(std::clamp<long long>(end, INT_MIN, INT_MAX));
}

// x mod n in 0..n-1 for any sign of x (n > 0).
int wrap(long long x, int n)
{
    const long long m = x % n;
    return int(m < 0 ? m + n : m);
}

} // namespace

int particle_capacity() { return int(pts.size()); }

void allocParts()
{
    if (hasallocated)
        return;
    hasallocated = 1;
    const size_t n = size_t(std::max(ptsNumMax, 0));
    pts.assign(n, FloatPoint{});
    speed.assign(n, FloatPoint{});
    Centers.assign(n, FloatPoint{});
    Centers2.assign(n, FloatPoint{});
    newline2.assign(n, 0);
    KN::RandomContext& rng = KN::System::get_rng();
    for (size_t i = 0; i < n; ++i) {
        const uint32_t r1 = rng.get_int();
        const uint32_t r2 = rng.get_int();
        const uint32_t r3 = rng.get_int();
        pts[i] = {float(r1 % 300), float(r2 % 400), float(r3 % 400)};
    }
    ptsNum = std::min(ptsNum, int(n));
}

void etoileinit()
{
    if (!hasallocated)
        allocParts();
    frames = 0;
}

void axis_rotation(float kx, float ky, float kz, float theta, double r[3][3])
{
    const float kx2 = kx * kx, ky2 = ky * ky, kz2 = kz * kz;
    const double W = double(kx2) + double(ky2) + double(kz2);
    const double S = fast_sqrt(float(W));
    const double C = std::cos(double(theta)), s = std::sin(double(theta));
    r[0][0] = (C * (double(ky2) + kz2) + kx2) / W;
    r[0][1] = -(kz * S * s + double(kx) * ky * (C - 1)) / W;
    r[0][2] = (ky * S * s - double(kx) * kz * (C - 1)) / W;
    r[1][0] = -r[0][1];
    r[1][1] = (C * (double(kx2) + kz2) + ky2) / W;
    r[1][2] = -(kx * S * s - double(ky) * kz * (C - 1)) / W;
    r[2][0] = -(ky * S * s + double(kx) * kz * (C - 1)) / W;
    r[2][1] = -r[1][2];
    r[2][2] = (C * (double(kx2) + ky2) + kz2) / W;
}

FloatPoint turn_point(const double r[3][3], FloatPoint q, FloatPoint o)
{
    const float dx = q.x - o.x, dy = q.y - o.y, dz = q.z - o.z;
    return {float(r[0][0] * dx + r[0][1] * dy + r[0][2] * dz + o.x),
            float(r[1][0] * dx + r[1][1] * dy + r[1][2] * dz + o.y),
            float(r[2][0] * dx + r[2][1] * dy + r[2][2] * dz + o.z)};
}

void build_cross()
{
    if (ptsNum < 8) {
        numCenters = 0;
        return;
    }
    const int n = ptsNum / 8;
    for (int j = 0; j < n; ++j) {
        const float v = float(800 * j / n - 400);
        Centers[size_t(j)] = {v, 0, 0};
        Centers[size_t(n + j)] = {0, v, 0};
        Centers[size_t(2 * n + j)] = {0, 0, v};
        Centers[size_t(3 * n + j)] = {v, v, 0};
    }
    numCenters = 4 * n;
}

FloatPoint eSetCenter(int t)
{
    if (!a_set) {
        a = {p.d1, 0, 0};
        a_set = true;
    }
    double R[3][3];
    axis_rotation(float(5 * std::cos(t / 40.0)), float(5 * std::cos(t / 124.0)),
                  float(5 * std::cos(t / 231.0)), p.rotspeed2, R);
    if (p.mode <= 1) {
        a = turn_point(R, a, FloatPoint{0, 0, 0});
        const float L = fast_sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
        if (L > 0) {
            const float f = (p.d1 - L) / L;
            a = {a.x + a.x * f, a.y + a.y * f, a.z + a.z * f};
        } else {
            // A centre at the origin has no direction to be pushed along: it restarts on the
            // x axis at the orbit's radius.
            a = {p.d1, 0, 0};
        }
    } else {
        for (int j = 0; j < numCenters; ++j)
            Centers[size_t(j)] = turn_point(R, Centers[size_t(j)], FloatPoint{0, 0, 0});
    }
    return a;
}

void Elastantig(int16_t i, FloatPoint& T)
{
    FloatPoint& P = pts[size_t(i)];
    FloatPoint& V = speed[size_t(i)];
    const float dx = P.x - T.x, dy = P.y - T.y, dz = P.z - T.z;
    const float dist = fast_sqrt(dx * dx + dy * dy + dz * dz);
    // A particle exactly on its target feels no spring direction.
    FloatPoint dir{0, 0, 0};
    if (dist > 0)
        dir = {dx / dist, dy / dist, dz / dist};

    // In 64 bits: an effect file may give the largest int as the order.
    const long long e = p.antigorder >= 1 ? (long long)p.antigorder + 1 : 1;
    for (int j = 0; j < p.agnumparts; ++j) {
        const int l = wrap((long long)j + frames + i, ptsNum);
        if (l == i)
            continue;
        const FloatPoint& Q = pts[size_t(l)];
        const float vx = P.x - Q.x, vy = P.y - Q.y, vz = P.z - Q.z;
        const float d2 = vx * vx + vy * vy + vz * vz;
        const float dd = fast_sqrt(d2);
        if (d2 == 0 || dd == 0) {
            P.x = float(double(P.x) + 0.01);
            continue;
        }
        const float f = std::min(p.maxantig, 10 * p.ag / std::pow(dd, float(e)));
        FloatPoint F{f * vx, f * vy, f * vz};
        if (p.noagexplosion) {
            const float along = F.x * dir.x + F.y * dir.y + F.z * dir.z;
            F = {F.x - along * dir.x, F.y - along * dir.y, F.z - along * dir.z};
        }
        V = {V.x + F.x, V.y + F.y, V.z + F.z};
    }

    float L = p.d0min;
    const long long spread = (long long)i * p.swarmpartk;
    if (float(ptsNum) * p.swarmpart > float(wrap(spread + frames, ptsNum))) {
        // Bands 1..256 only: numfrq 0 or below reads band 0, above 256 the last band.
        const int bands = std::clamp(p.numfrq, 1, 256);
        L += heights[wrap(spread, bands)] * p.velocity;
    }
    const float spring = -p.k * (dist - L);
    V = {V.x + spring * dir.x, V.y + spring * dir.y, V.z + spring * dir.z};
    // A viscosity of 0 would divide by zero: it damps nothing, like 1.
    if (p.visc != 0)
        V = {V.x / p.visc, V.y / p.visc, V.z / p.visc};
    P = {P.x + V.x, P.y + V.y, P.z + V.z};
    if (p.mode == 5)
        T.z -= 50;
}

void Tourne(int i) { pts[size_t(i)] = turn_point(rot, pts[size_t(i)], Center); }

void etoileLoop()
{
    if (double(p.size) < 1e-6) {
        init_parameters();
        kal_log(KAL_LOG_INFO, "Size is too small, possible bug with strtof()");
    }
    const int c = frames;
    frames += 1;
    if (beatcnt > nextbeat || frames > nextframes) {
        changep();
        nextframes = ends_after(frames, p.duration_f);
        nextbeat = ends_after(beatcnt, p.duration_b);
    }
    Center = eSetCenter(frames);
    axis_rotation(float(2 * std::cos(c / 120.0)), float(2 * std::cos(c / 54.0)),
                  float(2 * std::cos(c / 231.0)), p.rotspeed1, rot);

    const int n = std::min(ptsNum, particle_capacity());
    for (int i = 0; i < n; ++i) {
        if (p.mode == 6 || p.mode == 7) {
            // The detector holds 255 values; particles beyond them repeat them along the line.
            const int bin = i % 255;
            const float v = p.mode == 6 ? detector.filter[bin] : detector.smooth[bin];
            Centers[size_t(i)] = {float((800.0 / ptsNum) * i - 400), 0.5f * v - 300, 0};
            Elastantig(int16_t(i), Centers[size_t(i)]);
        } else if (p.mode >= 2 && p.mode <= 5 && numCenters > 0) {
            Elastantig(int16_t(i), Centers[size_t(i % numCenters)]);
            Tourne(i);
        } else {
            // Modes 2 to 5 without a target (too few particles for the cross, a text that
            // did not rasterise) gather round the centre like the other modes.
            Elastantig(int16_t(i), Center);
            Tourne(i);
        }
    }
}

void reset_engine()
{
    free_parameters();
    kal_mem_free(p_parsed.name);
    p_parsed = EffectRecord{};
    p = EffectRecord{};
    lasti = -1;
    newconfig = 1;
    ptsNumMax = 2000;
    ptsNum = std::min(2000, hasallocated ? particle_capacity() : 2000);
    numCenters = numCenters2 = 0;
    frames = nextframes = nextbeat = 0;
    Center = FloatPoint{};
    a_set = false;
    beatcnt = 0;
    std::fill(std::begin(heights), std::end(heights), 0.0f);
    detector = beatdetector{};
}

} // namespace swarmel
