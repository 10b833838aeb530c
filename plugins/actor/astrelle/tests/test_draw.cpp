// Shared drawing checked against values computed here: the blur's layers and the twist's
// vertices through GL feedback, the tunnel's rings and their advance, the energy clock.
#include "astrelle.h"
#include "tests/fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

// Mesa's feedback mode keeps two buffers of its own past the context's end; the leak checker
// is told so, and still reports anything allocated outside Mesa's driver.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:swrast_dri.so\n";
}

namespace astrelle::test {
namespace {

// One vertex of GL_4D_COLOR_TEXTURE feedback: window x, y, z, w; colour; texture s, t, r, q.
struct FeedbackVertex {
    // Twelve floats in the order GL writes them, so a vertex can be copied straight out of the
    // buffer. The third texture coordinate is called p because r is already red.
    float x, y, z, w, r, g, b, a, s, t, p, q;
};

// Polygons (and points) drawn by `draw`, in feedback.
template <typename Draw>
std::vector<std::vector<FeedbackVertex>> feedback(Draw&& draw)
{
    // A quad takes 50 floats here (token, corner count, 4 x 12) and a point 13, so 65536 floats
    // hold about 1300 quads.
    std::vector<GLfloat> buffer(1 << 16);
    // GL requires the buffer to be set before feedback mode is entered.
    glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_4D_COLOR_TEXTURE, buffer.data());
    glRenderMode(GL_FEEDBACK);
    draw();
    // Leaving feedback mode returns the number of floats written, or a negative number when the
    // buffer overflowed; the loop then never runs and the result is empty.
    const GLint n = glRenderMode(GL_RENDER);
    std::vector<std::vector<FeedbackVertex>> out;
    constexpr int kFloats = sizeof(FeedbackVertex) / sizeof(float);
    for (GLint i = 0; i < n;) {
        const auto token = static_cast<GLint>(buffer[static_cast<size_t>(i++)]);
        // A point token is followed directly by its one vertex, while a polygon token is followed
        // by a corner count first. Any other token ends the parsing, because its length is not
        // known here.
        int count = 1;
        if (token == GL_POLYGON_TOKEN)
            count = static_cast<int>(buffer[static_cast<size_t>(i++)]);
        else if (token != GL_POINT_TOKEN)
            break;
        std::vector<FeedbackVertex> shape;
        for (int v = 0; v < count; v++, i += kFloats) {
            FeedbackVertex fv;
            std::memcpy(&fv, &buffer[static_cast<size_t>(i)], sizeof fv);
            shape.push_back(fv);
        }
        out.push_back(shape);
    }
    return out;
}

// Each test gets a new 80x60 context with identity matrices and calls the drawing functions
// directly, without the plug-in's init or a loaded actor.
class DrawTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        gl = KN::GLContext::create(80, 60, nullptr, &error);
        ASSERT_TRUE(gl && gl->make_current()) << error;
        // The module state is global and outlives each test, so it is reset before the size is
        // filled in.
        astrelle_reset();
        general.width = 80;
        general.height = 60;
        // With lighting on, feedback would report lit colours instead of the ones the drawing code
        // sets.
        glDisable(GL_LIGHTING);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }

    std::unique_ptr<KN::GLContext> gl;
};

TEST_F(DrawTest, BlurDrawsFadingLayersWithGrowingInsets)
{
    // Alpha falls as 0.2 * (1 - i / times) and the inset grows by 0.01 a layer from 0.4. For times
    // 2.5, i takes 0, 1 and 2, which gives 0.2, 0.12 and 0.04.
    const struct {
        float times;
        std::vector<float> alphas, insets;
    } cases[] = {
        {5, {0.2f, 0.16f, 0.12f, 0.08f, 0.04f}, {0.4f, 0.41f, 0.42f, 0.43f, 0.44f}},
        {1, {0.2f}, {0.4f}},
        {2.5f, {0.2f, 0.12f, 0.04f}, {0.4f, 0.41f, 0.42f}}, // while i < times
    };
    for (const auto& c : cases) {
        // The GL may hand each quad back whole or as two triangles: compare corners.
        std::vector<FeedbackVertex> corners;
        for (const auto& shape : feedback([&] { drawblur(c.times, 0.01f, 0.4f); }))
            corners.insert(corners.end(), shape.begin(), shape.end());
        // Each layer has its own alpha, so the number of distinct alphas is the number of layers,
        // however often GL repeats a corner.
        std::vector<float> alphas;
        for (const FeedbackVertex& v : corners) {
            EXPECT_EQ(v.r, 1.0f);
            if (std::none_of(alphas.begin(), alphas.end(), [&](float a) { return std::fabs(a - v.a) < 1e-6f; }))
                alphas.push_back(v.a);
        }
        ASSERT_EQ(alphas.size(), c.alphas.size()) << "times " << c.times;
        for (size_t l = 0; l < c.alphas.size(); l++) {
            // An inset of 0.42 means the texture is read from 0.42 to 0.58 in both directions.
            // Window y counts from the bottom, so the view's top edge is at 60.
            const float in = c.insets[l];
            // Corners (0, 0), (0, h), (w, h), (w, 0) of the top-down orthographic view.
            const float want[4][4] = {{0, 60, in, 1 - in}, {0, 0, in, in}, {80, 0, 1 - in, in},
                                      {80, 60, 1 - in, 1 - in}};
            for (const auto& w : want) {
                // Searching instead of indexing leaves the order of corners open, but alpha,
                // position and texture coordinates must all match in the same vertex.
                const bool found = std::any_of(corners.begin(), corners.end(), [&](const FeedbackVertex& v) {
                    return std::fabs(v.a - c.alphas[l]) < 1e-5f && std::fabs(v.x - w[0]) < 1e-3f &&
                           std::fabs(v.y - w[1]) < 1e-3f && std::fabs(v.s - w[2]) < 1e-5f &&
                           std::fabs(v.t - w[3]) < 1e-5f;
                });
                EXPECT_TRUE(found) << "times " << c.times << " layer " << l << " corner (" << w[0]
                                   << ", " << w[1] << ")";
            }
        }
    }
    GLint depth = 0;
    // A depth of 1 is the bare stack, so every push during the blur was matched by a pop.
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
    EXPECT_EQ(depth, 1) << "the views are restored";
}

TEST_F(DrawTest, TwistVertexWrapsItsAngleAndShadesBySine)
{
    rad[3] = 0.9;
    sinpos[3] = 0.2;
    xpos[3] = 0.1;
    glMatrixMode(GL_PROJECTION);
    // A range of 20 units on a 20 pixel viewport makes one unit one pixel, with the origin at
    // window (10, 10). That is why the checks subtract 10 from x and y.
    glOrtho(-10, 10, -10, 10, -10, 10);
    glMatrixMode(GL_MODELVIEW);
    glViewport(0, 0, 20, 20);
    // The start, a quarter turn, three quarters and the full turn: sine 0, 1, -1 and 0 again.
    const int js[] = {0, 4, 12, 16};
    const auto points = feedback([&] {
        glBegin(GL_POINTS);
        for (int j : js)
            setvertex(3, j);
        glEnd();
    });
    ASSERT_EQ(points.size(), 4u);
    for (size_t k = 0; k < 4; k++) {
        const int j = js[k];
        const FeedbackVertex& v = points[k][0];
        const double phi = 2 * M_PI * (j % 16) / 16;
        // At j = 4 this is 1.08, which the colour check limits to 1; at j = 12 the sine is
        // negative and the shade stays 0.
        const double g = std::max(0.0, 1.2 * 0.9 * std::sin(2 * M_PI * j / 16));
        EXPECT_NEAR(v.x - 10, 0.9 * std::cos(phi) + 0.1, 1e-4) << "j " << j;
        EXPECT_NEAR(v.y - 10, 0.0859375 * 3, 1e-4) << "j " << j;
        // Undoes the depth mapping: window z runs from 0 to 1 over eye z from 10 down to -10.
        EXPECT_NEAR(-(2 * v.z - 1) * 10, 0.9 * std::sin(phi), 1e-3) << "j " << j;
        EXPECT_NEAR(v.r, std::min(1.0, g), 1e-5) << "j " << j;
        // The texture coordinate does not wrap with the angle: it is 0.2 at j = 0 and 3.2 at j =
        // 16, so the image runs on across the seam.
        EXPECT_NEAR(v.s, 0.1875 * j + 0.2, 1e-5) << "j " << j;
        EXPECT_NEAR(v.t, 0.046875 * 3, 1e-6) << "j " << j;
    }
    EXPECT_NEAR(points[3][0].x, points[0][0].x, 1e-5) << "j = 16 is j = 0 again";
    EXPECT_EQ(points[3][0].r, 0.0f) << "and black";
}

TEST_F(DrawTest, TunnelRingsFollowTheirShape)
{
    // The last phase lies beyond a full turn, so larger values are covered too.
    for (float phase : {0.0f, 1.3f, 7.9f}) {
        fill_ring(5, phase);
        for (int n = 0; n < kRingPoints; n++) {
            const float e = static_cast<float>(n / 50.0 * 2 * M_PI);
            const float want = ((std::sin(3 * e + phase) * 20 + 100) +
                                std::sin(2 * e + 2 * phase + 50) * 20 +
                                std::sin(4 * e - 3 * phase + 60) * 15) *
                               0.01f;
            // The three waves swing by 20, 20 and 15 around 100, so after scaling no radius can
            // leave 0.45 to 1.55.
            EXPECT_NEAR(ring[5][n], want, 1e-6) << "phase " << phase << " point " << n;
            EXPECT_GE(ring[5][n], 0.45f);
            EXPECT_LE(ring[5][n], 1.55f);
        }
        EXPECT_GT(*std::max_element(ring[5], ring[5] + kRingPoints) -
                      *std::min_element(ring[5], ring[5] + kRingPoints),
                  0.1f)
            << "the rings wobble around";
    }
}

TEST_F(DrawTest, TunnelWritesEveryRingAtStartAndANewOneEvery9Or10Frames)
{
    precalculate_tunnel();
    EXPECT_EQ(tunnel_first, 0);
    // 60 x 1.08 is 64.8, of which the whole part counts as rings written.
    EXPECT_EQ(start_ring, 64 % kRings) << "sixty advances of 1.08 write 64 rings";
    // A filled ring never comes below 0.45, so a zero here would mean a ring that was not written.
    for (int r = 0; r < kRings; r++)
        EXPECT_GT(ring[r][0], 0.0f) << "ring " << r;
    std::vector<int> gaps;
    int last = 0;
    for (int f = 1; f <= 200; f++) {
        const int before = start_ring;
        const float itime_before = itime;
        tunnel_advance(0.06f);
        if (start_ring != before) {
            gaps.push_back(f - last);
            last = f;
        } else {
            // An advance of 0.06 moves the clock by 0.108, and 1 / 0.108 is about 9.26, hence gaps
            // of 9 or 10 frames. The step is checked only in frames without a new ring, as the
            // clock drops back when one starts.
            EXPECT_NEAR(itime - itime_before, 0.108f, 1e-5);
        }
        ASSERT_GE(start_ring, 0);
        ASSERT_LT(start_ring, kRings);
        ASSERT_GE(itime, 0.0f);
        ASSERT_LE(itime, 1.0f);
    }
    // The first gap is left out: it is counted from the start of the loop and not from a new ring,
    // so it may be shorter.
    for (size_t g = 1; g < gaps.size(); g++)
        EXPECT_TRUE(gaps[g] == 9 || gaps[g] == 10) << "gap " << gaps[g];
}

} // namespace
} // namespace astrelle::test
