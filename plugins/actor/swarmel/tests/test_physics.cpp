// The table square root, the axis rotation, the particle update and the motion of the centre
// and the targets, against values computed here from their formulas.
#include "fixture.h"

#include <cmath>
#include <cstring>

namespace swarmel::test {
namespace {

// Each test but the first two loads a small effect from text through the fixture, and most then
// overwrite the engine's shared state (frames, pts, speed, heights) by hand. One call of
// Elastantig, eSetCenter or etoileLoop follows, and its result is read back from that same state.
// load() has to come before the hand-set values and the engine call after them. The first two
// tests need no effect: they check fast_sqrt and axis_rotation by themselves. The cases at
// distance zero, with no targets or with extreme settings check that results stay finite and
// within range.
class Physics : public EngineTest {
protected:
    // One step of particle 0 at (3, 0, 0), still, towards target, with particle 1 at (0, 4, 0)
    // the one that repels it: the speed it comes out with.
    FloatPoint repelled_from_particle_1(FloatPoint target)
    {
        // The state is set afresh here, so callers only have to load an effect of two particles
        // first. Particle 0's offset from particle 1 is then (3, -4, 0), of length 5.
        frames = 0;
        pts[0] = {3, 0, 0};
        pts[1] = {0, 4, 0};
        speed[0] = {0, 0, 0};
        Elastantig(0, target);
        return speed[0];
    }
};

TEST_F(Physics, FastSqrtIsWithinARelative2ToTheMinus15OfSqrt)
{
    // Zero and these powers of four must come out exactly; the sweeps below allow an error.
    EXPECT_EQ(fast_sqrt(0.0f), 0.0f);
    EXPECT_EQ(fast_sqrt(1.0f), 1.0f);
    EXPECT_EQ(fast_sqrt(4.0f), 2.0f);
    EXPECT_EQ(fast_sqrt(16.0f), 4.0f);
    uint32_t bits = 0x00800000u; // the smallest normal float, upwards in odd steps
    // The odd step of 970679 varies the low mantissa bits too and gives eight or nine samples per
    // power of two.
    for (int k = 0; k < 200000; ++k, bits += 10007u * 97u) {
        float x;
        std::memcpy(&x, &bits, sizeof x);
        // This ends the sweep, not the loop bound: after 2196 samples the bit pattern passes the
        // largest finite float.
        if (!std::isfinite(x))
            break;
        const double want = std::sqrt(double(x));
        // The tolerance scales with the root, so tiny and huge inputs are held to the same
        // relative error; for a root of 4 it is about 0.00012.
        EXPECT_NEAR(fast_sqrt(x), want, want * std::ldexp(1.0, -15)) << x;
    }
    for (float x : {2.0f, 3.0f, 1e-6f, 123456.0f, 0.0625f, 640000.0f})
        EXPECT_NEAR(fast_sqrt(x), std::sqrt(x), std::sqrt(x) * std::ldexp(1.0, -15)) << x;
}

TEST_F(Physics, AxisRotationFollowsItsFormulaEntryByEntry)
{
    // The axes are not of unit length, so the formula has to divide by the squared length W; for
    // the first one W = 4 + 0.25 + 1 = 5.25.
    const struct {
        float kx, ky, kz, theta;
    } cases[] = {{2, 0.5f, -1, 0.3f}, {0, 0, 5, 0.02f}, {1.5f, -2, 0.25f, -1.1f}};
    for (const auto& c : cases) {
        double r[3][3];
        axis_rotation(c.kx, c.ky, c.kz, c.theta, r);
        const double x2 = double(c.kx * c.kx), y2 = double(c.ky * c.ky), z2 = double(c.kz * c.kz);
        // The length comes from fast_sqrt, not std::sqrt: the table's error may reach 2^-15 of the
        // value, far more than the 1e-12 allowed below.
        const double W = x2 + y2 + z2, S = fast_sqrt(float(W));
        const double C = std::cos(double(c.theta)), s = std::sin(double(c.theta));
        const double kx = c.kx, ky = c.ky, kz = c.kz;
        const double want[3][3] = {
            {(C * (y2 + z2) + x2) / W, -(kz * S * s + kx * ky * (C - 1)) / W,
             (ky * S * s - kx * kz * (C - 1)) / W},
            {(kz * S * s + kx * ky * (C - 1)) / W, (C * (x2 + z2) + y2) / W,
             -(kx * S * s - ky * kz * (C - 1)) / W},
            {-(ky * S * s + kx * kz * (C - 1)) / W, (kx * S * s - ky * kz * (C - 1)) / W,
             (C * (x2 + y2) + z2) / W}};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR(r[i][j], want[i][j], 1e-12) << i << j;
    }
    // Turned about a pivot: R (q - o) + o.
    double r[3][3];
    axis_rotation(0, 0, 1, float(M_PI / 2), r);
    // Less the pivot the point is (1, 0, 3); a quarter turn about z makes it (0, 1, 3), and adding
    // the pivot back gives (10, 11, 3).
    const FloatPoint q = turn_point(r, {11, 10, 3}, {10, 10, 0});
    EXPECT_NEAR(q.x, 10, 1e-4);
    EXPECT_NEAR(q.y, 11, 1e-4);
    EXPECT_NEAR(q.z, 3, 1e-4);
}

// Three particles; particle 0 feels the spring towards its target and the repulsion of the
// other two, worked out here step by step.
TEST_F(Physics, ElastantigAddsRepulsionAndSpringThenDamps)
{
    ASSERT_TRUE(load("Begin Effect\nname = a\nmode = 0\nk = 0.1\nd0min = 2\nag = 3\n"
                     "antigorder = 2\nagnumparts = 3\nmaxantig = 100\nvisc = 2\nnumpart = 3\n"
                     "swarmpart = 0\nsize = 1\nEnd Effect\n"));
    ASSERT_EQ(ptsNum, 3);
    frames = 0;
    pts[0] = {1, 2, 2};
    pts[1] = {4, 6, 2};
    pts[2] = {1, 2, 7};
    speed[0] = {0.5f, 0, 0};
    FloatPoint target{0, 0, 0};
    Elastantig(0, target);

    // dist = 3, dir = (1, 2, 2) / 3; from particle 1: v = (-3, -4, 0), dd = 5; from 2:
    // v = (0, 0, -5), dd = 5; both with f = min(100, 10 * 3 / 5^3) = 0.24.
    const float f = 30.0f / 125.0f;
    // The vectors of length 5 are not normalised, so f times 5 gives a push of 1.2 = 30 / 5^2, the
    // inverse square that antigorder = 2 asks for.
    float vx = 0.5f + f * -3, vy = f * -4, vz = f * -5;
    // The spring's rest length is d0min = 2 and the target is 3 away, so it pulls by 0.1 × 1
    // against dir.
    const float spring = -0.1f * (3 - 2);
    vx += spring / 3;
    vy += spring * 2 / 3;
    vz += spring * 2 / 3;
    // visc = 2 halves the whole sum, the old speed included: x is (0.5 - 0.72 - 0.0333) / 2, about
    // -0.1267.
    EXPECT_NEAR(speed[0].x, vx / 2, 1e-5);
    EXPECT_NEAR(speed[0].y, vy / 2, 1e-5);
    EXPECT_NEAR(speed[0].z, vz / 2, 1e-5);
    // The position moves by the new, already damped speed, so x ends near 0.8733.
    EXPECT_NEAR(pts[0].x, 1 + vx / 2, 1e-5);
    EXPECT_NEAR(pts[0].y, 2 + vy / 2, 1e-5);
    EXPECT_NEAR(pts[0].z, 2 + vz / 2, 1e-5);
}

TEST_F(Physics, RepulsionIsCappedAndLosesItsSpringComponentWithoutExplosion)
{
    // Uncapped, the factor would be 10 × 1000 / 5 = 2000, so maxantig = 0.5 decides; k = 0 leaves
    // the spring out.
    ASSERT_TRUE(load("Begin Effect\nname = a\nmode = 0\nk = 0\nag = 1000\nantigorder = 0\n"
                     "agnumparts = 2\nmaxantig = 0.5\nnoagexplosion = 1\nvisc = 1\nnumpart = 2\n"
                     "size = 1\nEnd Effect\n"));
    const FloatPoint v = repelled_from_particle_1({0, 0, 0});
    // v = (3, -4, 0) scaled by the cap 0.5, less its part along dir = (1, 0, 0).
    EXPECT_NEAR(v.x, 0, 1e-6);
    // The capped push is (1.5, -2, 0); noagexplosion takes away the 1.5 that points along the line
    // to the target.
    EXPECT_NEAR(v.y, -2, 1e-6);
    EXPECT_NEAR(v.z, 0, 1e-6);
}

TEST_F(Physics, TheLargestRepulsionOrderFadesRepulsionAwayInsteadOfWrapping)
{
    // Order 2^31 at distance 5: 10·ag / 5^(2^31) is 0; wrapped to a negative power it was the cap.
    ASSERT_TRUE(load("Begin Effect\nname = a\nmode = 0\nk = 0\nag = 1\nantigorder = 2147483647\n"
                     "agnumparts = 2\nmaxantig = 0.5\nvisc = 1\nnumpart = 2\nsize = 1\nEnd Effect\n"));
    // The target lies on the particle and k is 0, so the speed shows repulsion alone; at the cap y
    // would be -2.
    const FloatPoint v = repelled_from_particle_1({3, 0, 0});
    EXPECT_EQ(v.x, 0);
    EXPECT_EQ(v.y, 0);
}

TEST_F(Physics, SpectrumLengthensTheSpringsOfTheChosenParticlesAndBandsStayInRange)
{
    // These counts are outside, inside and above the range 1 to 256 that the expected value clamps
    // to.
    for (int numfrq : {0, 4, 300}) {
        ASSERT_TRUE(load("Begin Effect\nname = a\nmode = 0\nk = 1\nd0min = 1\nagnumparts = 0\n"
                         "swarmpart = 1\nswarmpartk = -3\nvelocity = 2\nvisc = 1\nnumpart = 4\n"
                         "size = 1\nnumfrq = " + std::to_string(numfrq) + "\nEnd Effect\n"));
        // Each band holds its own number, so the spring's length tells which band was read.
        for (int b = 0; b < 256; ++b)
            heights[b] = float(b);
        frames = 0;
        pts[1] = {10, 0, 0};
        speed[1] = {0, 0, 0};
        FloatPoint target{0, 0, 0};
        Elastantig(1, target);
        const int bands = std::clamp(numfrq, 1, 256);
        // C++ keeps the sign of the dividend in %, so adding bands brings the result back into
        // range: -3 gives band 0 of 1, 1 of 4 and 253 of 256.
        const int band = ((-3 % bands) + bands) % bands;
        const float L = 1 + float(band) * 2;
        // The rest lengths are 1, 3 and 507; with the last the spring is longer than the distance
        // 10 and pushes the particle away at speed 497.
        EXPECT_NEAR(speed[1].x, -(10 - L), 1e-5) << numfrq;
    }
}

TEST_F(Physics, AParticleOnItsTargetAndTwoParticlesInOnePlaceStayFinite)
{
    ASSERT_TRUE(load("Begin Effect\nname = a\nmode = 0\nk = 1\nag = 1\nagnumparts = 2\n"
                     "visc = 1\nnumpart = 2\nsize = 1\nmaxantig = 1\nEnd Effect\n"));
    // Both distances are zero here, to the target and to the other particle, so neither offers a
    // direction to divide out.
    pts[0] = pts[1] = {5, 5, 5};
    speed[0] = {0, 0, 0};
    FloatPoint target{5, 5, 5};
    Elastantig(0, target);
    EXPECT_TRUE(std::isfinite(pts[0].x) && std::isfinite(pts[0].y) && std::isfinite(pts[0].z));
    // The particle does not stay put: it is moved 0.01 along x.
    EXPECT_FLOAT_EQ(pts[0].x, 5.01f);
}

TEST_F(Physics, TheCentreOrbitsAtRadiusD1AndTheTargetsTurnAboutTheOrigin)
{
    ASSERT_TRUE(load("Begin Effect\nname = a\nmode = 0\nd1 = 150\nrotspeed2 = 0.3\nnumpart = 8\n"
                     "size = 1\nEnd Effect\n"));
    for (int t = 1; t < 50; ++t) {
        const FloatPoint c = eSetCenter(t);
        EXPECT_NEAR(std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z), 150, 0.05) << t;
    }
    ASSERT_TRUE(load("Begin Effect\nname = b\nmode = 2\nrotspeed2 = 0.3\nnumpart = 800\n"
                     "size = 1\nEnd Effect\n"));
    // eSetCenter turns the targets in place, so the old value has to be copied first.
    const FloatPoint before = Centers[5];
    double r[3][3];
    axis_rotation(float(5 * std::cos(7 / 40.0)), float(5 * std::cos(7 / 124.0)),
                  float(5 * std::cos(7 / 231.0)), 0.3f, r);
    const FloatPoint want = turn_point(r, before, {0, 0, 0});
    eSetCenter(7);
    // Exact equality holds only while eSetCenter works out the axis and the turn with the same
    // operations and precision as above.
    EXPECT_EQ(Centers[5].x, want.x);
    EXPECT_EQ(Centers[5].y, want.y);
    EXPECT_EQ(Centers[5].z, want.z);
}

TEST_F(Physics, ACentreAtTheOriginStaysFinite)
{
    ASSERT_TRUE(load("Begin Effect\nname = a\nmode = 1\nd1 = 0\nrotspeed2 = 0.3\nsize = 1\n"
                     "End Effect\n"));
    const FloatPoint c = eSetCenter(3);
    EXPECT_EQ(c.x, 0);
    EXPECT_EQ(c.y, 0);
    EXPECT_EQ(c.z, 0);
}

TEST_F(Physics, TheCrossOf800ParticlesHas4Groups)
{
    ASSERT_TRUE(load("Begin Effect\nname = a\nmode = 2\nnumpart = 800\nsize = 1\nEnd Effect\n"));
    ASSERT_EQ(numCenters, 400);
    // Each group of 100 steps by 8 from -400, so its last entry is -400 + 99 × 8 = 392. The groups
    // run along x, y, z and the diagonal of x and y.
    EXPECT_EQ(Centers[0].x, -400);
    EXPECT_EQ(Centers[1].x, -392);
    EXPECT_EQ(Centers[99].x, 392);
    EXPECT_EQ(Centers[100].y, -400);
    EXPECT_EQ(Centers[100].x, 0);
    EXPECT_EQ(Centers[250].z, 0 * 8 + 50 * 8 - 400);
    EXPECT_EQ(Centers[399].x, 392);
    EXPECT_EQ(Centers[399].y, 392);
    // Seven particles are too few to give even one target.
    ASSERT_TRUE(load("Begin Effect\nname = a\nmode = 2\nnumpart = 7\nsize = 1\nEnd Effect\n"));
    EXPECT_EQ(numCenters, 0);
    // Without targets the particles gather round the centre; nothing divides by zero.
    etoileLoop();
    for (int i = 0; i < 7; ++i)
        EXPECT_TRUE(std::isfinite(pts[i].x)) << i;
}

TEST_F(Physics, SpectrumModesLineTheParticlesUpAcrossX)
{
    ASSERT_TRUE(load("Begin Effect\nname = a\nmode = 7\nnumpart = 400\nsize = 1\nvisc = 1\n"
                     "duration_f = 100\nEnd Effect\n"));
    // The value 2b makes each entry distinct, so the heights below show which one was used.
    for (int b = 0; b < 255; ++b)
        detector.smooth[b] = float(2 * b);
    etoileLoop();
    // Targets are 800 / 400 = 2 apart: number 10 lies at x = -380 and, with smooth[10] = 20, at y
    // = -290.
    EXPECT_FLOAT_EQ(Centers[10].x, float(800.0 / 400 * 10 - 400));
    EXPECT_FLOAT_EQ(Centers[10].y, 0.5f * 20 - 300);
    // Particles beyond the detector's 255 values repeat them.
    EXPECT_FLOAT_EQ(Centers[265].y, 0.5f * 20 - 300);
    // Index 265 - 255 = 10 selects the same smooth value again, while x goes on to 130.
    EXPECT_FLOAT_EQ(Centers[265].x, float(800.0 / 400 * 265 - 400));
}

TEST_F(Physics, TextTargetsRecedeBy50ForEveryParticleThatUsesThem)
{
    ASSERT_TRUE(load("Begin Effect\nname = a\nmode = 5\nnumpart = 4\nsize = 1\nvisc = 1\n"
                     "End Effect\n"));
    FloatPoint target{0, 0, 10};
    Elastantig(0, target);
    Elastantig(1, target);
    // Elastantig changes the caller's target, so two particles sharing it take it from 10 to -40
    // and then to -90.
    EXPECT_EQ(target.z, -90);
}

} // namespace
} // namespace swarmel::test
